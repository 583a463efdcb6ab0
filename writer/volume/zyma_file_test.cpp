/*
 * Runs ZYMAFile against a simulated volume: the opening forms and their access rights, error
 * reports under injected faults, sizes past 4 GiB, the allocation codes and the open count. The
 * tests start from the volume and folder made in SetUp. Faults are put in place with addFault
 * before the call that should hit them, and file contents are checked with a plain stream instead
 * of the class under test.
 */
#include "writer/volume/zyma_file.h"

#include <gtest/gtest.h>
#include <fstream>
#include "writer/base/UtilFiles.h"
#include "writer/disc/volume_common.h"
#include "writer/volume/volume_test_support.h"
#include "testing/samples/read_whole.h"

namespace AnnulusFileIO {
namespace {

using volume_test::VolumeTest;

class ZYMAFileTest : public VolumeTest {
protected:
    void SetUp() override {
        // m_root is inherited, so the base part has to run before a folder is made under it.
        VolumeTest::SetUp();
        makeVolume(discfs::makeState(256, 100000));
        std::filesystem::create_directories(m_root / "QARIN");
    }
    std::string readBack(const std::string& rel) {
        std::ifstream in(m_root / rel, std::ios::binary);
        return vdntest::restOf(in);
    }
};

TEST_F(ZYMAFileTest, TheFiveOpeningFormsWriteAndReadBack) {
    const std::string text(5000, 'a');
    std::uint64_t size = text.size();
    {
        // The inner scope ends this object's life, so its destructor has closed the file before
        // readBack looks at it.
        ZYMAFile rt(0);
        ASSERT_TRUE(rt.createFile(wat("QARIN/V01.MXF")));
        EXPECT_EQ(rt.openCount(), 1);
        ASSERT_TRUE(rt.writeFile(text.data(), size, true));
        EXPECT_EQ(size, 5000u);
        EXPECT_EQ(rt.getFileSize(), 5000);
    }
    EXPECT_EQ(readBack("QARIN/V01.MXF"), text);

    ZYMAFile nrt(1);
    ASSERT_TRUE(nrt.createFile(wat("QARIN/M01.XML")));  // backslashes name the same folders
    size = 3;
    ASSERT_TRUE(nrt.writeFile("abc", size, false));
    // This also closes M01.XML, whose three bytes are checked at the end of the test.
    ASSERT_TRUE(nrt.openFile(nativePath(wat("QARIN/V01.MXF"))));  // narrow form, non-real-time
    EXPECT_EQ(nrt.openCount(), 1);  // left as it was
    ASSERT_TRUE(nrt.seek(4990));
    EXPECT_EQ(nrt.getFilePointer(), 4990);
    std::uint64_t got = 0;
    char tail[16];
    ASSERT_TRUE(nrt.readFile(tail, sizeof tail, got));
    EXPECT_EQ(got, 10u);
    // The read above left the position at 5000, so this seek decides where the file is cut.
    ASSERT_TRUE(nrt.seek(100));
    ASSERT_TRUE(nrt.setEndOfFile());
    std::uint64_t length = 0;
    ASSERT_TRUE(nrt.getFileSize(length));
    EXPECT_EQ(length, 100u);

    ZYMAFile reader(0);
    ASSERT_TRUE(reader.openFile(wat("QARIN/M01.XML")));
    size = 1;
    EXPECT_FALSE(reader.writeFile("x", size, false));  // opened for reading
    EXPECT_EQ(size, 0u);

    ZYMAFile general(1);
    ASSERT_TRUE(general.createFile(wat("QARIN/NEW.XML"), kGenericRead | kGenericWrite, 7, nullptr, kCreateNew, 0x80, nullptr));
    // The call before has just made NEW.XML, so kCreateNew must refuse the name.
    EXPECT_FALSE(general.createFile(wat("QARIN/NEW.XML"), kGenericWrite, 0, nullptr, kCreateNew, 0x80, nullptr));
    EXPECT_EQ(general.errorCode(), 183u);
    // 9 is none of the five dispositions. The object ends up closed because the open forms close
    // the old file first.
    EXPECT_FALSE(general.createFile(wat("QARIN/NEW.XML"), kGenericWrite, 0, nullptr, 9, 0x80, nullptr));
    EXPECT_FALSE(general.isOpen());
    EXPECT_EQ(readBack("QARIN/M01.XML"), "abc");
}

TEST_F(ZYMAFileTest, EveryWriteErrorIsAFailure) {
    const std::uint32_t errors[] = {discfs::kErrorCrc, discfs::kErrorDiskFull};
    for (std::uint32_t error : errors) {
        SCOPED_TRACE(error);
        addFault("write", 0, error);
        ZYMAFile f(1);
        ASSERT_TRUE(f.createFile(wat("QARIN/A.XML")));
        // Cleared so that the value read below can only come from this write.
        NorlWriterLastError::NorlLastErrorManager::clear();
        std::uint64_t size = 1000;
        const std::string data(1000, 'z');
        EXPECT_FALSE(f.writeFile(data.data(), size, false));
        EXPECT_EQ(size, 500u);  // what reached the file, not 0 and not the whole
        EXPECT_EQ(f.errorCode(), error);
        EXPECT_EQ(NorlWriterLastError::NorlLastErrorManager::get(), error);
        // Without this the first round's fault would still be in the table during the second.
        change([](discfs::State& s) { s.faults.clear(); });
    }
    // The four bytes are written before the flush fails, so size stays 4 although the call returns
    // false.
    addFault("flush", 0, discfs::kErrorCrc);
    ZYMAFile f(0);
    ASSERT_TRUE(f.createFile(wat("QARIN/B.MXF")));
    std::uint64_t size = 4;
    EXPECT_FALSE(f.writeFile("abcd", size, true));
    EXPECT_EQ(size, 4u);
    ZYMAFile closed(0);
    size = 4;
    EXPECT_FALSE(closed.writeFile("abcd", size, false));
    EXPECT_EQ(closed.getFileSize(), -1);
    EXPECT_EQ(closed.getFilePointer(), -1);
    EXPECT_FALSE(closed.seek(0));
}

TEST_F(ZYMAFileTest, BigFileSizesAreWhole) {
    // The volume books the blocks a longer end takes: room for more than 4 GiB.
    makeVolume(discfs::makeState(256, 3u << 20));
    ZYMAFile f(1);
    ASSERT_TRUE(f.createFile(wat("QARIN/BIG.MXF")));
    // 0x100000010 is 4 GiB plus 16 bytes; a size cut to 32 bits would come back as 16.
    ASSERT_TRUE(f.seek(0x100000010ull));  // sparse: past 4 GiB without writing it
    ASSERT_TRUE(f.setEndOfFile());
    std::uint64_t size = 0;
    ASSERT_TRUE(f.getFileSize(size));
    EXPECT_EQ(size, 0x100000010ull);
    EXPECT_EQ(f.getFileSize(), 0x100000010ll);
}

TEST_F(ZYMAFileTest, AllocationsAndOpenCounts) {
    ZYMAFile f(1);
    ASSERT_TRUE(f.createFile(wat("QARIN/C.XML")));
    std::list<FreeBlockArea> areas;
    EXPECT_FALSE(f.getFileAllocationAll(areas));  // empty file: no allocation
    ASSERT_TRUE(f.addFileAllocation(64, 32));
    ASSERT_TRUE(f.addFileAllocation(1024, 96));
    // 99990 + 32 is 100022, beyond the 100000 blocks given in SetUp.
    EXPECT_FALSE(f.addFileAllocation(99990, 32));  // past the zone
    // File blocks 32 to 63 are the first third of the second area, at 1024 to 1055. They move to
    // 4096, and the remaining 64 blocks of that area still start at 1056.
    ASSERT_TRUE(f.reallocateFileRange(32, {1, 4096, 32}));
    ASSERT_TRUE(f.getFileAllocationAll(areas));
    EXPECT_EQ(std::vector<FreeBlockArea>(areas.begin(), areas.end()),
              (std::vector<FreeBlockArea>{{1, 64, 32}, {1, 4096, 32}, {1, 1056, 64}}));
    // The 1 lets one call through, so the query for the count succeeds and the one for the areas
    // does not.
    addFault("ZYMACTL_GET_FILE_ALLOCATION", 1, discfs::kErrorCrc);
    EXPECT_FALSE(f.getFileAllocationAll(areas));  // the second, full call fails

    // openFileNRT takes no count, so release leaves it open; doCloseFile closes it.
    ZYMAFile nrt(1);
    ASSERT_TRUE(nrt.openFile(wat("QARIN/C.XML")));
    nrt.release();
    EXPECT_TRUE(nrt.isOpen());
    nrt.doCloseFile();
    EXPECT_FALSE(nrt.isOpen());
    ZYMAFile rt(0);
    ASSERT_TRUE(rt.openFile(wat("QARIN/C.XML")));
    rt.release();
    EXPECT_FALSE(rt.isOpen());
}

}  // namespace
}  // namespace AnnulusFileIO
