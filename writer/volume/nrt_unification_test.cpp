/*
 * Runs the file unification against a simulated volume, with the cached contents served from
 * memory. The fixture installs the in-memory reader globally, because unification() fetches it
 * through Util, and each added file exists both on the volume and in the cache. The tests check
 * results through return codes, the volume state's extents and the handles the cache still holds.
 */
#include "writer/volume/nrt_unification.h"

#include <fstream>
#include <map>
#include "writer/base/UtilFiles.h"
#include "writer/volume/volume_test_support.h"

namespace {

using AnnulusFileIO::FileUnificator;

// Serves the cached files from memory, keyed by the volume-relative path.
class MemoryCache : public NorlWriter::NORLCacheReader {
public:
    std::map<std::wstring, std::string> files;
    // A path set here fails to open even when it is in files.
    std::wstring refuse;
    // Maps each open handle to its path and read position. Entries are erased on close, so an
    // empty map shows that no handle was left open.
    std::map<Handle, std::pair<std::wstring, std::size_t>> open_;
    Handle nextHandle = 1;
    // Counts successful opens and is not lowered by close, so 0 proves that the cache was never
    // used.
    int opened = 0;

    Handle open(const std::wstring& path) override {
        if (path == refuse || !files.count(path)) return kInvalid;
        ++opened;
        open_[nextHandle] = {path, 0};
        return nextHandle++;
    }
    void close(Handle h) override { open_.erase(h); }
    bool read(Handle h, void* buffer, std::uint32_t bytes, std::uint32_t& got) override {
        auto& [path, at] = open_.at(h);
        const std::string& data = files[path];
        // At the end of the data this gives 0 bytes and still succeeds, the case in which
        // readCacheFile() leaves its loop.
        got = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, data.size() - at));
        std::copy_n(data.data() + at, got, static_cast<char*>(buffer));
        at += got;
        return true;
    }
    bool size(Handle h, std::int64_t& bytes) override {
        bytes = static_cast<std::int64_t>(files[open_.at(h).first].size());
        return true;
    }
};

class UnificationTest : public volume_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        makeVolume(discfs::makeState(1024, 200000));
        std::filesystem::create_directories(std::filesystem::path(root()) / "QARIN" / "General");
        Util::setCacheReader(&m_cache);
    }
    void TearDown() override {
        // The reader is a member of the fixture, so the global pointer must be cleared before the
        // fixture is destroyed.
        Util::setCacheReader(nullptr);
        VolumeTest::TearDown();
    }
    // A real file on the volume and its cached copy.
    std::wstring addFile(const std::string& name, std::size_t bytes) {
        const std::string rel = "QARIN/General/" + name;
        std::ofstream(std::filesystem::path(root()) / rel, std::ios::binary) << std::string(bytes, 'x');
        // The key has to equal what the reader is asked for after the root is cut off, beginning
        // with the backslash before QARIN.
        m_cache.files[L"\\QARIN\\General\\" + std::wstring(name.begin(), name.end())] = std::string(bytes, 'x');
        return wroot() + L"\\QARIN\\General\\" + std::wstring(name.begin(), name.end());
    }
    std::wstring qarin() const { return wroot() + L"\\QARIN"; }

    MemoryCache m_cache;
};

TEST_F(UnificationTest, EmptyListSucceedsAndAMissingVolumeFails) {
    EXPECT_EQ(FileUnificator(qarin()).unification(), 0u);
    EXPECT_EQ(FileUnificator(L"/no/such/volume/QARIN").unification(), 0x82000005u);
}

TEST_F(UnificationTest, FilesTakeConsecutivePiecesOfOneRun) {
    const std::vector<std::wstring> paths = {addFile("a.xml", 1), addFile("b.xml", 2049), addFile("c.xml", 4096)};
    FileUnificator::Reallocators files;
    for (const auto& p : paths) {
        files.push_back(std::make_unique<FileUnificator::NRTFileReallocator>(
            std::make_shared<AnnulusFileIO::CacheReader>(&m_cache)));
        ASSERT_TRUE(files.back()->openCacheFile(p));
    }
    std::uint64_t total = 0;
    ASSERT_EQ(FileUnificator::getUnificateBlocks(files, total), 0u);
    // The sizes 1, 2049 and 4096 need 1, 2 and 2 blocks; the sum of 5 is rounded up to 32.
    EXPECT_EQ(total, 32u);
    // Destroying the reallocators closes their cache handles before unification() opens its own.
    files.clear();

    ASSERT_EQ(FileUnificator(qarin(), paths).unification(), 0u);
    const discfs::State s = state();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root()) / "QARIN" / "~nrtmetafile"));
    EXPECT_FALSE(s.extents.count("QARIN/~nrtmetafile"));
    const auto& a = s.extents.at("QARIN/General/a.xml");
    const auto& b = s.extents.at("QARIN/General/b.xml");
    const auto& c = s.extents.at("QARIN/General/c.xml");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(a[0].count, 1u);
    EXPECT_EQ(b[0].count, 2u);
    EXPECT_EQ(c[0].count, 2u);
    // One extent for each file, each starting where the previous one ends, shows that list order
    // is kept with no gap.
    EXPECT_EQ(b[0].start, a[0].start + 1);
    EXPECT_EQ(c[0].start, b[0].start + 2);
    // The move changes where the blocks lie, not the length: the file keeps 2049 bytes although it
    // occupies 4096.
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(root()) / "QARIN/General/b.xml"), 2049u);
}

TEST_F(UnificationTest, CacheFailureLeavesFilesUntouched) {
    const std::vector<std::wstring> paths = {addFile("a.xml", 10), addFile("b.xml", 10)};
    m_cache.refuse = L"\\QARIN\\General\\b.xml";
    // The first file opens and the second is refused, so the run ends before the temporary file is
    // created. The handle of the first is closed when the list of reallocators is destroyed.
    EXPECT_EQ(FileUnificator(qarin(), paths).unification(), 0x82000005u);
    EXPECT_TRUE(state().extents.empty());
    EXPECT_TRUE(m_cache.open_.empty());
}

TEST_F(UnificationTest, MoveFailureIsReturnedAndTheFilesStayMarked) {
    const std::vector<std::wstring> paths = {addFile("a.xml", 10), addFile("b.xml", 10)};
    addFault("ZYMACTL_REALLOCATE_FILE_RANGE", 1, 5);
    // Cleared first, so that finding it set afterwards can be put down to the failed move.
    ZymaCtrlVolume::setSerializedNRTFilesModified(false);
    EXPECT_EQ(FileUnificator(qarin(), paths).unification(), 0x8200002au);
    EXPECT_TRUE(ZymaCtrlVolume::isSerializedNRTFilesModified());
}

TEST_F(UnificationTest, TooLittleSpaceSkipsWithoutError) {
    // 1000 free blocks are below the minimum of 65536, which is tested before any cache file is
    // opened; hence the count of 0 opens below.
    change([](discfs::State& s) { s.freeRuns = {{1, 0, 1000}}; });
    const std::vector<std::wstring> paths = {addFile("a.xml", 10)};
    EXPECT_EQ(FileUnificator(qarin(), paths).unification(), 0u);
    EXPECT_EQ(m_cache.opened, 0);
}

}  // namespace
