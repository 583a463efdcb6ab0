// A link or a FIFO at a name the library reads, stages or exchanges: every exported call answers
// within a bound, changes nothing outside the volume and keeps every clip it does not delete.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

#include "testing/writeraccess/nrt_provider_access.h"
#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "writer/api/ClipWriter.h"
#include "writer/api/user_data_writer.h"
#include "writer/api/volume_functions.h"
#include "writer/api/xml_writer.h"
#include "writer/base/NorlWriterException.h"
#include "writer/disc/zyma_ctrl_volume.h"
#include "writer/volume/vol_ops_test_fixture.h"

namespace {

using namespace opstest;

// A call that does not return in time ends the program: a hang fails the run, never blocks it.
class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds limit) : m_what(std::move(what)) {
        m_thread = std::thread([this, limit] {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (!m_done && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!m_done) {
                std::fprintf(stderr, "hung: %s\n", m_what.c_str());
                std::fflush(stderr);
                std::_Exit(3);
            }
        });
    }
    ~Watchdog() {
        m_done = true;
        m_thread.join();
    }

private:
    std::string m_what;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

struct Result {
    bool raised = false;
    std::uint32_t code = 0;
    double seconds = 0;
};

Result timed(const std::string& what, const std::function<void()>& call) {
    Result r;
    const Watchdog dog(what, std::chrono::seconds(20));
    const auto start = std::chrono::steady_clock::now();
    try {
        call();
    } catch (const NorlWriterException& e) {
        r.raised = true;
        r.code = e.code();
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

enum class Plant { LinkOutside, LinkDevNull, LinkDangling, LinkSelf, Fifo };

const char* plantName(Plant p) {
    switch (p) {
    case Plant::LinkOutside: return "link to a file outside";
    case Plant::LinkDevNull: return "link to /dev/null";
    case Plant::LinkDangling: return "dangling link";
    case Plant::LinkSelf: return "link to itself";
    case Plant::Fifo: return "FIFO";
    }
    return "";
}

class ClosedRoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZymaCtrlVolumeTestAccess::reset();
        NorlWriter::NRTMetaFileProviderTestAccess::reset();
        m_outer = fs::temp_directory_path() / ("closed-room-" + std::to_string(::getpid()));
        fs::remove_all(m_outer);
        m_root = m_outer / "vol";
        fs::create_directories(m_root);
        const PopulatedImage& image = PopulatedImage::get();
        ASSERT_EQ(image.problems, std::vector<std::string>{});
        fs::copy(image.path, m_root, fs::copy_options::recursive);
        m_victim = m_outer / "victim";
        put(m_victim, "outside the volume");
        // An old time, so that any write shows in it.
        const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, m_victim.c_str(), times, 0);
        m_essence = essence(m_root);
    }
    void TearDown() override {
        ZymaCtrlVolumeTestAccess::reset();
        NorlWriter::NRTMetaFileProviderTestAccess::reset();
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_outer, ec);
    }
    std::string victimState() const {
        struct stat st{};
        if (::lstat(m_victim.c_str(), &st) != 0) return "gone";
        return slurp(m_victim) + "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    void plant(const fs::path& at, Plant how) {
        std::error_code ec;
        fs::remove(at, ec);
        fs::create_directories(at.parent_path());
        switch (how) {
        case Plant::LinkOutside: fs::create_symlink(m_victim, at); break;
        case Plant::LinkDevNull: fs::create_symlink("/dev/null", at); break;
        case Plant::LinkDangling: fs::create_symlink(m_outer / "nowhere", at); break;
        case Plant::LinkSelf: fs::create_symlink(at.filename(), at); break;
        case Plant::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); break;
        }
    }
    std::wstring wroot() const { return m_root.wstring(); }

    fs::path m_outer, m_root, m_victim;
    std::map<std::string, std::string> m_essence;
};

// Every clip kept by the calls (all but C5000, "beach", which the last call deletes) as it was.
std::map<std::string, std::string> without(const std::map<std::string, std::string>& essence, const char* id) {
    std::map<std::string, std::string> out;
    for (const auto& [bytes, name] : essence)
        if (name.rfind(id, 0) != 0) out[bytes] = name;
    return out;
}

TEST_F(ClosedRoomTest, LinksAndFifosAtEveryNameLeadNowhere) {
    const char* const names[] = {
        ".discfs", ".discfs.new", "QARIN/INDEX.XML", "QARIN/INDEX.BUP", "QARIN/~INDEX.XML", "QARIN/$INDEX.XML",
        "QARIN/ALIAS.XML", "QARIN/ALIAS.BUP", "QARIN/~ALIAS.XML", "QARIN/DISCMETA.XML", "QARIN/~DISCMETA.XML",
        "QARIN/CLPR/C0001/C0001C01.SMI", "QARIN/CLPR/C0001/C0001M01.XML", "QARIN/CLPR/C0001/~C0001C01.SMI",
    };
    const Plant plants[] = {Plant::LinkOutside, Plant::LinkDevNull, Plant::LinkDangling, Plant::LinkSelf, Plant::Fifo};
    for (const char* name : names) {
        for (const Plant how : plants) {
            const std::string what = std::string(name) + ": " + plantName(how);
            SCOPED_TRACE(what);
            TearDown();
            SetUp();
            if (HasFatalFailure()) return;
            // A damaged ALIAS.XML beside a sound backup makes the check restore it through ~ALIAS.XML.
            if (std::string(name) == "QARIN/~ALIAS.XML") {
                put(m_root / "QARIN/ALIAS.BUP", slurp(m_root / "QARIN/ALIAS.XML"));
                put(m_root / "QARIN/ALIAS.XML", "<damaged");
            }
            plant(m_root / name, how);
            if (HasFatalFailure()) return;
            const std::string victim = victimState();
            const std::wstring root = wroot();
            std::uint32_t checked = 0;
            std::string text;
            const std::pair<const char*, std::function<void()>> calls[] = {
                {"CheckVolume", [&] { NorlWriter::CheckVolume(root, true, &checked); }},
                {"CheckQarinFile", [&] { NorlWriter::CheckQarinFile(root, _Volume_Param{}, text); }},
                {"AliasWriter::open", [&] { NorlWriter::AliasWriter::open(root); }},
                {"DiscMetaWriter::open", [&] { NorlWriter::DiscMetaWriter::open(root, true); }},
                {"LockClipFile", [&] { NorlWriter::LockClipFile(root, L"C0001", true, 2); }},
                {"RenameClipFile", [&] { NorlWriter::RenameClipFile(root, L"C0001", L"shore", 2); }},
                {"SetVolumeLabel", [&] { NorlWriter::SetVolumeLabel(root, L"label"); }},
                {"UserDataWriter", [&] {
                     auto w = NorlWriter::UserDataWriter::createFile(root, L"u.bin", 0xC0000000, 0, nullptr, 2, 0,
                                                                     nullptr, false);
                     std::uint32_t written = 0;
                     w->Write("data", 4, &written);
                     w->Close();
                 }},
                {"ClipWriter", [&] {
                     // A clip's start reads the index and the alias list and lists the clips;
                     // a clip without bytes then ends refused.
                     _Clip_Param p{};
                     p.namingMode = 2;
                     for (auto& a : p.audioMode) a = 1;
                     p.tcMode = 1;
                     p.dfndfMode = 1;
                     p.umidMode = 1;
                     auto w = NorlWriter::ClipWriter::create(root, L"take", p);
                     NORL_TRUNCATE_STATUS status = NORL_TRUNCATE_NONE;
                     w->Close(status);
                 }},
                {"DeleteClipFile", [&] { NorlWriter::DeleteClipFile(root, L"beach", 2); }},
            };
            for (const auto& [call, run] : calls) {
                SCOPED_TRACE(call);
                const Result r = timed(what + " / " + call, run);
                EXPECT_LT(r.seconds, 5.0);
                if (r.raised) {
                    EXPECT_NE(r.code, 0u);
                }
                EXPECT_EQ(victimState(), victim);
                if (std::string(call) == "CheckQarinFile") {
                    EXPECT_EQ(essence(m_root), m_essence);
                }
            }
            EXPECT_EQ(without(essence(m_root), "C5000"), without(m_essence, "C5000"));
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m_victim)));
        }
    }
}

// A link, a FIFO or a file where a contents folder stands cannot be listed, CMPTR as CLPR and
// EDTR: the check answers 0x87000006 with and without repair, and the entry stays as it is.
TEST_F(ClosedRoomTest, AnythingButAFolderAtAContentsFolderFailsTheCheck) {
    constexpr std::uint32_t kCheckFailed = 0x87000006;
    const Plant plants[] = {Plant::LinkOutside, Plant::LinkDangling, Plant::LinkSelf, Plant::Fifo};
    for (const char* folder : {"CLPR", "EDTR", "CMPTR"}) {
        for (int p = 0; p <= static_cast<int>(std::size(plants)); ++p) {
            const bool file = p == static_cast<int>(std::size(plants));
            const std::string what = std::string(folder) + ": " + (file ? "file" : plantName(plants[p]));
            SCOPED_TRACE(what);
            TearDown();
            SetUp();
            if (HasFatalFailure()) return;
            const fs::path at = m_root / "QARIN" / folder;
            fs::remove_all(at);
            if (file) put(at, "not a folder");
            else plant(at, plants[p]);
            if (HasFatalFailure()) return;
            const std::string victim = victimState();
            const fs::file_status planted = fs::symlink_status(at);
            for (const bool repair : {false, true}) {
                SCOPED_TRACE(repair ? "with repair" : "without repair");
                std::uint32_t checked = 0;
                const Result r = timed(what, [&] { NorlWriter::CheckVolume(wroot(), repair, &checked); });
                EXPECT_LT(r.seconds, 5.0);
                EXPECT_TRUE(r.raised);
                EXPECT_EQ(r.code, kCheckFailed) << std::hex << r.code;
                EXPECT_EQ(victimState(), victim);
                EXPECT_EQ(fs::symlink_status(at).type(), planted.type());
            }
        }
    }
}

// A clip file that is no regular file (a dangling link, a link to itself, a link out, a folder
// holding a file and a link out): the delete ends, or the next repair ends it, and the volume is
// not isolated; the entry goes by its own name, and nothing it leads to changes.
TEST_F(ClosedRoomTest, ADeleteEndsWhateverKindOfEntryAClipFileIs) {
    enum Kind { Dangling, Self, Outside, Folder };
    const std::pair<Kind, const char*> kinds[] = {
        {Dangling, "dangling link"}, {Self, "link to itself"}, {Outside, "link to a file outside"}, {Folder, "folder"}};
    for (const char* file : {"C5000C01.SMI", "C5000M01.XML", "C5000V01.MXF"}) {
        for (const auto& [kind, name] : kinds) {
            const std::string what = std::string(file) + ": " + name;
            SCOPED_TRACE(what);
            TearDown();
            SetUp();
            if (HasFatalFailure()) return;
            const fs::path at = m_root / "QARIN/CLPR/C5000" / file;
            switch (kind) {
            case Dangling: plant(at, Plant::LinkDangling); break;
            case Self: plant(at, Plant::LinkSelf); break;
            case Outside: plant(at, Plant::LinkOutside); break;
            case Folder:
                fs::remove(at);
                put(at / "inner" / "file", "inside");
                fs::create_symlink(m_victim, at / "inner" / "out");
                break;
            }
            if (HasFatalFailure()) return;
            const std::string victim = victimState();
            const std::wstring root = wroot();
            const Result deleted = timed(what, [&] { NorlWriter::DeleteClipFile(root, L"C5000", 1); });
            EXPECT_LT(deleted.seconds, 5.0);
            std::uint32_t checked = 1;
            if (deleted.raised) {
                const Result repaired = timed(what, [&] { NorlWriter::CheckVolume(root, true, &checked); });
                EXPECT_FALSE(repaired.raised) << std::hex << repaired.code;
            }
            EXPECT_NO_THROW(NorlWriter::CheckVolume(root, false, &checked));
            EXPECT_EQ(checked, 0u) << std::hex << checked;
            EXPECT_EQ(folderNames(m_root / "QARIN/CLPR"), (std::vector<std::string>{"C0001"}));
            EXPECT_FALSE(fs::exists(fs::symlink_status(m_root / "QARIN/CLPR/$C5000")));
            EXPECT_EQ(checkConsistency(m_root), std::vector<std::string>{});
            EXPECT_EQ(essence(m_root), without(m_essence, "C5000"));
            EXPECT_EQ(victimState(), victim);
        }
    }
}

// A damaged DISCMETA.XML holds no key frame to follow: a rename goes on as on a disc without
// one, and leaves it as it is.
TEST_F(ClosedRoomTest, DamagedDiscMetaLeavesARenameAsOnADiscWithoutOne) {
    put(m_root / "QARIN/DISCMETA.XML", "<discmeta damaged");
    const std::wstring root = wroot();
    EXPECT_EQ(timed("RenameClipFile", [&] { NorlWriter::RenameClipFile(root, L"C0001", L"shore", 2); }).code, 0u);
    EXPECT_EQ(slurp(m_root / "QARIN/DISCMETA.XML"), "<discmeta damaged");
    const ParsedIndex index = parseIndexOf(m_root);
    EXPECT_TRUE(index.ok);
    EXPECT_EQ(index.clips, (std::vector<std::string>{"C5001", "C5000"}));  // C0001 under its new id
    EXPECT_EQ(essence(m_root).size(), m_essence.size());
}

// The delete of the clip a damaged DISCMETA.XML names goes on as on a disc without one, also
// where the damage leaves the key frame readable as XML and only the metadata library refuses
// the document.
TEST_F(ClosedRoomTest, DamagedDiscMetaLeavesADeleteAsOnADiscWithoutOne) {
    const struct {
        const char* what;
        std::string text;
    } damages[] = {
        {"not XML", "<discmeta damaged"},
        {"disc id of the wrong length", discMeta("C0001", "0123")},
        {"no main namespace",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DiscMeta><QarinIdRef value=\"" + std::string(kDisc) +
             "\"/><DiscKeyFrame clipId=\"C0001\" frameCount=\"12\"/></DiscMeta>\n"},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        TearDown();
        SetUp();
        if (HasFatalFailure()) return;
        put(m_root / "QARIN/DISCMETA.XML", damage.text);
        const std::wstring root = wroot();
        const Result r = timed("DeleteClipFile", [&] { NorlWriter::DeleteClipFile(root, L"C0001", 1); });
        EXPECT_FALSE(r.raised) << std::hex << r.code;
        EXPECT_EQ(slurp(m_root / "QARIN/DISCMETA.XML"), damage.text);
        const ParsedIndex index = parseIndexOf(m_root);
        EXPECT_TRUE(index.ok);
        EXPECT_EQ(index.clips, (std::vector<std::string>{"C5000"}));
        EXPECT_EQ(slurp(m_root / "QARIN/INDEX.BUP").find("\"C0001\""), std::string::npos);
        EXPECT_EQ(folderNames(m_root / "QARIN/CLPR"), (std::vector<std::string>{"C5000"}));
        std::uint32_t checked = 1;
        EXPECT_NO_THROW(NorlWriter::CheckVolume(root, false, &checked));
        EXPECT_EQ(checked, 0u);
        EXPECT_EQ(essence(m_root), without(m_essence, "C0001"));
    }
}

}  // namespace
