// Volumes holding names that lead off the volume once they become paths: the exported check and
// repair refuse them and touch nothing outside the volume root; the area functions never follow
// a link out of it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "testing/writeraccess/nrt_provider_access.h"
#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "writer/base/NorlWriterException.h"
#include "writer/api/volume_functions.h"
#include "writer/volume/vol_ops_test_fixture.h"
#include "writer/volume/vol_test_tree.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace {

using namespace opstest;

// The volume lies three folders below a folder of its own, with a file at each level above it,
// so that every "..\" path of a few steps lands on one of them.
class HostileVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZymaCtrlVolumeTestAccess::reset();
        NorlWriter::NRTMetaFileProviderTestAccess::reset();
        m_outer = fs::temp_directory_path() / ("hostile-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_outer);
        m_root = m_outer / "a" / "b" / "vol";
        fs::create_directories(m_root);
        const PopulatedImage& image = PopulatedImage::get();
        ASSERT_EQ(image.problems, std::vector<std::string>{});
        fs::copy(image.path, m_root, fs::copy_options::recursive);
        for (const fs::path& dir : {m_outer, m_outer / "a", m_outer / "a" / "b"}) put(dir / "victim", "outside");
        m_outside = outside();
        m_essence = essence(m_root);
    }
    void TearDown() override {
        ZymaCtrlVolumeTestAccess::reset();
        NorlWriter::NRTMetaFileProviderTestAccess::reset();
        fs::remove_all(m_outer);
    }
    // Everything outside the volume root: name, kind, content and change time.
    std::map<std::string, std::string> outside() const {
        std::map<std::string, std::string> out;
        for (auto it = fs::recursive_directory_iterator(m_outer); it != fs::recursive_directory_iterator(); ++it) {
            if (it->path() == m_root) {
                it.disable_recursion_pending();
                continue;
            }
            struct stat st{};
            ::lstat(it->path().c_str(), &st);
            out[it->path().string()] = std::to_string(st.st_mode) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                                       std::to_string(st.st_mtim.tv_nsec) + ":" +
                                       (it->is_regular_file() ? slurp(it->path()) : "");
        }
        return out;
    }
    std::wstring wroot() const { return m_root.wstring(); }
    fs::path q(const std::string& rel) const { return m_root / "QARIN" / rel; }
    void clearIsolated() {
        ASSERT_EQ(discfs::updateState(m_root.string(), [](discfs::State& s) -> std::uint32_t {
                      s.isolated = false;
                      return 0;
                  }),
                  0u);
    }

    fs::path m_outer, m_root;
    std::map<std::string, std::string> m_outside, m_essence;
};

struct Outcome {
    std::uint32_t result = 0;  // what CheckVolume stored or raised
    int repair = -1;           // the raised repair status
    bool raised = false;
};

Outcome checkAndRepair(const std::wstring& root) {
    Outcome o;
    try {
        NorlWriter::CheckVolume(root, true, &o.result);
    } catch (const NorlWriterException& e) {
        o.raised = true;
        o.result = e.code();
        o.repair = static_cast<int>(e.repairStatus());
    }
    return o;
}

struct HostileCase {
    const char* what;
    std::string marked;                // a content folder below QARIN given its mark first ("" none)
    std::vector<std::string> folders;  // below QARIN
    std::vector<std::string> files;    // below QARIN, each holding its own name
    std::uint32_t result;              // 0x87000006: the check fails; 0x87000007: the repair does
};

// Backslashes are separators to the volume layer but ordinary characters on the stand-in.
const HostileCase kHostile[] = {
    {"case A: another information file named by a path", "CLPR/C0001", {},
     {"CLPR/$C0001/..\\..\\..\\..\\escC01.SMI"}, 0x87000007},
    {"sound clip: a writing mark beside its path base", "", {},
     {"CLPR/C0001/~..\\..\\..\\..\\..\\..\\victim", "CLPR/C0001/..\\..\\..\\..\\..\\..\\victim"}, 0x87000006},
    {"case F: an edit list's new file named by a path", "EDTR/E0001", {"EDTR/$~E0001/E0001"},
     {"EDTR/$~E0001/~E0001\\..\\..\\..\\..\\..\\..\\victim"}, 0x87000007},
    {"a marked clip folder named by a path", "", {}, {"CLPR/$C0002\\..\\..\\..\\..\\x/C0002C01.SMI"}, 0x87000006},
    {"a marked folder named \"..\"", "", {}, {"CLPR/$../C0003C01.SMI"}, 0x87000006},
    {"a top-level file named by a path", "", {}, {"~..\\..\\..\\victim"}, 0x87000006},
};

// Each hostile volume is refused with nothing moved, inside or outside the root; once the
// hostile names are gone the volume repairs to a consistent one with every clip as it was.
TEST_F(HostileVolumeTest, RepairRefusesNamesThatLeadOffTheVolume) {
    for (const HostileCase& c : kHostile) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        if (!c.marked.empty()) {
            const auto slash = c.marked.find('/');
            const std::string mark = c.marked[0] == 'E' ? "$~" : "$";
            fs::rename(q(c.marked), q(c.marked.substr(0, slash + 1) + mark + c.marked.substr(slash + 1)));
        }
        for (const auto& d : c.folders) fs::create_directories(q(d));
        std::vector<fs::path> hostile;
        for (const auto& f : c.files) {
            fs::create_directories(q(f).parent_path());
            put(q(f), f);
            fs::path prefix;
            for (const auto& part : fs::path(f)) {
                prefix /= part;
                if (part.string().find('\\') != std::string::npos || part == "$..") break;
            }
            hostile.push_back(q(prefix.string()));
        }
        for (const auto& d : c.folders) hostile.push_back(q(d));
        const std::set<std::string> before = volume_test::readTree(m_root);

        const Outcome o = checkAndRepair(wroot());
        EXPECT_TRUE(o.raised);
        EXPECT_EQ(o.result, c.result);
        if (c.result == 0x87000007) {
            EXPECT_EQ(o.repair, 3);
        }
        EXPECT_EQ(volume_test::readTree(m_root), before);
        EXPECT_EQ(outside(), m_outside);

        for (const auto& h : hostile) fs::remove_all(h);
        clearIsolated();
        Outcome last = checkAndRepair(wroot());
        if (last.result != 0) last = checkAndRepair(wroot());
        EXPECT_FALSE(last.raised);
        EXPECT_EQ(last.result, 0u);
        EXPECT_EQ(checkConsistency(m_root), std::vector<std::string>{});
        EXPECT_EQ(essence(m_root), m_essence);
        EXPECT_EQ(outside(), m_outside);
    }
}

// Ids read from INDEX.XML and ALIAS.XML become folder paths too: one that is no id of its kind
// is refused before anything moves, also where its "..\" steps would stay inside the root.
TEST_F(HostileVolumeTest, DocumentIdsThatNameOtherFoldersAreRefused) {
    const struct {
        const char* what;
        std::string file;
        std::vector<std::pair<std::string, std::string>> edits;  // every occurrence replaced
        std::function<void()> call;
        std::uint32_t code;
    } cases[] = {
        {"a referring edit list named by a path", "INDEX.XML",
         {{"\"E0001\"", "\"..\\CLPR\\C5000\""}},
         [this] { NorlWriter::DeleteClipFile(wroot(), L"C0001", 2); }, 0x87000008},
        {"an alias naming a path", "ALIAS.XML", {{"clipId=\"C5000\"", "clipId=\"..\\CLPR\\C0001\""}},
         [this] { NorlWriter::DeleteClipFile(wroot(), L"beach", 2); }, 0x8700000A},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::string text = slurp(q(c.file));
        for (const auto& [from, to] : c.edits)
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        put(q(c.file), text);
        fs::create_directories(q("EDTR/$../CLPR"));  // where the path's "$" form would land
        const std::set<std::string> before = volume_test::readTree(m_root);
        std::uint32_t code = 0;
        try {
            c.call();
        } catch (const NorlWriterException& e) {
            code = e.code();
        }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(volume_test::readTree(m_root), before);
        EXPECT_EQ(essence(m_root), m_essence);
        EXPECT_EQ(outside(), m_outside);
    }
}

// A folder whose name is no text is no contents of the layout: it neither lists as an empty
// name nor makes the volume isolated.
TEST_F(HostileVolumeTest, FolderNameThatIsNoTextLeavesTheVolumeSound) {
    fs::create_directories(q("CLPR/C\xff" "01"));
    put(q("CLPR/C\xff" "01/x"), "stray");
    const Outcome o = checkAndRepair(wroot());
    EXPECT_FALSE(o.raised);
    EXPECT_EQ(o.result, 0u);
    discfs::State s;
    ASSERT_EQ(discfs::readState(m_root.string(), s), 0u);
    EXPECT_FALSE(s.isolated);
    EXPECT_TRUE(fs::exists(q("CLPR/C\xff" "01/x")));
    EXPECT_EQ(essence(m_root), m_essence);
}

// The general and user-data areas never reach through a link folder to files off the volume.
TEST_F(HostileVolumeTest, AreaFunctionsNeverFollowALinkOffTheVolume) {
    using namespace NorlWriter;
    fs::create_directories(m_root / "Dummies");
    fs::create_directories(q("USERDATA"));
    fs::create_directory_symlink(m_outer, m_root / "Dummies" / "link");
    fs::create_directory_symlink(m_outer, q("USERDATA/link"));
    put(m_root / "Dummies" / "mine", "mine");
    m_outside = outside();
    const std::function<void(const std::wstring&)> calls[] = {
        [](auto& r) { DeleteGeneralFile(r, L"link/victim"); },
        [](auto& r) { DeleteGeneralFile(r, L"link\\victim"); },
        [](auto& r) { DeleteUserDataFile(r, L"link/victim"); },
        [](auto& r) { MoveGeneralFile(r, L"link/victim", L"taken"); },
        [](auto& r) { MoveGeneralFile(r, L"mine", L"link/mine"); },
        [](auto& r) { MoveUserDataFile(r, L"link/victim", L"taken"); },
        [](auto& r) { CreateGeneralDirectory(r, L"link/new", nullptr); },
        [](auto& r) { RemoveGeneralDirectory(r, L"link/a"); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        bool raised = false;
        try {
            calls[i](wroot());
        } catch (const NorlWriterException&) {
            raised = true;
        }
        EXPECT_TRUE(raised);
        EXPECT_EQ(outside(), m_outside);
    }
    EXPECT_EQ(slurp(m_root / "Dummies" / "mine"), "mine");
    EXPECT_FALSE(fs::exists(m_root / "Dummies" / "taken"));
}

}  // namespace
