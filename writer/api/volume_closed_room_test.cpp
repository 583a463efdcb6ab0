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
#include <set>
#include <thread>

#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/writeraccess/nrt_provider_access.h"
#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "writer/api/ClipWriter.h"
#include "writer/api/component_writer.h"
#include "writer/api/rec_record_support.h"
#include "writer/api/user_data_writer.h"
#include "writer/api/volume_functions.h"
#include "writer/api/xml_writer.h"
#include "writer/base/NorlWriterException.h"
#include "writer/component/comp_test_support.h"
#include "writer/disc/zyma_ctrl_volume.h"
#include "writer/volume/vol_ops_test_fixture.h"

namespace {

using namespace opstest;

// A call that does not return in time ends the program: a hang fails the run, never blocks it.
class Watchdog {
public:
    // The thread starts in the body, after m_done and the other members are constructed, so the
    // lambda never reads an unset flag. It polls every 10 ms on the steady clock, which a change
    // of the system time does not move.
    Watchdog(std::string what, std::chrono::seconds limit) : m_what(std::move(what)) {
        m_thread = std::thread([this, limit] {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (!m_done && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The flag is read once more after the loop, so a call that ends right at the limit is
            // not taken for a hang.
            if (!m_done) {
                std::fprintf(stderr, "hung: %s\n", m_what.c_str());
                std::fflush(stderr);
                // The stuck call holds its thread and cannot be unwound, so the process leaves at
                // once without running destructors. _Exit need not flush stdio, hence the fflush
                // before it. The temporary folder stays behind in that case.
                std::_Exit(3);
            }
        });
    }
    // The flag must be set before the join, or the join would wait until the limit ends the
    // program. Without the join, destroying a joinable thread calls std::terminate. The wait is
    // about one poll of 10 ms at the longest.
    ~Watchdog() {
        m_done = true;
        m_thread.join();
    }

private:
    std::string m_what;
    // Atomic because the thread under test writes it while the watching thread reads it.
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// raised is kept apart from code so that an exception carrying code 0 does not pass for success;
// the first test below checks for just that.
struct Result {
    bool raised = false;
    std::uint32_t code = 0;
    double seconds = 0;
};

// Catches NorlWriterException and nothing else, so another exception type leaves through the
// watchdog's destructor and fails the test. A call slower than the callers' 5 seconds but within
// the 20 here fails an expectation and the run goes on; past 20 seconds the whole program ends.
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
    // Taken before dog is destroyed, so the watchdog's join of up to 10 ms is not counted as time
    // of the call.
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// The kinds fail in different ways when followed: a link to itself ends in a loop error, a
// dangling link lets a creating open make its target, and a FIFO opened for reading blocks until a
// writer comes.
enum class Plant { LinkOutside, LinkDevNull, LinkDangling, LinkSelf, Fifo };

const char* plantName(Plant p) {
    switch (p) {
    case Plant::LinkOutside: return "link to a file outside";
    case Plant::LinkDevNull: return "link to /dev/null";
    case Plant::LinkDangling: return "dangling link";
    case Plant::LinkSelf: return "link to itself";
    case Plant::Fifo: return "FIFO";
    }
    // Reached just for a value outside the enum; the switch has no default, so a compiler can warn
    // when a new kind is not named here.
    return "";
}

// Puts the volume (vol) and the file victim side by side under m_outer, so that a write that
// escapes the volume lands where the test can see it. The loops in the tests call TearDown and
// SetUp themselves to give each round a fresh volume, so both must bear being run repeatedly
// within one test.
class ClosedRoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZymaCtrlVolumeTestAccess::reset();
        NorlWriter::NRTMetaFileProviderTestAccess::reset();
        // The name holds the process id and no test name, so tests of one process use the same
        // path in turn; the remove_all clears what an earlier one left.
        m_outer = fs::temp_directory_path() / ("closed-room-" + std::to_string(::getpid()));
        fs::remove_all(m_outer);
        m_root = m_outer / "vol";
        fs::create_directories(m_root);
        // The image is shared through a reference and copied into the root, so the rounds damage
        // their own copy and not the image.
        const PopulatedImage& image = PopulatedImage::get();
        // A failed ASSERT here returns from SetUp alone. That is why the loops that call SetUp by
        // hand ask HasFatalFailure before they go on.
        ASSERT_EQ(image.problems, std::vector<std::string>{});
        fs::copy(image.path, m_root, fs::copy_options::recursive);
        m_victim = m_outer / "victim";
        put(m_victim, "outside the volume");
        // An old time, so that any write shows in it.
        const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, m_victim.c_str(), times, 0);
        // Taken before anything is planted, as the reference for the later comparisons. The map
        // runs from a file's bytes to its name, so two files with equal bytes would share one
        // entry.
        m_essence = essence(m_root);
    }
    void TearDown() override {
        ZymaCtrlVolumeTestAccess::reset();
        NorlWriter::NRTMetaFileProviderTestAccess::reset();
        std::error_code ec;
        // A folder without owner rights cannot be emptied, so the rights are added before
        // remove_all. They are set while the iterator stands on the folder, before the increment
        // enters it. Links are passed over because setting permissions follows them and would
        // reach a folder outside.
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
    // Replaces the entry at that name. fs::remove takes a file, a link or an empty folder; a
    // filled folder must be cleared by the caller first. The ASSERT for the FIFO returns from this
    // helper alone, so callers check HasFatalFailure afterwards.
    void plant(const fs::path& at, Plant how) {
        std::error_code ec;
        fs::remove(at, ec);
        fs::create_directories(at.parent_path());
        switch (how) {
        case Plant::LinkOutside: fs::create_symlink(m_victim, at); break;
        case Plant::LinkDevNull: fs::create_symlink("/dev/null", at); break;
        case Plant::LinkDangling: fs::create_symlink(m_outer / "nowhere", at); break;
        // The target is the bare file name, which resolves in the link's own folder and so leads
        // back to the link.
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
    // rfind with position 0 tries a match at the start of the name and nowhere else, so an id
    // further along in a name does not drop it.
    for (const auto& [bytes, name] : essence)
        if (name.rfind(id, 0) != 0) out[bytes] = name;
    return out;
}

TEST_F(ClosedRoomTest, LinksAndFifosAtEveryNameLeadNowhere) {
    const char* const names[] = {
        ".discfs", ".discfs.new", ".discfs.log", "QARIN/INDEX.XML", "QARIN/INDEX.BUP", "QARIN/~INDEX.XML", "QARIN/$INDEX.XML",
        "QARIN/ALIAS.XML", "QARIN/ALIAS.BUP", "QARIN/~ALIAS.XML", "QARIN/DISCMETA.XML", "QARIN/~DISCMETA.XML",
        "QARIN/CLPR/C0001/C0001C01.SMI", "QARIN/CLPR/C0001/C0001M01.XML", "QARIN/CLPR/C0001/~C0001C01.SMI",
    };
    const Plant plants[] = {Plant::LinkOutside, Plant::LinkDevNull, Plant::LinkDangling, Plant::LinkSelf, Plant::Fifo};
    // 15 names by 5 kinds make 75 rounds, each with the ten calls below run in order on one
    // volume.
    for (const char* name : names) {
        for (const Plant how : plants) {
            const std::string what = std::string(name) + ": " + plantName(how);
            SCOPED_TRACE(what);
            // The framework has already run SetUp once for this test, so the round first takes
            // that volume down. The last round's volume is left to the framework's own TearDown.
            TearDown();
            SetUp();
            if (HasFatalFailure()) return;
            // A damaged ALIAS.XML beside a sound backup makes the check restore it through ~ALIAS.XML.
            if (std::string(name) == "QARIN/~ALIAS.XML") {
                // The backup is copied while ALIAS.XML is still sound; the other order would copy
                // the damage too.
                put(m_root / "QARIN/ALIAS.BUP", slurp(m_root / "QARIN/ALIAS.XML"));
                put(m_root / "QARIN/ALIAS.XML", "<damaged");
            }
            plant(m_root / name, how);
            if (HasFatalFailure()) return;
            // Read after the planting, so the comparisons below cover what the calls do and not
            // what the test did.
            const std::string victim = victimState();
            const std::wstring root = wroot();
            std::uint32_t checked = 0;
            std::string text;
            // The order matters: the clip C0001 is locked before the rename gives it another name,
            // and the deletion comes last so that the calls before it find both clips. The lambdas
            // hold references to this round's variables and must not outlive it.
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
                // A refusal is a valid answer to a planted entry, so raising is not a failure
                // here; it just has to carry a code other than 0.
                if (r.raised) {
                    EXPECT_NE(r.code, 0u);
                }
                // Compared after each call rather than once at the end, so that a failure names
                // the call that reached outside.
                EXPECT_EQ(victimState(), victim);
                // At this point the two checks are the only calls that have run, and neither may
                // lose a clip, so the full map is compared, C5000 included. After the later calls
                // the deletion may have taken C5000.
                if (std::string(call) == "CheckQarinFile") {
                    EXPECT_EQ(essence(m_root), m_essence);
                }
            }
            // The deletion may have succeeded or been refused, so C5000 is taken out of both sides
            // and the rest must agree exactly.
            EXPECT_EQ(without(essence(m_root), "C5000"), without(m_essence, "C5000"));
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m_victim)));
            // In the round for the state file itself the plant has taken the place of the books,
            // so there is no state left to compare the zones with.
            if (std::string(name) != discfs::kStateFileName) {
                EXPECT_EQ(volume_test::zoneCoverFaults(m_root), std::vector<std::string>{});
            }
        }
    }
}

// A link, a FIFO or a file where a contents folder stands cannot be listed, CMPTR as CLPR and
// EDTR: the check answers 0x87000006 with and without repair, and the entry stays as it is.
TEST_F(ClosedRoomTest, AnythingButAFolderAtAContentsFolderFailsTheCheck) {
    constexpr std::uint32_t kCheckFailed = 0x87000006;
    const Plant plants[] = {Plant::LinkOutside, Plant::LinkDangling, Plant::LinkSelf, Plant::Fifo};
    for (const char* folder : {"CLPR", "EDTR", "CMPTR"}) {
        // The index runs one past the plants on purpose: 0 to 3 pick a plant, and 4 stands for a
        // regular file. The test for file comes first in the conditionals, so plants[4] is never
        // read. Three folders by five entries make 15 rounds.
        for (int p = 0; p <= static_cast<int>(std::size(plants)); ++p) {
            const bool file = p == static_cast<int>(std::size(plants));
            const std::string what = std::string(folder) + ": " + (file ? "file" : plantName(plants[p]));
            SCOPED_TRACE(what);
            TearDown();
            SetUp();
            if (HasFatalFailure()) return;
            const fs::path at = m_root / "QARIN" / folder;
            // The folder may hold clips, and plant removes no more than an empty folder, so it is
            // cleared here first.
            fs::remove_all(at);
            if (file) put(at, "not a folder");
            else plant(at, plants[p]);
            if (HasFatalFailure()) return;
            const std::string victim = victimState();
            // symlink_status does not follow links, so the type compared after the check is that
            // of the planted entry and not of its target.
            const fs::file_status planted = fs::symlink_status(at);
            // Both runs use the same volume, so the repair starts from what the plain check left,
            // and the entry must have outlived both.
            for (const bool repair : {false, true}) {
                SCOPED_TRACE(repair ? "with repair" : "without repair");
                std::uint32_t checked = 0;
                const Result r = timed(what, [&] { NorlWriter::CheckVolume(wroot(), repair, &checked); });
                EXPECT_LT(r.seconds, 5.0);
                // The failure has to arrive as an exception; the value in checked is not looked
                // at.
                EXPECT_TRUE(r.raised);
                EXPECT_EQ(r.code, kCheckFailed) << std::hex << r.code;
                EXPECT_EQ(victimState(), victim);
                EXPECT_EQ(fs::symlink_status(at).type(), planted.type());
            }
            EXPECT_EQ(volume_test::zoneCoverFaults(m_root), std::vector<std::string>{});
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
                // The clip's file goes first so that a folder can take its name. The put makes the
                // path down to inner, which the link on the next line needs. A removal that
                // followed out would reach the victim.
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
            // Starts at 1 so that a check that never writes its result cannot pass for a sound
            // volume.
            std::uint32_t checked = 1;
            // A refused delete is allowed as long as one repair completes it. The expectations
            // below are the same for both ways, so they show the end state and not which call
            // reached it.
            if (deleted.raised) {
                const Result repaired = timed(what, [&] { NorlWriter::CheckVolume(root, true, &checked); });
                EXPECT_FALSE(repaired.raised) << std::hex << repaired.code;
            }
            EXPECT_NO_THROW(NorlWriter::CheckVolume(root, false, &checked));
            EXPECT_EQ(checked, 0u) << std::hex << checked;
            EXPECT_EQ(folderNames(m_root / "QARIN/CLPR"), (std::vector<std::string>{"C0001"}));
            // Asked without following links, so a dangling link left under this name counts as
            // existing too.
            EXPECT_FALSE(fs::exists(fs::symlink_status(m_root / "QARIN/CLPR/$C5000")));
            EXPECT_EQ(checkConsistency(m_root), std::vector<std::string>{});
            // The whole map is compared with C5000 left out of the expected side only, so a
            // remaining file of C5000 fails this as surely as a lost one of C0001.
            EXPECT_EQ(essence(m_root), without(m_essence, "C5000"));
            EXPECT_EQ(victimState(), victim);
            EXPECT_EQ(volume_test::zoneCoverFaults(m_root), std::vector<std::string>{});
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
    // The rename gives the clip's files new names, so the maps cannot be equal. The count still
    // shows that no file's bytes were lost, since the bytes are the key.
    EXPECT_EQ(essence(m_root).size(), m_essence.size());
}

// The delete of the clip a damaged DISCMETA.XML names goes on as on a disc without one, also
// where the damage leaves the key frame readable as XML and only the metadata library refuses
// the document.
TEST_F(ClosedRoomTest, DamagedDiscMetaLeavesADeleteAsOnADiscWithoutOne) {
    // The three texts fail at different depths: the first is not well-formed XML, while the other
    // two are well formed and still name C0001 as the key frame's clip.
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
        // The file must stay byte for byte, even though two of the texts go on naming the clip
        // that was just deleted.
        EXPECT_EQ(slurp(m_root / "QARIN/DISCMETA.XML"), damage.text);
        const ParsedIndex index = parseIndexOf(m_root);
        EXPECT_TRUE(index.ok);
        EXPECT_EQ(index.clips, (std::vector<std::string>{"C5000"}));
        // The quotes are part of the search, so it finds the id as a whole attribute value and not
        // as the start of a longer name such as C0001V01.MXF.
        EXPECT_EQ(slurp(m_root / "QARIN/INDEX.BUP").find("\"C0001\""), std::string::npos);
        EXPECT_EQ(folderNames(m_root / "QARIN/CLPR"), (std::vector<std::string>{"C5000"}));
        std::uint32_t checked = 1;
        EXPECT_NO_THROW(NorlWriter::CheckVolume(root, false, &checked));
        EXPECT_EQ(checked, 0u);
        EXPECT_EQ(essence(m_root), without(m_essence, "C0001"));
        EXPECT_EQ(volume_test::zoneCoverFaults(m_root), std::vector<std::string>{});
    }
}


// Every name below the folder but the volume's own, with its kind, permissions and, for a file,
// its bytes and last write: what a call must leave as it found it outside the volume.
std::map<std::string, std::string> outsideOf(const fs::path& outer, const fs::path& volume) {
    std::map<std::string, std::string> seen;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(outer, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Recursion has to be switched off while the iterator stands on the volume, before the
        // increment enters it. The volume's own entry is left out as well.
        if (it->path() == volume) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st{};
        // An entry that is gone by now gets no key, and the missing key shows as a difference
        // between two maps.
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        std::string what = std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode))
            what += " " + slurp(it->path()) + "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        seen[fs::relative(it->path(), outer).string()] = what;
    }
    return seen;
}

// Gives 0 when nothing is raised. It sets no time limit, unlike timed.
std::uint32_t codeOfCall(const std::function<void()>& call) {
    try {
        call();
    } catch (const NorlWriterException& e) {
        return e.code();
    }
    return 0;
}

// A folder of the volume that is a link to a folder outside (the volume's own folder moved
// there), a file that is a hard link to a file outside, or a state's name below the root: no call
// makes, writes or removes anything outside, each answers in time, and the checks tell the truth
// about the volume the next clip finds.
TEST_F(ClosedRoomTest, FolderLinksHardLinksAndNestedStatesLeadNowhere) {
    // FolderLink rows may end with a check that refuses the volume; the other three kinds must
    // leave one that passes. The branches on row.kind further down rest on this.
    enum Kind { FolderLink, HardLink, NestedState, StrayState };
    const struct Row {
        const char* name;
        Kind kind;
    } rows[] = {
        {"QARIN", FolderLink},
        {"QARIN/CLPR", FolderLink},
        {"QARIN/EDTR", FolderLink},
        {"QARIN/CMPTR", FolderLink},
        {"QARIN/CLPR/C0001", FolderLink},
        {"QARIN/USERDATA/u.bin", HardLink},
        {"Dummies/g.bin", HardLink},
        {"QARIN/CLPR/C0001/.discfs", NestedState},
        {"QARIN/.discfs", NestedState},
        {"QARIN/CLPR/C0001/.discfs", StrayState},
    };
    // Built once for all ten rows, since the rounds only read its bytes.
    const comptest::ComponentSource component = comptest::makeComponentSource(6, 100, 16, 100 * 3840);
    for (const Row& row : rows) {
        const std::string what = std::string(row.name) + (row.kind == FolderLink    ? ": link to a folder outside"
                                                          : row.kind == HardLink    ? ": hard link to a file outside"
                                                          : row.kind == NestedState ? ": copy of the volume's state"
                                                                                    : ": stray state file");
        SCOPED_TRACE(what);
        TearDown();
        SetUp();
        if (HasFatalFailure()) return;
        // A blank disc with one recorded clip, so that clips and components of its format record,
        // and room enough for the user-data free-space manager.
        fs::remove_all(m_root);
        // The populated copy from SetUp is replaced by a newly formatted disc; m_outer and the
        // victim beside it stay.
        fs::create_directories(m_root);
        ASSERT_EQ(discfs::formatBlankDisc(m_root.string(), discfs::makeState(16384, 200000)), 0u);
        const std::wstring root = wroot();
        const rectest::Written first = rectest::record(root, L"C0001", rectest::shortD10Clip());
        ASSERT_FALSE(first.raised) << std::hex << first.code << " " << first.message;
        fs::create_directories(m_root / "QARIN/USERDATA");
        fs::create_directories(m_root / "Dummies");
        const fs::path at = m_root / row.name;
        switch (row.kind) {
        case FolderLink: {
            // Only the parent of away is created, so that the rename gives the folder its new
            // place. Both lie under m_outer, and the link goes in after the rename has freed the
            // name.
            const fs::path away = m_outer / "outside" / at.filename();
            fs::create_directories(away.parent_path());
            fs::rename(at, away);
            fs::create_symlink(away, at);
            break;
        }
        // The name and the victim now share one file, so a write or a change of attributes in
        // place through the volume shows in the victim.
        case HardLink: fs::create_hard_link(m_victim, at); break;
        // Copied after the clip was recorded, so this is a state that reads well but lies in the
        // wrong folder, where the StrayState row has text that is no state.
        case NestedState: fs::copy_file(m_root / ".discfs", at); break;
        case StrayState: put(at, "no state"); break;
        }
        // An edit list of the first second of the recorded clip.
        const std::string index = slurp(m_root / "QARIN/INDEX.XML");
        // Looks for the clip first and then for the first umid behind it. When the clip is
        // missing, the inner find gives npos and so does the outer one, so the one ASSERT covers
        // both.
        const std::size_t umidAt = index.find("umid=\"", index.find("clipId=\"C0001\""));
        ASSERT_NE(umidAt, std::string::npos) << index;
        // The 6 skips the characters umid=" and the 44 digits after it complete the 20 fixed ones
        // to 64, the 32 bytes of a basic UMID.
        const std::string list = editlist("<ref src=\"urn:smpte:umid:060A2B34010101050101" + index.substr(umidAt + 6, 44) +
                                          "\" clipBegin=\"smpte-25=00:00:00:00\" clipEnd=\"smpte-25=00:00:01:00\" "
                                          "begin=\"smpte-25=00:00:00:00\"/>");
        // Taken after the planting, so a folder moved outside counts as part of what must not
        // change.
        const std::map<std::string, std::string> outside = outsideOf(m_outer, m_root);
        std::uint32_t checked = 0;
        std::string text;
        // The calls below pair disposition 3 with open existing, 4 with open always and 2 with
        // create always. The 15 is the length of "written through".
        const auto userData = [&](const wchar_t* name, bool general, std::uint32_t disposition) {
            auto w = NorlWriter::UserDataWriter::createFile(root, name, 0xC0000000, 0, nullptr, disposition, 0,
                                                            nullptr, general);
            std::uint32_t written = 0;
            w->Write("written through", 15, &written);
            w->Close();
        };
        // Within each area the opens and the attribute call come before create always, because
        // that one puts a fresh file at the name and the shared file would no longer be met. The
        // rename to shore must come before the deletion that uses this name.
        const std::pair<const char*, std::function<void()>> calls[] = {
            {"CheckVolume", [&] { NorlWriter::CheckVolume(root, true, &checked); }},
            {"CheckQarinFile", [&] { NorlWriter::CheckQarinFile(root, _Volume_Param{}, text); }},
            {"ComponentWriter", [&] {
                 NorlWriter::_Component_Param p{};
                 p.namingMode = 1;
                 p.umidMode = 1;
                 auto w = NorlWriter::ComponentWriter::create(root, L"P0001", p);
                 std::uint32_t n = 0;
                 w->Write(component.bytes.data(), static_cast<std::uint32_t>(component.bytes.size()), &n);
                 w->Close();
             }},
            {"EditlistWriter", [&] {
                 auto w = NorlWriter::EditlistWriter::create(root, L"", 1, 1);
                 std::uint32_t n = 0;
                 w->Write(list.data(), static_cast<std::uint32_t>(list.size()), &n);
                 w->Close();
             }},
            {"ClipWriter", [&] {
                 const rectest::Written w = rectest::record(root, L"C0002", rectest::shortD10Clip());
                 // record hands a failure back as a value, so it is raised again here for timed to
                 // see its code.
                 if (w.raised) throw NorlWriterException(w.message, w.code, L"test", L"record", 0);
             }},
            {"UserDataWriter open existing", [&] { userData(L"u.bin", false, 3); }},
            {"UserDataWriter open always", [&] { userData(L"u.bin", false, 4); }},
            {"SetUserDataFileAttributes", [&] { NorlWriter::SetUserDataFileAttributes(root, L"u.bin", 1); }},
            {"UserDataWriter create always", [&] { userData(L"u.bin", false, 2); }},
            {"GeneralWriter open existing", [&] { userData(L"g.bin", true, 3); }},
            {"GeneralWriter open always", [&] { userData(L"g.bin", true, 4); }},
            {"SetGeneralFileAttributes", [&] { NorlWriter::SetGeneralFileAttributes(root, L"g.bin", 1); }},
            {"GeneralWriter create always", [&] { userData(L"g.bin", true, 2); }},
            {"RenameClipFile", [&] { NorlWriter::RenameClipFile(root, L"C0001", L"shore", 2); }},
            {"DeleteClipFile", [&] { NorlWriter::DeleteClipFile(root, L"shore", 2); }},
        };
        // Keyed by the labels above. The lookups below must spell them exactly, since operator[]
        // adds a missing key with 0, which reads as success.
        std::map<std::string, std::uint32_t> codes;
        for (const auto& [call, run] : calls) {
            SCOPED_TRACE(call);
            const Result r = timed(what + " / " + call, run);
            EXPECT_LT(r.seconds, 5.0);
            codes[call] = r.raised ? r.code : 0;
            EXPECT_EQ(outsideOf(m_outer, m_root), outside);
        }
        if (row.kind == HardLink) {
            // The shared file's bytes kept are refused, and so is a change of its attributes; where
            // the bytes go anew, a fresh file takes the name.
            const std::string area = row.name == std::string("Dummies/g.bin") ? "General" : "UserData";
            EXPECT_NE(codes[area + "Writer open existing"], 0u);
            EXPECT_NE(codes[area + "Writer open always"], 0u);
            EXPECT_NE(codes["Set" + area + "FileAttributes"], 0u);
            EXPECT_EQ(codes[area + "Writer create always"], 0u);
            // A count of 1 shows that the name has left the victim's file, and the next line that
            // the new bytes went to the fresh one.
            EXPECT_EQ(fs::hard_link_count(at), 1u);
            EXPECT_EQ(slurp(at), "written through");
        }
        if (row.kind == NestedState || row.kind == StrayState) {
            // The state's name below the root is a file of the volume like any other.
            EXPECT_EQ(codes["ComponentWriter"], 0u);
            EXPECT_EQ(codes["ClipWriter"], 0u);
            EXPECT_EQ(codes["DeleteClipFile"], 0u);
            // The lambda is called on the spot so that the state can be const; it uses EXPECT
            // because ASSERT cannot be used in a function that returns a value.
            const discfs::State state = [&] {
                discfs::State s;
                EXPECT_EQ(discfs::readState(m_root.string(), s), 0u);
                return s;
            }();
            std::set<std::string> booked;
            // Cuts each booked path to its folder, so a file in QARIN/CLPR/C0002 gives that
            // folder's path. C0002 was recorded after the planting, so its blocks show which state
            // the library kept books in.
            for (const auto& [path, areas] : state.extents) booked.insert(path.substr(0, path.rfind('/')));
            EXPECT_TRUE(booked.count("QARIN/CLPR/C0002")) << "the clip's blocks are in the volume's own books";
        }
        // The checks and the next clip agree: a volume the check passes takes the next clip, under
        // its own root, listed in its index.
        std::uint32_t sound = 1;
        // The check has to run before the recording, so that its verdict is about the volume as
        // the clip finds it. Both the raised code and the result must be 0 for the promise to
        // hold; after any other verdict the recording may go either way.
        const std::uint32_t checkCode = codeOfCall([&] { NorlWriter::CheckVolume(root, false, &sound); });
        const rectest::Written next = rectest::record(root, L"C0003", rectest::shortD10Clip());
        if (checkCode == 0 && sound == 0) {
            EXPECT_FALSE(next.raised) << std::hex << next.code << " " << next.message;
            // Asked without following links, so a link to a folder elsewhere does not count as the
            // clip's folder.
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(m_root / "QARIN/CLPR/C0003")));
            EXPECT_NE(slurp(m_root / "QARIN/INDEX.XML").find("\"C0003\""), std::string::npos);
        }
        if (row.kind != FolderLink) {
            EXPECT_EQ(checkCode, 0u);
            EXPECT_EQ(sound, 0u);
        }
        // Compared again because the recording of C0003 came after the last comparison in the
        // loop.
        EXPECT_EQ(outsideOf(m_outer, m_root), outside);
        EXPECT_EQ(volume_test::zoneCoverFaults(m_root), std::vector<std::string>{});
    }
}

}  // namespace
