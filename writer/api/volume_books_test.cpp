// The volume's books (free runs, each file's extents) through the exported functions: books that
// part from the files are reported by the check and made again from the files by the repair; the
// journal that carries them is put right whatever holds its name; the volume is the root the
// caller named; and a name the books cannot hold is refused where it would be made.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/discfs/discfs.h"
#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "writer/api/rec_record_support.h"
#include "writer/api/user_data_writer.h"
#include "writer/api/volume_functions.h"
#include "writer/base/NorlWriterException.h"
#include "writer/volume/vol_manager.h"
#include "writer/volume/volume_test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kNeedsRepair = VolumeManagerImpl::kErrCheck1;
const std::string kEssence = "QARIN/CLPR/C0001/C0001V01.MXF";

std::uint32_t codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const NorlWriterException& e) {
        return e.code();
    }
    return 0;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A blank disc under a folder of its own, with one recorded clip.
class VolumeBooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZymaCtrlVolumeTestAccess::reset();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_outer = fs::temp_directory_path() / ("volume-books-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(m_outer);
        m_root = m_outer / "vol";
        fs::create_directories(m_root);
        ASSERT_EQ(discfs::formatBlankDisc(m_root.string(), discfs::makeState(16384, 200000)), 0u);
        const rectest::Written first = rectest::record(wroot(), L"C0001", rectest::shortD10Clip());
        ASSERT_FALSE(first.raised) << std::hex << first.code << " " << first.message;
        fs::create_directories(m_root / "QARIN/USERDATA");
        ASSERT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});
    }
    void TearDown() override {
        ZymaCtrlVolumeTestAccess::reset();
        std::error_code ec;
        fs::remove_all(m_outer, ec);
    }
    std::wstring wroot() const { return m_root.wstring(); }
    std::uint32_t check(bool repair) {
        std::uint32_t result = 0xFFFFFFFF;
        const std::uint32_t raised = codeOf([&] { NorlWriter::CheckVolume(wroot(), repair, &result); });
        return raised ? raised : result;
    }
    void change(const std::function<void(discfs::State&)>& edit) {
        ASSERT_EQ(discfs::updateState(m_root.string(), [&](discfs::State& s) -> std::uint32_t {
                      edit(s);
                      return 0;
                  }),
                  0u);
    }
    discfs::State state() const {
        discfs::State s;
        EXPECT_EQ(discfs::readState(m_root.string(), s), 0u);
        return s;
    }
    // A user-data file of that many bytes through the exported writer: the code it answers.
    std::uint32_t userData(const std::wstring& name, std::size_t bytes) {
        return codeOf([&] {
            auto w = NorlWriter::UserDataWriter::createFile(wroot(), name, 0xC0000000, 0, nullptr, 2, 0, nullptr, false);
            const std::string data(bytes, 'u');
            std::uint32_t written = 0;
            w->Write(data.data(), static_cast<std::uint32_t>(data.size()), &written);
            w->Close();
        });
    }
    std::uint32_t makeFolder(const std::wstring& name) {
        return codeOf([&] { NorlWriter::CreateUserDataDirectory(wroot(), name, nullptr); });
    }
    // A whole store, so the journal starts afresh (a change of the defects is never a record).
    void storeWhole() {
        change([](discfs::State& s) { s.defects.push_back({1, 0, 1}); });
        change([](discfs::State& s) { s.defects.clear(); });
    }
    fs::path journal() const { return m_root / discfs::kJournalFileName; }

    fs::path m_outer, m_root;
};

// Journal records that leave the books apart from the files: the check reports the volume as one
// to repair, the repair makes the books from the files (free runs and extents are the zones
// exactly, each file holds its length), the clip's bytes stay, and the volume records again.
TEST_F(VolumeBooksTest, BooksApartFromTheFilesAreReportedAndMadeFromTheFiles) {
    const struct {
        const char* what;
        std::function<void(discfs::State&)> record;
    } cases[] = {
        {"every free block taken",
         [](discfs::State& s) {
             for (const discfs::Area run : std::vector<discfs::Area>(s.freeRuns)) discfs::allocate(s, run);
         }},
        {"the essence's blocks given back",
         [](discfs::State& s) {
             for (const discfs::Area& a : s.extents.at(kEssence)) discfs::release(s, a);
         }},
        {"a missing file booked over the essence",
         [](discfs::State& s) { s.extents["QARIN/CLPR/C0001/GONE.MXF"] = s.extents.at(kEssence); }},
        {"books of a file that is gone",
         [](discfs::State& s) {
             const discfs::Area taken{s.freeRuns.back().zone, s.freeRuns.back().start, 40};
             discfs::allocate(s, taken);
             s.extents["QARIN/USERDATA/gone.bin"] = {taken};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (HasFatalFailure()) return;
        const std::string essence = slurp(m_root / kEssence);
        change(c.record);
        EXPECT_EQ(check(false), kNeedsRepair);
        EXPECT_EQ(check(true), 0u);
        EXPECT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});
        EXPECT_EQ(check(false), 0u);
        EXPECT_EQ(slurp(m_root / kEssence), essence);
        EXPECT_EQ(userData(L"after.bin", 300000), 0u);
        const rectest::Written next = rectest::record(wroot(), L"C0002", rectest::shortD10Clip());
        EXPECT_FALSE(next.raised) << std::hex << next.code << " " << next.message;
        EXPECT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});
    }
}

// A folder at the journal's name: reported, and the repair removes it; the volume takes changes.
TEST_F(VolumeBooksTest, AFolderAtTheJournalsNameIsReportedAndRemoved) {
    storeWhole();
    ASSERT_FALSE(fs::exists(journal()));
    fs::create_directories(journal() / "inside");
    EXPECT_EQ(check(false), kNeedsRepair);
    EXPECT_EQ(check(true), 0u);
    EXPECT_FALSE(fs::is_directory(fs::symlink_status(journal())));
    EXPECT_EQ(check(false), 0u);
    EXPECT_EQ(userData(L"after.bin", 5000), 0u);
    EXPECT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});
}

// A volume copied with hard links shares its journal with the copy: the original's changes leave
// the copy's books as the copy's files are.
TEST_F(VolumeBooksTest, AJournalSharedWithACopyIsNotWrittenThrough) {
    change([](discfs::State& s) { ++s.writeRotationCounter; });  // a record: the journal is there
    ASSERT_TRUE(fs::is_regular_file(journal()));
    const fs::path copy = m_outer / "copy";
    ASSERT_EQ(std::system(("cp -al '" + m_root.string() + "' '" + copy.string() + "'").c_str()), 0);
    EXPECT_EQ(codeOf([&] { NorlWriter::DeleteClipFile(wroot(), L"C0001", 1); }), 0u);
    EXPECT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});
    EXPECT_EQ(volume_test::booksMismatches(copy), std::vector<std::string>{});
    discfs::State s;
    ASSERT_EQ(discfs::readState(copy.string(), s), 0u);
    EXPECT_EQ(s.extents.count(kEssence), 1u);
}

// Junk behind the journal's last whole record: the volume reads as before, and the repair cuts it.
TEST_F(VolumeBooksTest, JunkBehindTheJournalsRecordsIsCutByTheRepair) {
    change([](discfs::State& s) { ++s.writeRotationCounter; });
    const std::uintmax_t whole = fs::file_size(journal());
    std::ofstream(journal(), std::ios::app | std::ios::binary) << std::string(8u << 20, 'j');
    EXPECT_EQ(check(false), 0u);
    EXPECT_EQ(check(true), 0u);
    EXPECT_LE(fs::exists(journal()) ? fs::file_size(journal()) : 0, whole);
    EXPECT_EQ(state().writeRotationCounter, 1u);
    EXPECT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});
}

// A state file in the folder above the root takes nothing over: the calls answer as on the volume
// alone, a write-protected volume refuses changes, and nothing above the root is written.
TEST_F(VolumeBooksTest, AStateFileAboveTheRootTakesNothingOver) {
    const fs::path above = m_outer / discfs::kStateFileName;
    for (const bool formatted : {false, true}) {
        SCOPED_TRACE(formatted ? "a formatted folder above, the volume write-protected" : "junk above");
        TearDown();
        SetUp();
        if (HasFatalFailure()) return;
        if (formatted) {
            ASSERT_EQ(discfs::format(m_outer.string(), discfs::makeState(64, 4096)), 0u);
            change([](discfs::State& s) { s.mount.writeProtectReasonFlags = 1; });
        } else {
            std::ofstream(above) << "junk";
        }
        const std::string aboveBefore = slurp(above);
        EXPECT_EQ(check(false), 0u);
        EXPECT_EQ(check(true), 0u);
        const std::uint32_t deleted = codeOf([&] { NorlWriter::DeleteClipFile(wroot(), L"C0001", 1); });
        const std::uint32_t written = userData(L"u.bin", 5000);
        if (formatted) {
            EXPECT_NE(deleted, 0u);
            EXPECT_NE(written, 0u);
            EXPECT_TRUE(fs::exists(m_root / "QARIN/CLPR/C0001"));
        } else {
            EXPECT_EQ(deleted, 0u);
            EXPECT_EQ(written, 0u);
        }
        EXPECT_EQ(slurp(above), aboveBefore);
        EXPECT_FALSE(fs::exists(m_outer / discfs::kJournalFileName));
        EXPECT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});
    }
}

// A user-data name the books cannot hold (a control character, a path past their bound) is refused
// at the door, and the volume stays readable; one planted on the volume is passed over by the repair.
TEST_F(VolumeBooksTest, NamesTheBooksCannotHoldAreRefused) {
    EXPECT_EQ(userData(L"tab\there.bin", 10), TRUVKOB::UserDataFileIO::kErrOpen);
    EXPECT_EQ(userData(L"line\nbreak.bin", 10), TRUVKOB::UserDataFileIO::kErrOpen);
    std::wstring folder;
    std::uint32_t made = 0;
    while ((made = makeFolder(folder + L"dddddddddddddddd")) == 0)
        folder += L"dddddddddddddddd\\";
    EXPECT_GT(folder.size(), 900u);
    EXPECT_NE(made, 0u);
    EXPECT_EQ(userData(folder + std::wstring(36, L'x') + L".bin", 10), TRUVKOB::UserDataFileIO::kErrOpen);
    EXPECT_EQ(check(false), 0u);
    std::ofstream(m_root / "QARIN/USERDATA/planted\nname.bin") << "planted";
    EXPECT_EQ(check(true), 0u);
    EXPECT_EQ(check(false), 0u);
    EXPECT_EQ(userData(L"after.bin", 10), 0u);
}

// A file 70 folders down keeps its books through the repair, and the next file takes other blocks.
TEST_F(VolumeBooksTest, AFileDeepDownKeepsItsBooksThroughTheRepair) {
    std::wstring folder;
    for (int i = 0; i < 70; ++i) {
        folder += L"d" + std::to_wstring(i);
        ASSERT_EQ(makeFolder(folder), 0u) << i;
        folder += L"\\";
    }
    ASSERT_EQ(userData(folder + L"deep.bin", 1u << 20), 0u);
    EXPECT_EQ(check(true), 0u);
    EXPECT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});
    EXPECT_EQ(userData(L"next.bin", 1u << 20), 0u);
    EXPECT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});
}

}  // namespace
