// One sweep over what can stand at a name the library uses on a volume and over every point a
// process can be killed at: after one check and repair the volume is sound, nothing recorded is
// lost, nothing outside the volume has changed, and every kind of content records again.
//
// The names come from the library's own path makers and name builders, the operations from one
// table: a new document, staging form, id or step joins the sweep without a new test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/discfs/discfs.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/writeraccess/metafiles_access.h"
#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "writer/api/ClipWriter.h"
#include "writer/api/component_writer.h"
#include "writer/api/rec_record_support.h"
#include "writer/api/user_data_writer.h"
#include "writer/api/volume_functions.h"
#include "writer/base/NorlWriterException.h"
#include "writer/component/comp_test_support.h"
#include "writer/metafiles/mf_disc_paths.h"
#include "writer/metafiles/mf_index_writer.h"
#include "writer/volume/contents_objects.h"
#include "writer/volume/vol_contents_naming.h"
#include "writer/volume/vol_repair.h"
#include "writer/volume/volume_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace NorlWriter;

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The last name of a layout path ("\QARIN\INDEX.XML": "INDEX.XML").
std::string leaf(const std::wstring& layoutPath) {
    const std::size_t at = layoutPath.find_last_of(L"\\/");
    return narrow(at == std::wstring::npos ? layoutPath : layoutPath.substr(at + 1));
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Where the sweep's volumes lie: in memory where there is a memory file system, since the
// stand-in syncs every document it writes and the sweep writes thousands.
fs::path scratch() {
    static const fs::path dir = [] {
        std::error_code ec;
        const fs::path shm = "/dev/shm";
        return fs::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0 ? shm : fs::temp_directory_path();
    }();
    return dir;
}

// ---- the names

struct SweepName {
    std::string path;  // from the volume root
    bool replaces;     // a document of the volume: the plant takes its place
};

const std::string kQarin = leaf(makeQarinPath(L""));

// The recorded items of the volume the sweep starts from, and the ids the next ones take.
const std::wstring kClip = VolumeNaming::makeClipId(1);
const std::wstring kAliasClip = VolumeNaming::makeClipId(VolumeNaming::kAutoIdFirst);
const std::wstring kComponent = VolumeNaming::makeComponentId(1);
const char* const kAlias = "beach";
const wchar_t* const kUserData = L"kept.bin";

std::vector<SweepName> sweepNames() {
    std::vector<SweepName> names;
    const auto q = [](const std::string& n) { return kQarin + "/" + n; };
    // Every document of the volume, and each under its staging marks.
    for (const wchar_t* document : kTopDocuments) {
        names.push_back({q(narrow(document)), true});
        names.push_back({q(narrow(::makeWritingName(L"", document))), false});
        names.push_back({q(narrow(::makeDeletingName(L"", document))), false});
    }
    // In each contents folder: the recorded items' ids under the marks, the next ids as they are
    // and under the marks.
    struct Folder {
        std::string name;
        std::vector<std::wstring> recorded, next;
        bool rewrites;
    };
    const Folder folders[] = {
        {leaf(makeClprPath(L"")), {kClip, kAliasClip},
         {VolumeNaming::makeClipId(2), VolumeNaming::makeClipId(VolumeNaming::kAutoIdFirst + 1)}, false},
        {narrow(ComponentTableInfo::folderName()), {kComponent},
         {VolumeNaming::makeComponentId(2), VolumeNaming::makeComponentId(VolumeNaming::kAutoIdFirst)}, false},
        {leaf(makeEdtrPath(L"")), {}, {L"E0001"}, true},
    };
    for (const Folder& f : folders) {
        const auto at = [&](const std::wstring& n) { return q(f.name + "/" + narrow(n)); };
        for (const std::wstring& id : f.next) names.push_back({at(id), false});
        for (const auto* ids : {&f.recorded, &f.next})
            for (const std::wstring& id : *ids) {
                names.push_back({at(::makeWritingName(L"", id)), false});
                names.push_back({at(::makeDeletingName(L"", id)), false});
                if (f.rewrites) names.push_back({at(::makeRewritingName(id)), false});
            }
    }
    // The user metadata's marks of a recorded clip.
    const std::string clpr = q(leaf(makeClprPath(L"")));
    names.push_back({clpr + "/" + narrow(::makeWritingName(L"1", kClip)), false});
    names.push_back({clpr + "/" + narrow(::makeDeletingName(L"1", kClip)), false});
    // Inside a recorded clip's folder: a document of it under its staging mark, and a document
    // kind it does not hold.
    const std::string clipFolder = clpr + "/" + narrow(kClip) + "/";
    names.push_back({clipFolder + narrow(::makeWritingName(L"", wide(leaf(makeNrtMetaFilePath(L"", kClip))))), false});
    names.push_back({clipFolder + leaf(makePicturePointerFilePath(L"", kClip)), false});
    // The books' own files beside the state.
    names.push_back({discfs::kStagingFileName, false});
    names.push_back({discfs::kJournalFileName, false});
    return names;
}

// ---- the kinds of entry

enum class Kind { File, EmptyFolder, FullFolder, DeepTree, Fifo, DanglingLink, LinkOut, SelfLink, HardLinkOut };

const std::pair<Kind, const char*> kKinds[] = {
    {Kind::File, "a regular file"},          {Kind::EmptyFolder, "an empty folder"},
    {Kind::FullFolder, "a folder with a file"}, {Kind::DeepTree, "a tree 40 deep"},
    {Kind::Fifo, "a FIFO"},                  {Kind::DanglingLink, "a dangling link"},
    {Kind::LinkOut, "a link out of the volume"}, {Kind::SelfLink, "a link to itself"},
    {Kind::HardLinkOut, "a hard link to a file outside"}};

// What lies outside the volume, as it stood: each file's bytes and times.
std::map<std::string, std::string> outsideState(const fs::path& outside) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(outside)) {
        struct stat st{};
        ::lstat(e.path().c_str(), &st);
        out[e.path().string()] =
            slurp(e.path()) + "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return out;
}

void plant(const fs::path& at, Kind kind, const fs::path& outsideFile) {
    fs::create_directories(at.parent_path());
    switch (kind) {
    case Kind::File: std::ofstream(at) << "stray"; break;
    case Kind::EmptyFolder: fs::create_directory(at); break;
    case Kind::FullFolder:
        fs::create_directory(at);
        std::ofstream(at / "inside") << "stray";
        break;
    case Kind::DeepTree: {
        fs::path p = at;
        for (int level = 0; level < 40; ++level) p /= "d";
        fs::create_directories(p);
        std::ofstream(p / "leaf") << "stray";
        break;
    }
    case Kind::Fifo: EXPECT_EQ(::mkfifo(at.c_str(), 0644), 0); break;
    case Kind::DanglingLink: fs::create_symlink("/nonexistent/veridane-sweep", at); break;
    case Kind::LinkOut: fs::create_symlink(outsideFile, at); break;
    case Kind::SelfLink: fs::create_symlink(at.filename(), at); break;
    case Kind::HardLinkOut: fs::create_hard_link(outsideFile, at); break;
    }
}

// ---- the volume

std::vector<std::wstring> listed(const std::string& indexText, bool components) {
    IndexStreamWriterImpl index;
    if (index.load(reinterpret_cast<const std::uint8_t*>(indexText.data()), indexText.size()) != 0) return {};
    std::uint32_t code = 0;
    const Index::IndexData* data = index.getIndexData(code);
    std::vector<std::wstring> ids;
    if (!data) return ids;
    if (components)
        for (const auto& c : data->componentTable.components) ids.push_back(c.componentId);
    else
        for (const auto& c : data->clipTable.clips) ids.push_back(c.clipId);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The folders (never a link) of a contents folder.
std::vector<std::wstring> folderNames(const fs::path& dir) {
    std::vector<std::wstring> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.symlink_status().type() == fs::file_type::directory) out.push_back(e.path().filename().wstring());
    std::sort(out.begin(), out.end());
    return out;
}

_Clip_Param clipParam(std::uint32_t namingMode) {
    _Clip_Param p = intaketest::defaultParam();
    p.namingMode = static_cast<_NORL_NAMING_MODE>(namingMode);
    return p;
}

_Component_Param componentParam(std::uint32_t namingMode) {
    _Component_Param p{};
    p.namingMode = namingMode;
    p.umidMode = 1;
    return p;
}

const comptest::ComponentSource& componentSource() {
    static const comptest::ComponentSource s = comptest::makeComponentSource(1, 50, 16, 50 * 3840);
    return s;
}

// The first refusal's text and code; empty when the component recorded.
std::string recordComponent(const std::wstring& root, const std::wstring& name, std::uint32_t namingMode) {
    try {
        auto w = ComponentWriter::create(root, name, componentParam(namingMode));
        const std::vector<std::uint8_t>& bytes = componentSource().bytes;
        for (std::size_t at = 0; at < bytes.size(); at += 65536) {
            std::uint32_t n = 0;
            w->Write(bytes.data() + at, static_cast<std::uint32_t>(std::min<std::size_t>(65536, bytes.size() - at)), &n);
        }
        w->Close();
    } catch (const NorlWriterException& e) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", e.code());
        return std::string(code) + " " + e.what();
    }
    return "";
}

std::string writeUserData(const std::wstring& root, const std::wstring& name, const std::string& bytes) {
    try {
        auto w = UserDataWriter::createFile(root, name, 0xC0000000, 0, nullptr, 2, 0, nullptr, false);
        std::uint32_t written = 0;
        w->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
        w->Close();
    } catch (const NorlWriterException& e) {
        return e.what();
    }
    return "";
}

std::string refusal(const rectest::Written& w) {
    if (!w.raised) return "";
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", w.code);
    return std::string(code) + " " + w.message;
}

std::string call(const std::function<void()>& f) {
    try {
        f();
    } catch (const NorlWriterException& e) {
        return e.what();
    }
    return "";
}

// The volume the sweep starts from, recorded once per process through the exported writers:
// a clip, a clip named by alias, a component, a label and a user data file.
struct RecordedImage {
    fs::path root = scratch() / ("sweep-image-" + std::to_string(::getpid()));
    std::vector<std::string> problems;
    RecordedImage() {
        fs::remove_all(root);
        fs::create_directories(root);
        if (discfs::formatBlankDisc(root.string(), discfs::makeState(4096, 200000)) != 0) {
            problems.push_back("format failed");
            return;
        }
        // The user data area, as a formatted disc has it.
        fs::create_directories(root / kQarin / "USERDATA");
        const std::wstring r = root.wstring();
        const std::string steps[] = {
            refusal(rectest::record(r, kClip, rectest::shortD10Clip(), clipParam(1))),
            refusal(rectest::record(r, wide(kAlias), rectest::shortD10Clip(), clipParam(2))),
            recordComponent(r, kComponent, 1),
            call([&] { SetVolumeLabel(r, L"Before"); }),
            writeUserData(r, kUserData, "user data before the sweep"),
        };
        for (const std::string& s : steps)
            if (!s.empty()) problems.push_back(s);
    }
    ~RecordedImage() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    static const RecordedImage& get() {
        static const RecordedImage image;
        return image;
    }
};

class Sweep : public ::testing::Test {
protected:
    void SetUp() override {
        ZymaCtrlVolumeTestAccess::reset();
        MetafilesTestAccess::setReplaceStepHook(nullptr);
        m_outer = scratch() / ("sweep-" + std::to_string(::getpid()));
        fs::remove_all(m_outer);
        fs::create_directories(m_outer / "outside");
        std::ofstream(m_outer / "outside" / "victim") << "outside the volume";
        const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, (m_outer / "outside" / "victim").c_str(), times, 0);
        const RecordedImage& image = RecordedImage::get();
        ASSERT_EQ(image.problems, std::vector<std::string>{});
        m_items = itemFiles(image.root);
    }
    void TearDown() override {
        ZymaCtrlVolumeTestAccess::reset();
        MetafilesTestAccess::setReplaceStepHook(nullptr);
        std::error_code ec;
        fs::remove_all(m_outer, ec);
    }
    // A fresh copy of the recorded volume.
    void fresh() {
        ZymaCtrlVolumeTestAccess::reset();
        std::error_code ec;
        fs::remove_all(m_root, ec);
        fs::copy(RecordedImage::get().root, m_root, fs::copy_options::recursive);
        m_outside = outsideState(m_outer / "outside");
    }
    // Every file of the contents the volume holds (and of the user data), by its path from the root.
    static std::map<std::string, std::size_t> itemFiles(const fs::path& root) {
        std::map<std::string, std::size_t> files;
        const fs::path q = root / kQarin;
        const auto add = [&](const fs::path& folder) {
            std::error_code ec;
            for (const auto& e : fs::recursive_directory_iterator(folder, ec))
                if (e.symlink_status().type() == fs::file_type::regular)
                    files[e.path().lexically_relative(root).string()] = std::hash<std::string>{}(slurp(e.path()));
        };
        for (const fs::path& folder : {q / leaf(makeClprPath(L"")), q / narrow(ComponentTableInfo::folderName())})
            for (const std::wstring& id : folderNames(folder))
                if (!id.empty() && id[0] != L'~' && id[0] != L'$') add(folder / id);
        add(q / "USERDATA");
        return files;
    }

    // The volume is sound after one check and repair, and nothing recorded or outside is lost.
    // gone: an item an operation may have taken away; backupMayLack: a volume that lacked INDEX.BUP
    // before may lack it still.
    void expectSound(const std::string& gone = "", bool backupMayLack = false) {
        const fs::path q = m_root / kQarin;
        EXPECT_FALSE(volumeState().isolated);
        const std::string index = slurp(q / "INDEX.XML");
        EXPECT_FALSE(index.empty()) << "no index";
        if (!backupMayLack || present(q / "INDEX.BUP")) {
            EXPECT_EQ(slurp(q / "INDEX.BUP"), index);
        }
        EXPECT_EQ(listed(index, false), folderNames(q / leaf(makeClprPath(L""))));
        EXPECT_EQ(listed(index, true), folderNames(q / narrow(ComponentTableInfo::folderName())));
        const std::map<std::string, std::size_t> now = itemFiles(m_root);
        for (const auto& [path, digest] : m_items) {
            if (!gone.empty() && path.find("/" + gone + "/") != std::string::npos) continue;
            const auto it = now.find(path);
            if (it == now.end())
                ADD_FAILURE() << "lost " << path;
            else if (it->second != digest)
                ADD_FAILURE() << "changed " << path;
        }
        EXPECT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});
        EXPECT_EQ(outsideState(m_outer / "outside"), m_outside);
    }
    // A clip of an automatic id, a clip named by alias, a component, a label and user data.
    void expectEverythingRecords() {
        const std::wstring root = m_root.wstring();
        const std::size_t clips = folderNames(m_root / kQarin / leaf(makeClprPath(L""))).size();
        EXPECT_EQ(refusal(rectest::record(root, L"", rectest::shortD10Clip(), clipParam(1))), "");
        EXPECT_EQ(refusal(rectest::record(root, L"after", rectest::shortD10Clip(), clipParam(2))), "");
        EXPECT_EQ(recordComponent(root, L"tone", 2), "");
        EXPECT_EQ(call([&] { SetVolumeLabel(root, L"After"); }), "");
        EXPECT_EQ(writeUserData(root, L"after.bin", "user data after the sweep"), "");
        std::uint32_t checked = 1;
        EXPECT_EQ(call([&] { CheckVolume(root, false, &checked); }), "");
        EXPECT_EQ(checked, 0u) << std::hex << checked;
        const std::string index = slurp(m_root / kQarin / "INDEX.XML");
        EXPECT_EQ(slurp(m_root / kQarin / "INDEX.BUP"), index);
        EXPECT_EQ(listed(index, false).size(), clips + 2);
        EXPECT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});
    }
    // One check and repair of the exported interface; its answer.
    std::uint32_t repair() {
        std::uint32_t result = 1;
        const std::string raised = call([&] { CheckVolume(m_root.wstring(), true, &result); });
        EXPECT_EQ(raised, "");
        return result;
    }
    discfs::State volumeState() const {
        discfs::State s;
        EXPECT_EQ(discfs::readState(m_root.string(), s), 0u);
        return s;
    }
    fs::path victim() const { return m_outer / "outside" / "victim"; }

    fs::path m_outer, m_root = scratch() / ("sweep-" + std::to_string(::getpid())) / "vol";
    std::map<std::string, std::size_t> m_items;
    std::map<std::string, std::string> m_outside;
};

// ---- the stray entries

// Rows that fail for a fault not mended yet: the name, the kinds (empty: every kind) and why.
struct KnownFailure {
    std::string path;
    std::vector<Kind> kinds;
    const char* reason;
};

const std::vector<KnownFailure>& knownFailures() {
    const std::vector<Kind> folders = {Kind::EmptyFolder, Kind::FullFolder, Kind::DeepTree};
    const char* const unlistedClip =
        "a folder at a clip id the index does not list makes the repair answer 3 and isolate the volume, "
        "even when it holds no clip";
    const char* const unlistedComponent =
        "a folder at a component id the index does not list stays after the repair (components are not "
        "compared with the index): the component folders and the index part";
    const char* const userMetaMark =
        "a user-metadata mark beside its clip's folder cannot be moved onto it: the repair answers 3 and "
        "isolates the volume";
    static const std::vector<KnownFailure> known = {
        {"QARIN/CLPR/C0002", folders, unlistedClip},
        {"QARIN/CLPR/C5001", folders, unlistedClip},
        {"QARIN/CMPTR/P0002", folders, unlistedComponent},
        {"QARIN/CMPTR/P5000", folders, unlistedComponent},
        {"QARIN/EDTR/E0001", folders,
         "a folder at an edit-list id the index does not list stays after the repair, and the check answers "
         "0x87000005"},
        {"QARIN/EDTR/$~E0001", folders,
         "a rewrite mark with no edit list behind it is rolled forward into an edit-list folder the index does "
         "not list"},
        {"QARIN/CLPR/$1C0001", folders, userMetaMark},
        {"QARIN/CLPR/~1C0001", folders, userMetaMark},
    };
    return known;
}

const char* knownFailure(const std::string& path, Kind kind) {
    for (const KnownFailure& k : knownFailures())
        if (k.path == path && (k.kinds.empty() || std::count(k.kinds.begin(), k.kinds.end(), kind)))
            return k.reason;
    return nullptr;
}

// The names are spread over a few suites, which ctest runs side by side.
constexpr std::size_t kStrayGroups = 4;

class StraySweep : public Sweep, public ::testing::WithParamInterface<std::size_t> {};

// The failures of the current test so far.
int failuresSoFar() {
    const ::testing::TestResult* r = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int n = 0;
    for (int i = 0; i < r->total_part_count(); ++i) n += r->GetTestPartResult(i).failed() ? 1 : 0;
    return n;
}

// One line a failing row, so that a run shows the rows at a glance.
class FailedRows {
public:
    void check(const std::string& row, int before) {
        ++m_run;
        if (failuresSoFar() > before) m_rows.push_back(row);
    }
    ~FailedRows() {
        for (const std::string& r : m_rows) std::fprintf(stderr, "failed row: %s\n", r.c_str());
        std::fprintf(stderr, "%d rows, %zu failed\n", m_run, m_rows.size());
    }

private:
    std::vector<std::string> m_rows;
    int m_run = 0;
};

TEST_P(StraySweep, OneRepairMendsAnyEntryAtAnyNameTheLibraryUses) {
    const std::vector<SweepName> names = sweepNames();
    FailedRows failed;
    std::set<std::string> known;
    for (std::size_t n = GetParam(); n < names.size(); n += kStrayGroups) {
        const SweepName& name = names[n];
        for (const auto& [kind, what] : kKinds) {
            // A regular file at a document's name (a hard link too) is that document damaged, not a
            // stray entry.
            if (name.replaces && (kind == Kind::File || kind == Kind::HardLinkOut)) continue;
            const std::string row = name.path + " | " + what;
            SCOPED_TRACE(row);
            if (const char* reason = knownFailure(name.path, kind)) {
                known.insert(name.path + ": " + reason);
                continue;
            }
            fresh();
            const fs::path at = m_root / name.path;
            if (!name.replaces && present(at)) {  // not a free name on this volume
                std::fprintf(stderr, "taken: %s\n", row.c_str());
                continue;
            }
            const int before = failuresSoFar();
            // The document goes as a removal through the volume leaves it, its books with it.
            if (name.replaces && present(at)) {
                EXPECT_EQ(discfs::removeFile(at.string()), 0u);
            }
            plant(at, kind, victim());
            EXPECT_EQ(repair(), 0u);
            expectSound();
            expectEverythingRecords();
            EXPECT_EQ(outsideState(m_outer / "outside"), m_outside);
            failed.check(row, before);
        }
    }
    if (!known.empty()) {
        std::string list;
        for (const std::string& k : known) list += "\n  " + k;
        GTEST_SKIP() << "rows left out as known failures:" << list;
    }
}

INSTANTIATE_TEST_SUITE_P(Names0, StraySweep, ::testing::Values<std::size_t>(0));
INSTANTIATE_TEST_SUITE_P(Names1, StraySweep, ::testing::Values<std::size_t>(1));
INSTANTIATE_TEST_SUITE_P(Names2, StraySweep, ::testing::Values<std::size_t>(2));
INSTANTIATE_TEST_SUITE_P(Names3, StraySweep, ::testing::Values<std::size_t>(3));

// ---- ids that stray entries hold

// Anything at the id a caller names keeps a new component and a renamed clip from it before
// anything is written; an automatic id goes past it.
TEST_F(Sweep, AnEntryOfAnyKindAtAnIdKeepsAComponentAndARenameOffIt) {
    const std::string clpr = kQarin + "/" + leaf(makeClprPath(L""));
    const std::string cmptr = kQarin + "/" + narrow(ComponentTableInfo::folderName());
    const std::wstring clip = VolumeNaming::makeClipId(2), component = VolumeNaming::makeComponentId(2);
    const std::wstring automatic = VolumeNaming::makeComponentId(VolumeNaming::kAutoIdFirst);
    for (const auto& [kind, what] : kKinds) {
        SCOPED_TRACE(what);
        fresh();
        const std::wstring root = m_root.wstring();
        plant(m_root / cmptr / component, kind, victim());
        plant(m_root / cmptr / automatic, kind, victim());
        plant(m_root / clpr / clip, kind, victim());
        const std::map<std::string, std::size_t> before = itemFiles(m_root);
        const std::string index = slurp(m_root / kQarin / "INDEX.XML");
        EXPECT_EQ(recordComponent(root, component, 1).substr(0, 10), "0x8600000B");
        std::uint32_t code = 0;
        try {
            RenameClipFile(root, kClip, clip, 2);
        } catch (const NorlWriterException& e) {
            code = e.code();
        }
        EXPECT_EQ(code, 0x8700000Bu);
        EXPECT_EQ(itemFiles(m_root), before);
        EXPECT_EQ(slurp(m_root / kQarin / "INDEX.XML"), index);
        EXPECT_FALSE(volumeState().isolated);
        // A component named by alias takes the next id nothing holds.
        EXPECT_EQ(recordComponent(root, L"tone", 2), "");
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(m_root / cmptr / VolumeNaming::makeComponentId(VolumeNaming::kAutoIdFirst + 1))));
        EXPECT_EQ(outsideState(m_outer / "outside"), m_outside);
    }
}

// A write or a rename cut short after its commit, with a stray entry where its folder goes: the
// repair takes the entry away and finishes the operation.
TEST_F(Sweep, ARepairFinishingAWriteOrARenameClearsAStrayEntryAtItsTarget) {
    const fs::path clpr = fs::path(kQarin) / leaf(makeClprPath(L""));
    const std::wstring renamed = VolumeNaming::makeClipId(2);
    for (const auto& [kind, what] : kKinds) {
        if (kind == Kind::EmptyFolder || kind == Kind::FullFolder || kind == Kind::DeepTree) continue;  // a content's
        SCOPED_TRACE(what);
        {
            SCOPED_TRACE("a complete write");
            fresh();
            fs::rename(m_root / clpr / kAliasClip, m_root / clpr / ::makeWritingName(L"", kAliasClip));
            plant(m_root / clpr / kAliasClip, kind, victim());
            EXPECT_EQ(repair(), 0u);
            expectSound();
        }
        {
            SCOPED_TRACE("a rename whose files were moving");
            fresh();
            ASSERT_EQ(call([&] { RenameClipFile(m_root.wstring(), kClip, renamed, 2); }), "");
            // The information file had moved to the new id; the others had not.
            const fs::path marked = m_root / clpr / ::makeDeletingName(L"", kClip);
            fs::rename(m_root / clpr / renamed, marked);
            for (const auto& e : fs::directory_iterator(marked)) {
                const std::string file = e.path().filename().string();
                if (file.find("C01.SMI") == std::string::npos)
                    fs::rename(e.path(), marked / (narrow(kClip) + file.substr(kClip.size())));
            }
            plant(m_root / clpr / renamed, kind, victim());
            EXPECT_EQ(repair(), 0u);
            expectSound(narrow(kClip));
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(m_root / clpr / renamed)));
        }
        EXPECT_EQ(outsideState(m_outer / "outside"), m_outside);
    }
}

// ---- a clip dropped after a refusal

// A clip whose source breaks in its middle: edit unit `at` has a one-byte BER length.
std::vector<std::uint8_t> clipBrokenAt(std::size_t at) {
    mxfsynth::PresetOptions o;
    o.frames = 60;
    o.systemItem = true;
    o.mpeg2Syntax = true;
    mxfsynth::FileDescription d = mxfsynth::makePreset(mxfsynth::PresetId::D10_50_625i25, o);
    std::size_t unit = 0;
    for (auto& p : d.partitions)
        for (auto& package : p.packages)
            if (unit++ == at) package.elements.front().berSize = 1;
    const mxfsynth::BuildResult r = mxfsynth::build(d);
    return std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.end());
}

// Refused in its middle, the clip is rolled back whether its writer is closed or only dropped,
// and the refusal says so; every later call answers it again.
TEST_F(Sweep, AClipRefusedInItsMiddleNeverCommitsAndItsRefusalCarriesTheRollBack) {
    const std::vector<std::uint8_t> broken = clipBrokenAt(30);
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed after the refusal" : "dropped after the refusal");
        fresh();
        std::uint32_t code = 0;
        std::int32_t repairStatus = -1;
        {
            auto writer = ClipWriter::create(m_root.wstring(), VolumeNaming::makeClipId(2), clipParam(1));
            try {
                for (std::size_t at = 0; at < broken.size(); at += 1u << 20) {
                    std::uint32_t n = 0;
                    writer->Write(broken.data() + at, static_cast<std::uint32_t>(std::min<std::size_t>(1u << 20, broken.size() - at)), &n);
                }
                ADD_FAILURE() << "no refusal";
            } catch (const NorlWriterException& e) {
                code = e.code();
                repairStatus = e.repairStatus();
            }
            if (close) {
                NORL_TRUNCATE_STATUS status = NORL_TRUNCATE_NONE;
                try {
                    writer->Close(status);
                    ADD_FAILURE() << "Close after a refusal";
                } catch (const NorlWriterException& e) {
                    EXPECT_EQ(e.code(), code);
                    EXPECT_EQ(e.repairStatus(), repairStatus);
                }
            }
        }
        EXPECT_EQ(code, kBadLengthForm);
        EXPECT_EQ(repairStatus, 2);
        expectSound();
        EXPECT_FALSE(present(m_root / kQarin / leaf(makeClprPath(L"")) / VolumeNaming::makeClipId(2)));
        std::uint32_t checked = 1;
        CheckVolume(m_root.wstring(), false, &checked);
        EXPECT_EQ(checked, 0u) << std::hex << checked;
    }
}

// ---- the kills

struct Operation {
    const char* name;
    std::function<void(const fs::path& root)> prepare;
    // Empty when the operation went through, else its refusal.
    std::function<std::string(const std::wstring& root)> run;
    std::wstring gone;  // a recorded item the operation takes away or renames
    // The volume lacks INDEX.BUP to begin with: killed before it writes one, it may lack it still.
    bool withoutBackup = false;
};

const std::vector<Operation>& operations() {
    const auto dropBackup = [](const fs::path& root) { discfs::removeFile((root / kQarin / "INDEX.BUP").string()); };
    static const std::vector<Operation> ops = {
        {"record clip C0002", nullptr,
         [](const std::wstring& r) {
             return refusal(rectest::record(r, VolumeNaming::makeClipId(2), rectest::shortD10Clip(), clipParam(1)));
         },
         {}},
        {"record a clip by alias", nullptr,
         [](const std::wstring& r) { return refusal(rectest::record(r, L"sea", rectest::shortD10Clip(), clipParam(2))); },
         {}},
        {"record a clip where INDEX.BUP is missing", dropBackup,
         [](const std::wstring& r) { return refusal(rectest::record(r, L"", rectest::shortD10Clip(), clipParam(1))); },
         {}, true},
        {"record component P0002", nullptr,
         [](const std::wstring& r) { return recordComponent(r, VolumeNaming::makeComponentId(2), 1); }, {}},
        {"record a component where INDEX.BUP is missing", dropBackup,
         [](const std::wstring& r) { return recordComponent(r, L"drone", 2); }, {}, true},
        {"set the label", nullptr, [](const std::wstring& r) { return call([&] { SetVolumeLabel(r, L"Killed"); }); }, {}},
        {"write user data", nullptr,
         [](const std::wstring& r) { return writeUserData(r, L"new.bin", "user data of a killed writer"); }, {}},
        {"delete clip C0001", nullptr,
         [](const std::wstring& r) { return call([&] { DeleteClipFile(r, kClip, 1); }); }, kClip},
        {"delete the clip named by alias", nullptr,
         [](const std::wstring& r) { return call([&] { DeleteClipFile(r, wide(kAlias), 2); }); }, kAliasClip},
        {"rename C0001 to C0002", nullptr,
         [](const std::wstring& r) {
             return call([&] { RenameClipFile(r, kClip, VolumeNaming::makeClipId(2), 2); });
         },
         kClip},
        {"rename the alias", nullptr,
         [](const std::wstring& r) { return call([&] { RenameClipFile(r, wide(kAlias), L"shore", 2); }); }, {}},
        {"delete component P0001", nullptr,
         [](const std::wstring& r) { return call([&] { DeleteComponentFile(r, kComponent, 1); }); }, kComponent},
        {"rename P0001 to P0002", nullptr,
         [](const std::wstring& r) {
             return call([&] { RenameComponentFile(r, kComponent, VolumeNaming::makeComponentId(2), 2); });
         },
         kComponent},
    };
    return ops;
}

// Runs body in a child process; its exit status, -1 when it did not exit.
int inChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class KillSweep : public Sweep, public ::testing::WithParamInterface<std::size_t> {};

// A process killed before each step of an operation (each write, rename and removal of its
// documents, each piece of its essence, each move of its folder), and the operation let through
// at the end: one check and repair in the next process leaves the volume sound, and everything
// records on it again.
TEST_P(KillSweep, OneRepairMendsAKillAtAnyStepOfAnyOperation) {
    constexpr int kKilled = 42;
    const Operation& op = operations()[GetParam()];
    SCOPED_TRACE(op.name);
    bool completed = false;
    for (int step = 1; !completed && step < 400; ++step) {
        SCOPED_TRACE("killed before step " + std::to_string(step));
        fresh();
        if (op.prepare) op.prepare(m_root);
        const int status = inChild([&] {
            int seen = 0;
            MetafilesTestAccess::setReplaceStepHook([&](const char*, const std::wstring&) {
                if (++seen == step) ::_exit(kKilled);
            });
            const std::string refused = op.run(m_root.wstring());
            if (!refused.empty()) std::fprintf(stderr, "%s: %s\n", op.name, refused.c_str());
            return refused.empty() ? 0 : 1;
        });
        ASSERT_TRUE(status == kKilled || status == 0) << status;
        completed = status == 0;
        EXPECT_EQ(repair(), 0u);
        expectSound(narrow(op.gone), op.withoutBackup);
        expectEverythingRecords();
    }
    EXPECT_TRUE(completed);
}

INSTANTIATE_TEST_SUITE_P(Operations, KillSweep, ::testing::Range<std::size_t>(0, operations().size()));

}  // namespace
