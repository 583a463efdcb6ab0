// The exported volume functions from several threads and processes, and on volumes that cannot
// be opened: each operation is one critical section, a handle serves only its own volume, and a
// volume that does not open or is isolated is never written.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "writer/base/NorlWriterException.h"
#include "writer/base/exception_test_support.h"
#include "writer/api/volume_functions.h"
#include "writer/volume/vol_ops_test_fixture.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace {

using namespace opstest;

// Every file below a folder with its bytes: what "nothing was written" is compared with.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = fs::relative(e.path(), dir).string();
        out[rel] = e.is_regular_file() ? slurp(e.path()) : std::string("<folder>");
    }
    return out;
}

using writertest::codeOf;

std::uint32_t checkVolume(const fs::path& root, bool repair = false) {
    std::uint32_t result = 0xFFFFFFFF;
    const std::uint32_t raised = codeOf([&] { NorlWriter::CheckVolume(root.wstring(), repair, &result); });
    EXPECT_TRUE(raised == 0 || raised == result) << std::hex << raised;
    return result;
}

class VolumeConcurrencyTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        // The fixture's own manager would hold the volume for the whole test.
        m_owner.reset();
    }
    void TearDown() override {
        for (const fs::path& p : m_more) fs::remove_all(p);
        OpsTest::TearDown();
    }
    // Another copy of the populated volume.
    fs::path secondVolume() {
        fs::path p = m_root.string() + "-b";
        fs::remove_all(p);
        fs::copy(PopulatedImage::get().path, p, fs::copy_options::recursive);
        m_more.push_back(p);
        return p;
    }
    // Clips C0101 … C0100+n besides the populated ones, each with its folder.
    void addClips(int n) {
        std::string entries;
        for (int i = 1; i <= n; ++i) {
            const std::string id = idOf('C', 100 + i);
            entries += clipEntry(id, 0x1000 + i, 10, "");
            const fs::path d = m_root / "QARIN" / "CLPR" / id;
            put(d / (id + "C01.SMI"), clipInfo(id));
            put(d / (id + "M01.XML"), nrtMeta(0x1000 + i, 10));
            put(d / (id + "V01.MXF"), "video of " + id);
        }
        std::string index = text("INDEX.XML");
        index.insert(index.find("</clipTable>"), entries);
        put(m_root / "QARIN" / "INDEX.XML", index);
        put(m_root / "QARIN" / "INDEX.BUP", index);
        ASSERT_EQ(consistency(), std::vector<std::string>{});
    }
    std::vector<fs::path> m_more;
};

// Two threads, each on its own volume, free nothing of each other's (the sanitizer reports any
// use after free), and every call succeeds.
TEST_F(VolumeConcurrencyTest, TwoThreadsOnTwoVolumes) {
    const fs::path other = secondVolume();
    std::atomic<int> failures{0};
    const auto rounds = [&](const fs::path& root, const std::wstring& prefix) {
        for (int i = 0; i < 300; ++i) {
            const std::wstring w = root.wstring();
            if (codeOf([&] { NorlWriter::SetVolumeLabel(w, prefix + std::to_wstring(i)); }) != 0) ++failures;
            if (i % 10 == 0 && codeOf([&] { NorlWriter::LockClipFile(w, L"C0001", i % 20 == 0, 1); }) != 0) ++failures;
        }
    };
    std::thread a(rounds, m_root, L"A");
    std::thread b(rounds, other, L"B");
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    for (const fs::path& root : {m_root, other}) {
        EXPECT_EQ(checkConsistency(root), std::vector<std::string>{});
        EXPECT_EQ(checkVolume(root), 0u);
    }
    EXPECT_NE(text("DISCMETA.XML").find("A299"), std::string::npos);
    EXPECT_NE(slurp(other / "QARIN" / "DISCMETA.XML").find("B299"), std::string::npos);
    EXPECT_EQ(ZymaCtrlVolumeTestAccess::openCounter(), 0);
    EXPECT_EQ(ZymaCtrlVolumeTestAccess::privilegedCounter(), 0);
}

// Two threads on one volume: their operations take turns, none is lost.
TEST_F(VolumeConcurrencyTest, TwoThreadsOnOneVolume) {
    addClips(40);
    std::atomic<int> failures{0};
    const auto deletes = [&](int first) {
        for (int i = first; i < first + 20; ++i)
            if (codeOf([&] { NorlWriter::DeleteClipFile(wroot(), fs::path(idOf('C', 100 + i)).wstring(), 1); }) != 0)
                ++failures;
    };
    std::thread a(deletes, 1);
    std::thread b(deletes, 21);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(index().clips, v({"C0001", "C5000"}));
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    EXPECT_EQ(checkVolume(m_root), 0u);
}

// Two processes deleting different clips of one volume at the same time: the index ends equal to
// the folders, with every delete in it.
TEST_F(VolumeConcurrencyTest, TwoProcessesOnOneVolume) {
    addClips(40);
    std::vector<pid_t> children;
    for (int first : {1, 21}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failed = 0;
            for (int i = first; i < first + 20; ++i) {
                const std::wstring id = fs::path(idOf('C', 100 + i)).wstring();
                if (codeOf([&] { NorlWriter::DeleteClipFile(wroot(), id, 1); }) != 0) ++failed;
                // A change of another document between the deletes.
                if (codeOf([&] { NorlWriter::SetVolumeLabel(wroot(), id); }) != 0) ++failed;
            }
            std::_Exit(failed);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed calls in one process";
    }
    EXPECT_EQ(index().clips, v({"C0001", "C5000"}));
    EXPECT_EQ(folderNames(m_root / "QARIN" / "CLPR"), v({"C0001", "C5000"}));
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    EXPECT_EQ(checkVolume(m_root), 0u);
}

// While volume A's handle is held, volume B's calls reach volume B alone: its version change and
// the isolation its failed repair asks for.
TEST_F(VolumeConcurrencyTest, AHandleServesOnlyItsOwnVolume) {
    const fs::path other = secondVolume();
    ZymaCtrlVolume held(wroot());
    ASSERT_TRUE(held.openVolumeHandle());
    const auto stateOf = [](const fs::path& root) {
        discfs::State s;
        EXPECT_EQ(discfs::readState(root.string(), s), 0u);
        return s;
    };
    EXPECT_EQ(codeOf([&] { NorlWriter::LockClipFile(other.wstring(), L"C0001", true, 1); }), 0u);
    EXPECT_EQ(stateOf(other).fsVersion, 6u);
    EXPECT_EQ(stateOf(m_root).fsVersion, 0u);

    // A marked folder no case can repair (user metadata being written beside its clip's own
    // folder): B is isolated, A is not.
    fs::create_directories(other / "QARIN" / "CLPR" / "~1C0001");
    EXPECT_EQ(checkVolume(other, true), 0x87000007u);
    EXPECT_TRUE(stateOf(other).isolated);
    EXPECT_FALSE(stateOf(m_root).isolated);
    EXPECT_EQ(stateOf(m_root).privilegedCount, 0u);
    EXPECT_EQ(held.getVolumeHandle()->root(), root());
    EXPECT_EQ(codeOf([&] { NorlWriter::SetVolumeLabel(wroot(), L"still A"); }), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

// The calls that change a volume, each refused before it writes anything.
struct ChangingCall {
    const char* what;
    std::function<void(const std::wstring&)> call;
};

const ChangingCall kChangingCalls[] = {
    {"DeleteClipFile", [](const std::wstring& r) { NorlWriter::DeleteClipFile(r, L"C0001", 1); }},
    {"DeleteEdlFile", [](const std::wstring& r) { NorlWriter::DeleteEdlFile(r, L"E0001", 1); }},
    {"RenameClipFile", [](const std::wstring& r) { NorlWriter::RenameClipFile(r, L"C5000", L"sea", 2); }},
    {"SetVolumeLabel", [](const std::wstring& r) { NorlWriter::SetVolumeLabel(r, L"label"); }},
    {"LockClipFile", [](const std::wstring& r) { NorlWriter::LockClipFile(r, L"C0001", true, 1); }},
};

// A volume whose state cannot be read, or that is not mounted, does not open: it is not a sound
// volume, and nothing is written to it.
TEST_F(VolumeConcurrencyTest, AVolumeThatDoesNotOpenIsNeitherSoundNorWritten) {
    const fs::path state = m_root / discfs::kStateFileName;
    const std::string good = slurp(state);
    const fs::path elsewhere = secondVolume() / discfs::kStateFileName;
    std::string flipped = good;
    flipped[0] ^= 0x20;
    const struct Case {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"empty", [&] { put(state, ""); }},
        {"cut", [&] { put(state, good.substr(0, 30)); }},
        {"flipped", [&] { put(state, flipped); }},
        {"unmounted", [&] { put(state, std::regex_replace(good, std::regex("mounted 1"), "mounted 0")); }},
        {"a folder", [&] { fs::remove(state); fs::create_directory(state); }},
        {"a link to another volume's state", [&] { fs::remove(state); fs::create_symlink(elsewhere, state); }},
        {"a pipe", [&] { fs::remove(state); ASSERT_EQ(::mkfifo(state.c_str(), 0644), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        const auto before = snapshot(m_root / "QARIN");
        EXPECT_EQ(checkVolume(m_root), 0x88000010u);
        EXPECT_EQ(checkVolume(m_root, true), 0x88000010u);
        std::string text;
        EXPECT_EQ(codeOf([&] { NorlWriter::CheckQarinFile(wroot(), _Volume_Param{}, text); }), 0x88000010u);
        for (const ChangingCall& call : kChangingCalls)
            EXPECT_EQ(codeOf([&] { call.call(wroot()); }), 0x88000010u) << call.what;
        EXPECT_EQ(snapshot(m_root / "QARIN"), before);
        // Given its state back, the volume is sound and whole.
        fs::remove_all(state);
        put(state, good);
        EXPECT_EQ(checkVolume(m_root), 0u);
        EXPECT_EQ(consistency(), std::vector<std::string>{});
    }
    // No root at all is no volume either, never the current folder.
    std::uint32_t result = 0;
    EXPECT_EQ(codeOf([&] { NorlWriter::CheckVolume(L"", false, &result); }), 0x88000010u);
}

// Once a failed repair has isolated a volume, every change is refused and nothing is written;
// the check and repair, the road back, still runs.
TEST_F(VolumeConcurrencyTest, AnIsolatedVolumeIsNotWritten) {
    fs::create_directories(m_root / "QARIN" / "CLPR" / "~1C0001");  // beside C0001: no case mends it
    EXPECT_EQ(checkVolume(m_root, true), 0x87000007u);
    ASSERT_TRUE(state().isolated);
    const auto before = snapshot(m_root / "QARIN");
    for (const ChangingCall& call : kChangingCalls)
        EXPECT_EQ(codeOf([&] { call.call(wroot()); }), 0x87000007u) << call.what;
    EXPECT_EQ(snapshot(m_root / "QARIN"), before);
    EXPECT_EQ(checkVolume(m_root, true), 0x87000007u);
    fs::remove(m_root / "QARIN" / "CLPR" / "~1C0001");
    EXPECT_EQ(checkVolume(m_root, true), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

}  // namespace
