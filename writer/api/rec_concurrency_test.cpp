// Several writers on one volume at once, through the exported clip writer and volume functions
// only: processes of their own (the helper program) and threads of one process. Each run ends
// with a volume whose every clip has an id of its own, a folder of its own and the files of one
// recording, and whose books and checks agree with that.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/discfs/discfs.h"
#include "testing/intake/clip_intake_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/samples/read_whole.h"
#include "writer/api/ClipWriter.h"
#include "writer/api/component_writer.h"
#include "writer/component/comp_test_support.h"
#include "writer/api/rec_record_support.h"
#include "writer/api/volume_functions.h"
#include "writer/metafiles/mf_index_writer.h"

using namespace NorlWriter;
namespace fs = std::filesystem;

namespace {

// The threads test matches the same code as text, "fail 0x89000017", so the two must change
// together.
constexpr std::uint32_t kBusy = 0x89000017;  // another clip is being recorded

// Owns one temporary directory that serves as the volume: made and formatted on construction,
// removed with its contents on destruction. Pass it by reference, because a copy would delete the
// directory under the original when it goes out of scope.
class Disc {
public:
    explicit Disc(std::uint32_t zoneBlocks = 131072) {
        // mkdtemp writes the unique suffix into this buffer, so it has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/concurrent_disc_XXXXXX";
        m_root = ::mkdtemp(pattern);
        // An EXPECT, since the ASSERT forms return from the enclosing function and cannot be used
        // in a constructor.
        EXPECT_EQ(discfs::formatBlankDisc(m_root, discfs::makeState(4096, zoneBlocks)), 0u);
    }
    ~Disc() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    const std::string& native() const { return m_root; }
    // Widens byte by byte, which is right because the path is plain ASCII.
    std::wstring root() const { return std::wstring(m_root.begin(), m_root.end()); }
    // Reads the file anew on each call, so a test sees its state at that moment and not an earlier
    // one.
    std::string get(const std::string& relative) const {
        std::ifstream in(m_root + "/" + relative, std::ios::binary);
        return vdntest::restOf(in);
    }

private:
    std::string m_root;
};

// A D-10 clip whose duration tells the recordings apart.
std::vector<std::uint8_t> d10Clip(int frames) {
    mxfsynth::PresetOptions o;
    // The frame count is the one thing that varies between clips, so the clips of one test differ
    // in length but not in the sound they carry per frame. expectSoundVolume relies on that.
    o.frames = frames;
    o.systemItem = true;
    o.mpeg2Syntax = true;
    const mxfsynth::BuildResult r = mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::D10_30_625i25, o));
    return std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.end());
}

// The process id and frame count in the name keep test programs that run side by side from
// overwriting each other's input. Two calls with the same count in one process write the same
// file.
std::string clipFile(const std::string& dir, int frames) {
    const std::string path = dir + "/clip" + std::to_string(::getpid()) + "_" + std::to_string(frames) + ".mxf";
    const std::vector<std::uint8_t> bytes = d10Clip(frames);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a helper is given its path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<std::wstring> listedClips(const std::string& text) {
    IndexStreamWriterImpl index;
    std::vector<std::wstring> ids;
    // An index that does not load yields one impossible id instead of an empty list, so it cannot
    // pass for a volume without clips.
    if (index.load(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) != 0) return {L"<unreadable>"};
    std::uint32_t code = 0;
    if (const Index::IndexData* data = index.getIndexData(code))
        for (const auto& c : data->clipTable.clips) ids.push_back(c.clipId);
    return ids;
}

// Cuts each character down to one byte, which suits the ASCII ids and messages it is used for.
std::string narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// Helper processes started together; each one's output lines and how it ended.
struct HelperRun {
    std::vector<std::string> lines;
    // The raw value from waitpid, to be taken apart with WIFEXITED and its relatives; endedWell
    // does so.
    int status = 0;
};
// A started helper that still has to be collected: out is the read end of its standard output, and
// both the descriptor and the process entry stay in use until collect closes the one and reaps the
// other.
struct Child {
    pid_t pid;
    int out;
};
// Lets helpers go at one moment by giving them one shared pipe as standard input. Each reads until
// end of file, which arrives once no process holds the write end. The parent closes its copy after
// the last fork, and each child closes its inherited copy before the exec; a child that kept it
// would wait for itself for ever.
std::vector<Child> startTogether(const std::vector<std::vector<std::string>>& commands) {
    std::vector<Child> children;
    int go[2];
    EXPECT_EQ(::pipe(go), 0);
    for (const auto& command : commands) {
        std::vector<std::string> args{VERIDANE_CLIP_HELPER};
        args.insert(args.end(), command.begin(), command.end());
        // Built before the fork: another thread may be running when this is called, and after a
        // fork in a threaded process the child may make only async-signal-safe calls until it
        // execs. The pointers lead into args, which must not change from here on.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // One output pipe per helper. The parent closes the write end before the next fork;
        // otherwise later helpers would inherit it and collect would see no end of output until
        // they had ended too.
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        // If the exec fails, _exit leaves without running the test program's exit handlers or
        // flushing its copied buffers, and endedWell reports the 127 as a failure.
        if (pid == 0) {
            ::dup2(go[0], 0);
            ::dup2(out[1], 1);
            ::close(go[1]);
            ::close(out[0]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        children.push_back({pid, out[0]});
    }
    ::close(go[0]);
    ::close(go[1]);  // every helper starts now
    return children;
}
// Returns the runs in the order of the commands. Output is read to its end before waitpid, because
// a helper blocked on a full pipe would not exit and waiting first would hang.
std::vector<HelperRun> collect(const std::vector<Child>& children) {
    std::vector<HelperRun> runs;
    for (const Child& c : children) {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(c.out, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        ::close(c.out);
        HelperRun r;
        ::waitpid(c.pid, &r.status, 0);
        std::size_t at = 0;
        // Splits at line breaks and keeps an unfinished last line, as a killed helper may leave
        // one. With "ok C0001\nfail" the first break is at 8, so the next search starts at 9; it
        // finds none, the rest "fail" becomes a line and at moves to the size, 13.
        while (at < text.size()) {
            const std::size_t end = text.find('\n', at);
            r.lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        runs.push_back(r);
    }
    return runs;
}
// Blocks until the helpers have ended. A test that must act while they run calls startTogether and
// collect itself.
std::vector<HelperRun> runTogether(const std::vector<std::vector<std::string>>& commands) {
    return collect(startTogether(commands));
}

::testing::AssertionResult endedWell(const HelperRun& r) {
    // Tells whether the process itself ended properly, not whether its clips were recorded: the
    // helper exits with 0 even when a clip was refused, and prints a "fail" line. Callers have to
    // look at the lines as well.
    if (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "helper ended with status 0x" << std::hex << r.status
                                         << (WIFSIGNALED(r.status) ? " (signal)" : "");
}

// The sound bytes of a written file's essence elements.
std::uint64_t essenceBytes(const std::string& file) {
    std::uint64_t n = 0;
    // Despite its name, the argument is the content of the file and not its path.
    for (const std::string& e : rectest::essenceOf(file)) n += e.size();
    return n;
}

// The volume holds exactly the clips `ids`, each once in both indexes with a folder of its own
// and no folder left behind under a mark; every clip's files come from one recording; the
// stand-in's books cover each block once; the volume checks answer 0.
void expectSoundVolume(const Disc& disc, std::vector<std::wstring> ids) {
    // Takes ids by value so that it can sort them; the lists read from the volume are sorted
    // likewise, so the order in which clips finished does not matter. Call it when no writer is at
    // work on the volume, as it compares files read one after another.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "an id given twice";
    std::vector<std::wstring> listed = listedClips(disc.get("QARIN/INDEX.XML"));
    std::vector<std::wstring> backup = listedClips(disc.get("QARIN/INDEX.BUP"));
    std::sort(listed.begin(), listed.end());
    std::sort(backup.begin(), backup.end());
    EXPECT_EQ(listed, ids);
    EXPECT_EQ(backup, ids);
    std::vector<std::wstring> folders;
    // This form of the iterator throws if the folder is missing, so QARIN/CLPR has to exist even
    // when no clip is expected.
    for (const auto& e : fs::directory_iterator(disc.native() + "/QARIN/CLPR")) folders.push_back(e.path().filename().wstring());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, ids);

    // Gathers the bytes of sound per frame over the audio files of the clips. If the sound of a
    // 52-frame clip landed beside the metadata of a 50-frame one, at 3840 bytes a frame for
    // instance, 199680 bytes would leave a remainder of 30 when divided by 50 and the check below
    // would fail.
    std::set<std::uint64_t> soundPerFrame;
    for (const std::wstring& wid : ids) {
        const std::string id = narrow(wid);
        SCOPED_TRACE(id);
        const std::string base = "QARIN/CLPR/" + id + "/" + id;
        std::smatch m;
        // Kept in a named string because the match results point into it.
        const std::string nrt = disc.get(base + "M01.XML");
        // An ASSERT, as the next line needs the match. It leaves this function but not the calling
        // test.
        ASSERT_TRUE(std::regex_search(nrt, m, std::regex("<Duration value=\"([0-9]+)\"")));
        const std::uint64_t frames = std::stoull(m[1]);
        // One picture element is expected per frame, which ties the video file to the duration in
        // the metadata.
        EXPECT_EQ(rectest::essenceOf(disc.get(base + "V01.MXF")).size(), frames);
        for (const char* audio : {"A01.MXF", "A02.MXF", "A03.MXF", "A04.MXF"}) {
            const std::uint64_t bytes = essenceBytes(disc.get(base + audio));
            EXPECT_EQ(bytes % frames, 0u) << audio;
            soundPerFrame.insert(bytes / frames);
        }
    }
    // At most one value, not exactly one: with no clips the set is empty.
    EXPECT_LE(soundPerFrame.size(), 1u) << "the clips' sound differs per frame: files of two recordings";

    const discfs::State s = [&] {
        discfs::State state;
        EXPECT_EQ(discfs::readState(disc.native(), state), 0u);
        return state;
    }();
    // Free runs and file extents go into one list per zone, so that together they can be checked
    // to fill the zone without overlap or gap.
    std::map<std::uint32_t, std::vector<discfs::Area>> taken;
    for (const discfs::Area& a : s.freeRuns) taken[a.zone].push_back(a);
    for (const auto& [path, areas] : s.extents) {
        EXPECT_TRUE(fs::is_regular_file(disc.native() + "/" + path)) << path << " has extents but is no file";
        std::uint64_t blocks = 0;
        for (const discfs::Area& a : areas) {
            blocks += a.count;
            taken[a.zone].push_back(a);
        }
        std::error_code ec;
        // Rounds the size up to blocks of 2048 bytes: 2048 bytes need 1 block, 2049 need 2. The
        // error_code form does not throw for a missing file, which the check above has already
        // reported.
        EXPECT_EQ(blocks, (fs::file_size(disc.native() + "/" + path, ec) + 2047) / 2048) << path;
    }
    for (const discfs::Zone& z : s.zones) {
        std::vector<discfs::Area>& areas = taken[z.id];
        std::sort(areas.begin(), areas.end(), [](const discfs::Area& a, const discfs::Area& b) { return a.start < b.start; });
        // Both tests are needed. In a zone of 100 blocks, runs of 40 at 0 and 60 at 30 add up to
        // 100, yet 30 lies before the end at 40 and shows the overlap. Runs of 40 at 0 and 50 at
        // 50 do not overlap, but their total of 90 shows that ten blocks are lost.
        std::uint64_t end = 0, total = 0;
        for (const discfs::Area& a : areas) {
            EXPECT_GE(a.start, end) << "zone " << z.id << ": block " << a.start << " is booked twice";
            end = std::uint64_t{a.start} + a.count;
            total += a.count;
        }
        EXPECT_EQ(total, z.blocks) << "zone " << z.id;
    }

    // Starts at 1 so that a check which returns without setting the result does not count as a
    // pass.
    std::uint32_t result = 1;
    EXPECT_NO_THROW(CheckVolume(disc.root(), false, &result));
    EXPECT_EQ(result, 0u) << std::hex << result;
}

// Every volume operation is still possible on the clips: lock, unlock and delete.
void expectOperationsWork(const Disc& disc, const std::vector<std::wstring>& ids) {
    // Guards the calls to front below.
    ASSERT_FALSE(ids.empty());
    EXPECT_NO_THROW(LockClipFile(disc.root(), ids.front(), true, 1));
    EXPECT_NO_THROW(LockClipFile(disc.root(), ids.front(), false, 1));
    for (const std::wstring& id : ids) EXPECT_NO_THROW(DeleteClipFile(disc.root(), id, 1)) << narrow(id);
    // The clips are gone after this, so it belongs at the end of a test. With no ids expected,
    // both indexes and the clip folder must be empty and the blocks still booked must belong to
    // files that exist.
    expectSoundVolume(disc, {});
}

// A count the environment may raise for a longer run by hand.
int countFrom(const char* variable, int fallback, int most) {
    const char* text = std::getenv(variable);
    // A value that is not a number reads as 0 and gives the fallback. So does one above the limit,
    // which is not clamped: 9 with a limit of 8 and a fallback of 3 gives 3.
    const int n = text ? std::atoi(text) : fallback;
    return n >= 1 && n <= most ? n : fallback;
}

// Three processes (VERIDANE_CONCURRENCY_PROCESSES), two clips each (VERIDANE_CONCURRENCY_CLIPS),
// started at one moment onto one volume.
void recordFromProcesses(const char* naming, const char* kind, bool aliases) {
    const int processes = countFrom("VERIDANE_CONCURRENCY_PROCESSES", 3, 8);
    const int clips = countFrom("VERIDANE_CONCURRENCY_CLIPS", 2, 40);
    // The volume grows with the number of clips: three processes with two clips each get 65536 + 6
    // * 8192 = 114688 blocks per zone.
    Disc disc(static_cast<std::uint32_t>(65536 + processes * clips * 8192));
    std::vector<std::vector<std::string>> commands;
    for (int p = 0; p < processes; ++p) {
        // Keeps the names of the processes apart: aliases a1, a2, then b1, b2; ids from 1, 101,
        // 201 and so on. The limit of 40 clips keeps the id ranges from meeting, and that of 8
        // processes keeps the numbers within the four digits the helper prints.
        const std::string first = aliases ? std::string(1, static_cast<char>('a' + p)) : std::to_string(1 + 100 * p);
        // The lengths 50, 52, 54 and so on differ between processes, so that files swapped between
        // two recordings show up in the per-frame checks.
        commands.push_back({"record", disc.native(), naming, kind, first, std::to_string(clips),
                            clipFile(::testing::TempDir(), 50 + 2 * p)});
    }
    std::vector<std::wstring> ids;
    for (const HelperRun& r : runTogether(commands)) {
        EXPECT_TRUE(endedWell(r));
        for (const std::string& line : r.lines) {
            // A "fail" line ends the test here, a busy refusal included: separate processes must
            // get every clip recorded, while two threads of one process may see one refused.
            ASSERT_EQ(line.rfind("ok ", 0), 0u) << line;
            ids.push_back(std::wstring(line.begin() + 3, line.end()));
        }
    }
    // Catches a helper that ended with 0 but printed too few lines.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(processes * clips));
    expectSoundVolume(disc, ids);
    if (aliases) {
        // The ids alone do not show that a name was kept, so each alias is looked up in the
        // volume's alias list.
        const std::string list = disc.get("QARIN/ALIAS.XML");
        for (int p = 0; p < processes; ++p)
            for (int c = 1; c <= clips; ++c) {
                const std::string alias = std::string(1, static_cast<char>('a' + p)) + std::to_string(c);
                EXPECT_NE(list.find("value=\"" + alias + "\""), std::string::npos) << alias;
            }
    }
    expectOperationsWork(disc, ids);
}

// The helper ignores the first name for this kind and passes an empty one, leaving the id to the
// writer.
TEST(ProcessesWithEmptyNames, EachClipGetsAnIdAndAFolderOfItsOwn) { recordFromProcesses("1", "empty", false); }
TEST(ProcessesWithAliases, EachClipGetsAnIdAndAFolderOfItsOwn) { recordFromProcesses("2", "alias", true); }
// With the default counts the ids asked for are C0001, C0002, C0101, C0102, C0201 and C0202.
TEST(ProcessesWithCallerIds, EachClipGetsAnIdAndAFolderOfItsOwn) { recordFromProcesses("1", "id", false); }

// Two recordings killed together within their first second, at several moments: one check with
// repair afterwards leaves a sound volume that is not isolated, the earlier clip byte for byte
// as it was and each killed clip complete and listed or gone.
TEST(ProcessesOnOneVolume, OneRepairAfterTwoRecordingsAreKilledTogetherLeavesASoundVolume) {
    const std::string file = clipFile(::testing::TempDir(), 250);
    const std::vector<std::uint8_t> earlier = d10Clip(50);
    // Ten delays, from 0 to 900 ms, each on a new volume so that no damage carries over from one
    // to the next.
    for (int delay = 0; delay < 1000; delay += 100) {
        SCOPED_TRACE("killed after " + std::to_string(delay) + " ms");
        Disc disc;
        ASSERT_FALSE(rectest::record(disc.root(), L"C0001", earlier).raised);
        // File names and contents of the finished clip, taken before the helpers start and
        // compared after the repair.
        std::map<std::string, std::string> kept;
        for (const auto& e : fs::directory_iterator(disc.native() + "/QARIN/CLPR/C0001"))
            kept[e.path().filename().string()] = disc.get("QARIN/CLPR/C0001/" + e.path().filename().string());
        const std::vector<std::string> recording{"record", disc.native(), "1", "empty", "1", "1", file};
        const std::vector<Child> children = startTogether({recording, recording});
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        // A helper that has already ended can still be signalled without harm: it is not reaped
        // until collect, so its process id cannot have passed to another process.
        for (const Child& c : children) ::kill(c.pid, SIGKILL);
        // Waits until both processes are really gone before the repair looks at the volume. The
        // statuses are dropped, since death by signal is expected here.
        collect(children);

        std::uint32_t result = 1;
        EXPECT_NO_THROW(CheckVolume(disc.root(), true, &result));
        EXPECT_EQ(result, 0u) << std::hex << result;
        discfs::State state;
        ASSERT_EQ(discfs::readState(disc.native(), state), 0u);
        EXPECT_FALSE(state.isolated);
        // Whether a killed clip survives depends on the moment, so the expected ids come from the
        // index itself. expectSoundVolume then holds the backup index, the folders and the block
        // books to that list.
        std::vector<std::wstring> listed = listedClips(disc.get("QARIN/INDEX.XML"));
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed.front(), L"C0001");
        expectSoundVolume(disc, listed);
        for (const auto& [name, bytes] : kept) EXPECT_EQ(disc.get("QARIN/CLPR/C0001/" + name), bytes) << name;
    }
}

// Two processes naming their clips alike: one clip takes the alias, the other is refused.
TEST(ProcessesWithAliases, OneAliasGivenAtOnceTwiceNamesOneClip) {
    Disc disc;
    std::vector<std::vector<std::string>> commands;
    // Both helpers ask for the alias same1, as the helper appends the clip's number. Their clips
    // have 50 and 52 frames.
    for (int p = 0; p < 2; ++p)
        commands.push_back({"record", disc.native(), "2", "alias", "same", "1", clipFile(::testing::TempDir(), 50 + 2 * p)});
    std::vector<std::wstring> ids;
    std::vector<std::string> refusals;
    for (const HelperRun& r : runTogether(commands)) {
        EXPECT_TRUE(endedWell(r));
        for (const std::string& line : r.lines) {
            // Keeps the first 15 characters, "fail 0x86000008", and drops the message. Either
            // process may win, so the outcomes are pooled over both runs.
            if (line.rfind("ok ", 0) == 0) ids.push_back(std::wstring(line.begin() + 3, line.end()));
            else refusals.push_back(line.substr(0, 15));
        }
    }
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(refusals, std::vector<std::string>{"fail 0x86000008"});
    expectSoundVolume(disc, ids);
}

// Two threads each making the first clip of a fresh process, on one volume and on two: neither
// crashes, and the one that does not get the recording turn is told so.
TEST(ThreadsOfAFreshProcess, TwoFirstClipsAtOnceRecordOrAreRefusedAsBusy) {
    const std::string clip = clipFile(::testing::TempDir(), 50);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Disc one, other;
        // Rounds 0 and 2 put both threads on one volume, round 1 gives each its own. Every round
        // starts a new helper process, so the two clips are again the first it makes.
        const bool twoVolumes = round % 2 == 1;
        const std::vector<HelperRun> runs =
            runTogether({{"threads", one.native(), twoVolumes ? other.native() : one.native(), clip}});
        ASSERT_TRUE(endedWell(runs[0]));
        // One line per thread; fewer would mean that a thread ended without reporting.
        ASSERT_EQ(runs[0].lines.size(), 2u);
        std::vector<std::wstring> recorded;
        for (const std::string& line : runs[0].lines) {
            if (line.rfind("ok ", 0) == 0) recorded.push_back(std::wstring(line.begin() + 3, line.end()));
            else EXPECT_EQ(line.rfind("fail 0x89000017", 0), 0u) << line;
        }
        // Both may succeed if one clip ends before the other begins, but both being refused is a
        // failure.
        ASSERT_FALSE(recorded.empty());
        if (!twoVolumes) expectSoundVolume(one, recorded);
        else for (const Disc* d : {&one, &other}) {
            // The output lines do not say which volume a clip went to, so the list is read from
            // each volume. The one whose thread was refused must still be consistent, with no
            // clips.
            std::vector<std::wstring> listed = listedClips(d->get("QARIN/INDEX.XML"));
            expectSoundVolume(*d, listed);
        }
    }
}

// Hands over to rectest::record and supplies the default parameters. An error comes back in the
// result, as raised, code and message, so callers have to look at raised before using the id.
rectest::Written recordInPieces(const std::wstring& root, const std::wstring& name, const std::vector<std::uint8_t>& bytes,
                                const _Clip_Param& param = intaketest::defaultParam()) {
    return rectest::record(root, name, bytes, param);
}

// One thread records clips with automatic ids while another locks, renames and deletes the
// volume's other clips.
TEST(ThreadsOnOneVolume, ARecordingBesideLockRenameAndDeleteStaysSound) {
    Disc disc;
    const std::vector<std::uint8_t> clip = d10Clip(50);
    for (const wchar_t* id : {L"C0001", L"C0002", L"C0003"})
        ASSERT_FALSE(recordInPieces(disc.root(), id, clip).raised);
    std::atomic<bool> recording{true};
    // Filled by the recorder thread without a lock, so the main thread must not read it before the
    // join.
    std::vector<std::wstring> recorded;
    std::thread recorder([&] {
        for (int i = 0; i < 2; ++i) {
            const rectest::Written w = recordInPieces(disc.root(), L"", clip);
            EXPECT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
            if (!w.raised) recorded.push_back(w.id);
        }
        recording = false;
    });
    int failures = 0;
    std::wstring renamed = L"C0002";
    bool deleted = false;
    // Runs at least three rounds even if the recorder is done sooner, because the rename belongs
    // to round 1 and the delete to round 2.
    for (int round = 0; recording || round < 3; ++round) {
        // Catches the writer's exceptions here, since one that left the test while the recorder
        // thread was still joinable would end the whole program.
        const auto call = [&](const std::function<void()>& f) {
            try {
                f();
            } catch (const NorlWriterException& e) {
                ++failures;
                ADD_FAILURE() << e.what();
            }
        };
        call([&] { LockClipFile(disc.root(), L"C0001", true, 1); });
        call([&] { LockClipFile(disc.root(), L"C0001", false, 1); });
        if (round == 1) {
            // A user id renamed to an alias takes an automatic id: never one a recording holds.
            call([&] { RenameClipFile(disc.root(), L"C0002", L"beach", 2); });
            renamed.clear();
        }
        if (round == 2 && !deleted) {
            call([&] { DeleteClipFile(disc.root(), L"C0003", 1); });
            deleted = true;
        }
    }
    recorder.join();
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(recorded.size(), 2u);
    std::vector<std::wstring> ids = listedClips(disc.get("QARIN/INDEX.XML"));
    // Three clips to begin with, less the deleted C0003, plus two recorded: 3 - 1 + 2 = 4.
    EXPECT_EQ(ids.size(), 4u);  // C0001, the renamed C0002, the two recorded
    for (const std::wstring& id : recorded) EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << narrow(id);
    EXPECT_EQ(std::find(ids.begin(), ids.end(), L"C0003"), ids.end());
    expectSoundVolume(disc, ids);
    expectOperationsWork(disc, ids);
}

// The checks of one volume while clips record onto another read nothing of the other's.
TEST(ThreadsOnTwoVolumes, ChecksOfOneVolumeWhileClipsRecordOntoAnotherAnswerZero) {
    Disc recorded, checked;
    const std::vector<std::uint8_t> clip = d10Clip(50);
    ASSERT_FALSE(recordInPieces(checked.root(), L"C0001", clip).raised);
    std::atomic<bool> recording{true};
    std::vector<std::wstring> ids;
    std::thread recorder([&] {
        for (int i = 0; i < 3; ++i) {
            const rectest::Written w = recordInPieces(recorded.root(), L"", clip);
            EXPECT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        }
        recording = false;
    });
    int rounds = 0;
    // Counts the rounds by the code they gave, a thrown error counting under its own code. The
    // comparison after the join thus demands 0 from every round and shows the other codes if there
    // were some.
    std::map<std::uint32_t, int> answers;
    // At least two rounds, so the checks run even if the recorder finishes first.
    while (recording || rounds < 2) {
        std::uint32_t result = 1;
        try {
            CheckVolume(checked.root(), false, &result);
            _Volume_Param param{};
            std::string text;
            CheckQarinFile(checked.root(), param, text);
        } catch (const NorlWriterException& e) {
            result = e.code();
        }
        ++answers[result];
        ++rounds;
    }
    recorder.join();
    EXPECT_EQ(answers, (std::map<std::uint32_t, int>{{0u, rounds}}));
    expectSoundVolume(checked, {L"C0001"});
    expectSoundVolume(recorded, listedClips(recorded.get("QARIN/INDEX.XML")));
    EXPECT_EQ(listedClips(recorded.get("QARIN/INDEX.XML")).size(), 3u);
}

// Checks the volume, with and without repair in turn, until busy ends: each answers 0.
void checkUntilDone(const Disc& disc, const std::atomic<bool>& busy) {
    std::map<std::uint32_t, int> answers;
    // Begins without repair and switches after each check. The flag is read before a check starts,
    // so the last one may run on past the end of the writing.
    for (bool repair = false; busy; repair = !repair) {
        std::uint32_t result = 1;
        try {
            CheckVolume(disc.root(), repair, &result);
        } catch (const NorlWriterException& e) {
            result = e.code();
        }
        ++answers[result];
    }
    // Without this a writer that finished before the first check would let the test pass with
    // nothing tested. It returns from this function only, so the caller still gets to join its
    // thread.
    ASSERT_FALSE(answers.empty()) << "no check ran beside the writer";
    std::ostringstream seen;
    for (const auto& [code, count] : answers) seen << std::hex << "0x" << code << " x" << std::dec << count << " ";
    EXPECT_EQ(answers.size(), 1u) << seen.str();
    EXPECT_EQ(answers.begin()->first, 0u) << seen.str();
}

// Checks and repairs of a volume while a clip records onto it, from another thread or another
// process: the recording's writing folder is no unfinished write, so every check answers 0, no
// repair takes the folder, and the clip ends whole.
void checkWhileRecording(const Disc& disc, const std::function<std::vector<std::wstring>()>& record) {
    // The volume must already hold the clip C0001, which is expected again at the end. The
    // callback runs on the recorder thread and returns the id of its one clip, or nothing if it
    // failed.
    std::atomic<bool> recording{true};
    std::vector<std::wstring> recorded;
    std::thread recorder([&] {
        recorded = record();
        recording = false;
    });
    checkUntilDone(disc, recording);
    recorder.join();
    // Guards the use of recorded[0] below; a failed recording returns an empty list.
    ASSERT_EQ(recorded.size(), 1u);
    expectSoundVolume(disc, {L"C0001", recorded[0]});
    expectOperationsWork(disc, {L"C0001", recorded[0]});
}

TEST(ThreadsOnOneVolume, ChecksAndRepairsWhileAClipRecordsLeaveItWhole) {
    Disc disc;
    const std::vector<std::uint8_t> clip = d10Clip(150);
    ASSERT_FALSE(recordInPieces(disc.root(), L"C0001", clip).raised);
    // Capturing by reference is sound because checkWhileRecording joins the thread before it
    // returns.
    checkWhileRecording(disc, [&] {
        const rectest::Written w = recordInPieces(disc.root(), L"", clip);
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value.
        EXPECT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        return w.raised ? std::vector<std::wstring>{} : std::vector<std::wstring>{w.id};
    });
}

TEST(ProcessesOnOneVolume, ChecksAndRepairsWhileAClipRecordsLeaveItWhole) {
    Disc disc;
    ASSERT_FALSE(recordInPieces(disc.root(), L"C0001", d10Clip(150)).raised);
    const std::string file = clipFile(::testing::TempDir(), 150);
    checkWhileRecording(disc, [&] {
        std::vector<std::wstring> ids;
        // The helper is forked from the recorder thread while the main thread is busy checking,
        // which is the case startTogether prepares its arguments for before the fork.
        for (const HelperRun& r : runTogether({{"record", disc.native(), "1", "empty", "1", "1", file}})) {
            EXPECT_TRUE(endedWell(r));
            for (const std::string& line : r.lines)
                if (line.rfind("ok ", 0) == 0) ids.push_back(std::wstring(line.begin() + 3, line.end()));
        }
        return ids;
    });
}

// The same for a component written while the volume is checked and repaired: its working
// folder is left alone and it ends whole.
TEST(ThreadsOnOneVolume, ChecksAndRepairsWhileAComponentIsWrittenLeaveItWhole) {
    Disc disc;
    // 1500 * 1920 * 2 = 5760000 bytes of sound, compared at the end with what the finished file
    // holds.
    const std::size_t body = 1500 * 1920 * 2;
    const comptest::ComponentSource source = comptest::makeComponentSource(6, 1500, 16, body);
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        try {
            _Component_Param p{};
            p.namingMode = 1;
            p.umidMode = 1;
            auto w = ComponentWriter::create(disc.root(), L"P0001", p);
            for (std::size_t at = 0; at < source.bytes.size(); at += 65536) {
                std::uint32_t n = 0;
                w->Write(source.bytes.data() + at,
                         static_cast<std::uint32_t>(std::min<std::size_t>(65536, source.bytes.size() - at)), &n);
            }
            w->Close();
        } catch (const NorlWriterException& e) {
            ADD_FAILURE() << e.what();
        }
        // Comes after the try block so that it is reached when the writer throws as well;
        // otherwise checkUntilDone would go on for ever.
        writing = false;
    });
    checkUntilDone(disc, writing);
    writer.join();
    EXPECT_EQ(essenceBytes(disc.get("QARIN/CMPTR/P0001/P0001A01.MXF")), body);
    std::uint32_t result = 1;
    EXPECT_NO_THROW(CheckVolume(disc.root(), false, &result));
    EXPECT_EQ(result, 0u) << std::hex << result;
    EXPECT_NO_THROW(DeleteComponentFile(disc.root(), L"P0001", 1));
}

// A second clip while one records: one of the two is refused as busy at once, never left
// waiting on the other; a clip that has ended gives its turn back though its writer still lives.
TEST(ThreadsOnOneVolume, ASecondClipWhileOneRecordsIsRefusedAndAnEndedClipGivesItsTurnBack) {
    Disc disc;
    const std::vector<std::uint8_t> clip = d10Clip(50);
    // Writes the bytes from one offset up to, but not including, another in pieces of 65536, so
    // that a clip can be stopped halfway and continued later.
    const auto writeAll = [&](ClipWriter& w, std::size_t from, std::size_t to) {
        std::uint32_t written = 0;
        for (std::size_t at = from; at < to; at += 65536)
            w.Write(clip.data() + at, static_cast<std::uint32_t>(std::min<std::size_t>(65536, to - at)), &written);
    };
    // The first writer stays alive after its Close.
    auto ended = ClipWriter::create(disc.root(), L"C0001", intaketest::defaultParam());
    writeAll(*ended, 0, clip.size());
    NORL_TRUNCATE_STATUS status = NORL_TRUNCATE_NONE;
    ASSERT_NO_THROW(ended->Close(status));
    // The first writer object still exists here, so this succeeds only if Close, and not the
    // destructor, gives the turn back.
    const rectest::Written next = recordInPieces(disc.root(), L"C0002", clip);
    EXPECT_FALSE(next.raised) << std::hex << next.code << " " << next.message;

    // Two at once: the first is half written when the second comes.
    std::vector<std::uint32_t> codes;
    {
        auto first = ClipWriter::create(disc.root(), L"C0003", intaketest::defaultParam());
        // Stays 0 while the first clip goes well. Once it holds an error, the steps below neither
        // write to that clip nor close it.
        std::uint32_t firstCode = 0;
        try {
            writeAll(*first, 0, clip.size() / 2);
        } catch (const NorlWriterException& e) {
            firstCode = e.code();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        codes.push_back(recordInPieces(disc.root(), L"C0004", clip).code);
        try {
            if (firstCode == 0) writeAll(*first, clip.size() / 2, clip.size());
            if (firstCode == 0) first->Close(status);
        } catch (const NorlWriterException& e) {
            firstCode = e.code();
        }
        codes.push_back(firstCode);
    }
    // The test leaves open which of the two is refused, so the codes are sorted: one 0 and one
    // busy, in either order of events.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{0u, kBusy})) << std::hex << codes[0] << " " << codes[1];
    ended.reset();
    std::vector<std::wstring> ids{L"C0001", L"C0002"};
    // The index tells which of the two clips was recorded. The refused one must have left neither
    // an entry nor a folder, which the count of three and the volume check confirm.
    for (const std::wstring& id : listedClips(disc.get("QARIN/INDEX.XML")))
        if (id == L"C0003" || id == L"C0004") ids.push_back(id);
    EXPECT_EQ(ids.size(), 3u);
    expectSoundVolume(disc, ids);
}

}  // namespace
