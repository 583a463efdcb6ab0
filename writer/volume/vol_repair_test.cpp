/*
 * Runs the volume check and repair against small folder trees built on disk and compares the
 * status and the tree left behind with what is expected. A test makes a volume, plants files under
 * the QARIN folder, fills a fake index with ids, runs a VolumeChecker over them and reads the tree
 * back. The marks on folders and files, together with the ids the fake index lists, decide whether
 * an operation is finished or undone. A table of cases covers single repairs, and the later tests
 * cover repeated calls, whole-volume repair, injected faults, odd kinds of entries and the check
 * alone.
 */
#include "writer/volume/vol_repair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "writer/volume/vol_test_tree.h"
#include "writer/volume/volume_test_support.h"

namespace {

using volume_test::buildTree;
using volume_test::FakeIds;
using volume_test::readTree;
using Tree = std::set<std::string>;

// Shares the fake index among the tests and gives them two steps: replacing the volume on disk and
// running one repair on it.
class VolumeRepairTest : public volume_test::VolumeTest {
protected:
    // Opens a new volume object and builds a new checker for the one call, so two calls in a row
    // share no checker state: what the second one finds is what the first left on disk. A failed
    // open is recorded with EXPECT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns the status.
    std::uint32_t repairOnce() {
        ZymaCtrlVolume v(wroot());
        EXPECT_TRUE(v.openVolumeHandle());
        return VolumeChecker(wroot(), &ids).checkAndRepair(v);
    }
    // A new, empty volume in place of the last case's.
    void freshVolume(const discfs::State& s) {
        // The root folder is deleted and made again, so nothing of an earlier tree can reach the
        // next case. The fake index is not touched here: a loop that calls this has to set the ids
        // itself, or they carry over from the previous round.
        ZymaCtrlVolumeTestAccess::reset();
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        makeVolume(s);
    }
    // Passed to the checkers by address, so a change made between two calls is seen by the next
    // repair.
    FakeIds ids;
};

// One interrupted state and the result of a single repair on it. Paths are relative to the QARIN
// folder, and a path ending in a slash stands for a folder with no file in it.
struct RepairCase {
    const char* name;
    std::vector<std::string> before;
    // The repair status of VolumeChecker: 0 nothing to do, 1 rolled forward, 2 rolled back, 3
    // failed. A case with status 3 also expects the volume to end up isolated.
    std::uint32_t status;
    // Compared as a whole, so a leftover marked file fails a case just as a missing file does. An
    // empty folder has to be named too, as in "EDTR/".
    Tree after;
    // The clips and components the index lists; none named: the clips the repaired tree keeps.
    std::vector<std::wstring> listed = {};
    // When false, the fake index answers that it cannot be read, which is different from an index
    // that can be read and lists nothing.
    bool indexReadable = true;
};

// Fills the fake index for one case, either from the ids the case names or from the clip folders
// its repaired tree keeps. It adds no edit lists in either way.
void listIn(FakeIds& ids, const RepairCase& c) {
    // Starts from an empty index, since the lists are appended to below and would otherwise still
    // hold the previous case's ids.
    ids = FakeIds{};
    ids.readable = c.indexReadable;
    // The first letter chooses the list: P0002 goes to the components, and an id with another
    // letter goes to the clips. The id must not be empty for its first letter to be read.
    for (const auto& id : c.listed) (id[0] == L'P' ? ids.components : ids.clips).push_back(id);
    // Named ids replace the derived ones altogether. A case can therefore list fewer clips than
    // its tree keeps, which is how the clips the index lacks are set up.
    if (!c.listed.empty()) return;
    for (const std::string& path : c.after) {
        // Cuts out the part between the first two slashes: "CLPR/C0001/C0001C01.SMI" has its
        // second slash at 10, so five characters from position 5 give C0001. The bare "CLPR/" has
        // no second slash, and the cut at its end gives an empty string, which is skipped below.
        const std::string folder = path.rfind("CLPR/", 0) == 0 ? path.substr(5, path.find('/', 5) - 5) : "";
        // Widening character by character is enough because the folder names in the table are
        // plain ASCII.
        const std::wstring id(folder.begin(), folder.end());
        // Skips folders still marked after the repair, as they are not finished clips, and adds an
        // id once even when its folder holds several files, such as C0002 with both an SMI and an
        // XML file.
        if (!id.empty() && id[0] != L'$' && id[0] != L'~' &&
            std::find(ids.clips.begin(), ids.clips.end(), id) == ids.clips.end())
            ids.clips.push_back(id);
    }
}

// ~INDEX.XML beside INDEX.XML: top state 1 (roll back); alone: state 0 (roll forward).
const RepairCase kCases[] = {
    {"A restore", {"INDEX.XML", "CLPR/$C0001/C0001C01.SMI", "EDTR/$E0001/E0001E01.SMI"}, 2,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/E0001/E0001E01.SMI"}, {L"C0001"}},
    {"A finish delete", {"~INDEX.XML", "CLPR/$C0001/C0001C01.SMI", "EDTR/$E0001/E0001E01.SMI"}, 1,
     {"INDEX.XML", "CLPR/", "EDTR/"}},
    {"A other info, forward", {"~INDEX.XML", "CLPR/$C0001/C0001C01.SMI", "CLPR/$C0001/C0002C01.SMI",
                               "CLPR/$C0001/C0001M01.XML"}, 1,
     {"INDEX.XML", "CLPR/C0002/C0002C01.SMI", "CLPR/C0002/C0002M01.XML", "EDTR/"}},
    // The new id's information file is only written by a commit past its point of no return.
    {"A other info, committed", {"INDEX.XML", "CLPR/$C0001/C0001C01.SMI", "CLPR/$C0001/C0002C01.SMI"}, 1,
     {"INDEX.XML", "CLPR/C0002/C0002C01.SMI", "EDTR/"}},
    {"A other info, back", {"$INDEX.XML", "~INDEX.XML", "CLPR/$C0001/C0001C01.SMI",
                            "CLPR/$C0001/C0002C01.SMI"}, 2,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/"}},
    {"A pending other info, forward", {"~INDEX.XML", "CLPR/$C0001/C0001C01.SMI", "CLPR/$C0001/~C0002C01.SMI"}, 1,
     {"INDEX.XML", "CLPR/C0002/C0002C01.SMI", "EDTR/"}},
    {"A pending other info, back", {"INDEX.XML", "CLPR/$C0001/C0001C01.SMI", "CLPR/$C0001/~C0002C01.SMI"}, 2,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/"}, {L"C0001"}},
    {"A only other info", {"INDEX.XML", "CLPR/$C0001/C0002C01.SMI", "CLPR/$C0001/C0001M01.XML"}, 1,
     {"INDEX.XML", "CLPR/C0002/C0002C01.SMI", "CLPR/C0002/C0002M01.XML", "EDTR/"}},
    {"A no info", {"INDEX.XML", "CLPR/$C0001/C0001M01.XML"}, 1, {"INDEX.XML", "CLPR/", "EDTR/"}},
    {"A component", {"INDEX.XML", "CMPTR/$P0001/P0001C01.SMI"}, 2,
     {"INDEX.XML", "CLPR/", "EDTR/", "CMPTR/P0001/P0001C01.SMI"}, {L"P0001"}},
    {"B restore", {"INDEX.XML", "EDTR/$E0001/E0001E01.SMI", "EDTR/$E0002/E0002E01.SMI"}, 2,
     {"INDEX.XML", "CLPR/", "EDTR/E0001/E0001E01.SMI", "EDTR/$E0002/E0002E01.SMI"}},
    {"B finish delete", {"~INDEX.XML", "EDTR/$E0001/E0001E01.SMI"}, 1, {"INDEX.XML", "CLPR/", "EDTR/"}},
    {"B rename back", {"INDEX.XML", "~INDEX.XML", "EDTR/$E0001/E0002E01.SMI"}, 2,
     {"INDEX.XML", "CLPR/", "EDTR/E0001/E0001E01.SMI"}},
    {"B rename forward", {"INDEX.XML", "EDTR/$E0001/E0002E01.SMI"}, 1,
     {"INDEX.XML", "CLPR/", "EDTR/E0002/E0002E01.SMI"}},
    {"C user metadata removed", {"INDEX.XML", "CLPR/$1C0001/C0001C01.SMI"}, 1,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/"}},
    {"C user metadata kept", {"INDEX.XML", "CLPR/$1C0001/C0001C01.SMI", "CLPR/$1C0001/C0001M02.KLV"}, 2,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C0001/C0001M02.KLV", "EDTR/"}},
    // A mark no operation makes names nothing to mend: a stray entry, never a reason to isolate.
    {"C unknown step", {"INDEX.XML", "CLPR/$2C0001/C0001C01.SMI"}, 2, {"INDEX.XML", "CLPR/", "EDTR/"}},
    {"D complete", {"INDEX.XML", "CLPR/~C0003/C0003C01.SMI", "CLPR/C0001/C0001C01.SMI"}, 1,
     {"INDEX.XML", "CLPR/C0003/C0003C01.SMI", "CLPR/C0001/C0001C01.SMI", "EDTR/"}},
    {"D discard on roll back", {"INDEX.XML", "~INDEX.XML", "CLPR/~C0003/C0003C01.SMI"}, 2,
     {"INDEX.XML", "CLPR/", "EDTR/"}},
    {"D no info", {"INDEX.XML", "EDTR/~E0001/E0001M01.XML"}, 2, {"INDEX.XML", "CLPR/", "EDTR/"}},
    {"E written", {"INDEX.XML", "CLPR/~1C0001/C0001C01.SMI", "CLPR/~1C0001/C0001M02.KLV"}, 1,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C0001/C0001M02.KLV", "EDTR/"}},
    {"E not written", {"INDEX.XML", "CLPR/~1C0001/C0001C01.SMI"}, 2,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/"}},
    {"F forward", {"~INDEX.XML", "EDTR/$~E0001/E0001E01.SMI", "EDTR/$~E0001/~E0001E01.SMI"}, 1,
     {"INDEX.XML", "CLPR/", "EDTR/E0001/E0001E01.SMI"}},
    {"F back", {"INDEX.XML", "EDTR/$~E0001/E0001E01.SMI", "EDTR/$~E0001/~E0001E01.SMI"}, 2,
     {"INDEX.XML", "CLPR/", "EDTR/E0001/E0001E01.SMI"}},
    {"F no info", {"INDEX.XML", "EDTR/$~E0001/~E0001E01.SMI"}, 1,
     {"INDEX.XML", "CLPR/", "EDTR/E0001/E0001E01.SMI"}},
    {"top roll back", {"INDEX.XML", "~INDEX.XML", "CLPR/C0001/C0001C01.SMI"}, 2,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/"}},
    {"top back to the kept index", {"~INDEX.XML", "$INDEX.XML", "CLPR/C0001/C0001C01.SMI"}, 2,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/"}},
    {"index commits the group", {"~INDEX.XML", "~ALIAS.XML", "~DISCMETA.XML", "DISCMETA.XML"}, 1,
     {"INDEX.XML", "ALIAS.XML", "DISCMETA.XML", "CLPR/", "EDTR/"}},
    {"top finish", {"~INDEX.XML", "CLPR/C0001/C0001C01.SMI"}, 1,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/"}},
    {"alias alone is dropped", {"INDEX.XML", "~ALIAS.XML", "CLPR/C0001/C0001C01.SMI"}, 2,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/"}},
    {"alias with backup is kept", {"INDEX.XML", "~ALIAS.XML", "ALIAS.BUP", "CLPR/C0001/C0001C01.SMI"}, 1,
     {"INDEX.XML", "ALIAS.XML", "ALIAS.BUP", "CLPR/C0001/C0001C01.SMI", "EDTR/"}},
    {"clip file written", {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C0001/~C0001M01.XML"}, 1,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C0001/C0001M01.XML", "EDTR/"}},
    {"clip file beside its base", {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C0001/~C0001C01.SMI"}, 2,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/"}},
    {"empty clip folder", {"INDEX.XML", "CLPR/C0001/"}, 3, {"INDEX.XML", "CLPR/C0001/", "EDTR/"}},
    {"clean", {"INDEX.XML", "CLPR/C0001/C0001C01.SMI"}, 0, {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/"}},
    // Clean or forward top files: the committed index tells how far the operation got.
    {"A delete committed", {"INDEX.XML", "CLPR/$C0001/C0001C01.SMI", "CLPR/$C0001/C0001M01.XML",
                            "EDTR/$E0001/E0001E01.SMI", "CLPR/C0002/C0002C01.SMI"}, 1,
     {"INDEX.XML", "CLPR/C0002/C0002C01.SMI", "EDTR/"}, {L"C0002"}},
    {"A component rename committed", {"INDEX.XML", "CMPTR/$P0001/P0001C01.SMI", "CMPTR/$P0001/P0001A01.MXF"}, 1,
     {"INDEX.XML", "CLPR/", "EDTR/", "CMPTR/P0002/P0002C01.SMI", "CMPTR/P0002/P0002A01.MXF"}, {L"P0002"}},
    {"A rename half moved", {"INDEX.XML", "CMPTR/$P0001/P0001C01.SMI", "CMPTR/$P0001/P0002A01.MXF"}, 1,
     {"INDEX.XML", "CLPR/", "EDTR/", "CMPTR/P0002/P0002C01.SMI", "CMPTR/P0002/P0002A01.MXF"}, {L"P0002"}},
    {"A rename target unclear", {"INDEX.XML", "CMPTR/$P0001/P0001C01.SMI"}, 2,
     {"INDEX.XML", "CLPR/", "EDTR/", "CMPTR/P0001/P0001C01.SMI"}, {L"P0002", L"P0003"}},
    // Restored as the marks tell, and reported: no index lists the clip.
    {"A index unreadable", {"INDEX.XML", "CLPR/$C0001/C0001C01.SMI"}, 3,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/"}, {}, false},
    {"A forward, index keeps it", {"~INDEX.XML", "CLPR/$C0001/C0001C01.SMI"}, 1,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/"}, {L"C0001"}},
    {"A rename target not an id", {"INDEX.XML", "CMPTR/$P0001/P0001C01.SMI"}, 2,
     {"INDEX.XML", "CLPR/", "EDTR/", "CMPTR/P0001/P0001C01.SMI"}, {L"P/../X"}},
    // A stray copy names no other contents: the clip comes back whole, the copy with it.
    {"A stray copy of the information file",
     {"INDEX.XML", "CLPR/$C0001/C0001C01.SMI", "CLPR/$C0001/Copy of C0001C01.SMI", "CLPR/$C0001/C0001V01.MXF"}, 2,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C0001/Copy of C0001C01.SMI", "CLPR/C0001/C0001V01.MXF",
      "EDTR/"},
     {L"C0001"}},
    {"A other info, index still lists the old name",
     {"INDEX.XML", "CLPR/$C0001/C0001C01.SMI", "CLPR/$C0001/C0002C01.SMI", "CLPR/$C0001/C0001V01.MXF"}, 2,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C0001/C0001V01.MXF", "EDTR/"}, {L"C0001"}},
    {"index moved aside alone goes back", {"$INDEX.XML", "INDEX.BUP", "CLPR/C0001/C0001C01.SMI"}, 2,
     {"INDEX.XML", "INDEX.BUP", "CLPR/C0001/C0001C01.SMI", "EDTR/"}},
    {"index moved aside beside its successor", {"$INDEX.XML", "INDEX.XML", "CLPR/C0001/C0001C01.SMI"}, 1,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/"}},
    // Each file holds its own name, so the new alias backup differs from its list: a torn one.
    {"torn alias backup is no backup", {"INDEX.XML", "~ALIAS.XML", "~ALIAS.BUP", "CLPR/C0001/C0001C01.SMI"}, 2,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/"}},
    {"torn alias backup never replaces the old",
     {"~INDEX.XML", "~ALIAS.XML", "ALIAS.XML", "ALIAS.BUP", "~ALIAS.BUP"}, 1,
     {"INDEX.XML", "ALIAS.XML", "ALIAS.BUP", "CLPR/", "EDTR/"}},
    // The scan after a discarded write passes over the other writing folders: each is an operation
    // of its own, for the next call.
    // A clip folder the index lacks is reported, alone or beside a repaired operation.
    {"clip the index lacks", {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C0002/C0002C01.SMI"}, 3,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C0002/C0002C01.SMI", "EDTR/"}, {L"C0001"}},
    {"clip the committed delete's index lacks",
     {"~INDEX.XML", "CLPR/$C5001/C5001C01.SMI", "CLPR/C0001/C0001C01.SMI", "CLPR/C5002/C5002C01.SMI"}, 3,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C5002/C5002C01.SMI", "EDTR/"}, {L"C0001"}},
    {"D beside another writing folder", {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/~C0002/", "CLPR/~C0003/"}, 2,
     {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/~C0003/", "EDTR/"}, {L"C0001"}},
};

// Takes the table through one repair per case, each on a volume of its own.
TEST_F(VolumeRepairTest, CasesGiveTheirStatusAndTree) {
    for (const RepairCase& c : kCases) {
        SCOPED_TRACE(c.name);
        freshVolume(discfs::makeState(1024, 40000));
        buildTree(m_root, c.before);
        listIn(ids, c);
        EXPECT_EQ(repairOnce(), c.status);
        EXPECT_EQ(readTree(m_root), c.after);
        // Ties isolation to failure in both directions: a failed repair must isolate the volume,
        // and a successful one, or one with nothing to do, must leave it usable.
        EXPECT_EQ(state().isolated, c.status == 3);
    }
}

// The counterpart of the torn backup cases in the table. A new alias list rolls forward when its
// new backup holds the same bytes, even though no old backup stands beside it.
TEST_F(VolumeRepairTest, WholeNewAliasBackupCompletesTheList) {
    makeVolume(discfs::makeState(1024, 40000));
    buildTree(m_root, {"INDEX.XML", "ALIAS.BUP", "CLPR/C0001/C0001C01.SMI"});
    // buildTree writes a file's own path into it, so planting "~ALIAS.BUP" directly would make it
    // differ from the list. Renaming keeps the content "ALIAS.BUP", and the next line writes the
    // same text into the new list.
    std::filesystem::rename(m_root / "QARIN" / "ALIAS.BUP", m_root / "QARIN" / "~ALIAS.BUP");
    std::ofstream(m_root / "QARIN" / "~ALIAS.XML") << "ALIAS.BUP";
    ids.clips = {L"C0001"};
    EXPECT_EQ(repairOnce(), 1u);
    EXPECT_EQ(volume_test::contentOf(m_root, "ALIAS.BUP"), "ALIAS.BUP");
    EXPECT_EQ(volume_test::contentOf(m_root, "ALIAS.XML"), "ALIAS.BUP");
}

// Two marks need two calls. The first call restores the deleted C0001 with status 2, the second
// completes the written C0002 with status 1, and the third finds nothing to do.
TEST_F(VolumeRepairTest, OneInterruptedOperationPerCall) {
    makeVolume(discfs::makeState(1024, 40000));
    buildTree(m_root, {"INDEX.XML", "CLPR/$C0001/C0001C01.SMI", "CLPR/~C0002/C0002C01.SMI"});
    // Both ids are listed from the start. C0001 has to be listed for its delete to be undone, and
    // C0002 would be reported as a clip the index lacks once its mark is gone.
    ids.clips = {L"C0001", L"C0002"};
    EXPECT_EQ(repairOnce(), 2u);
    EXPECT_EQ(readTree(m_root), (Tree{"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/~C0002/C0002C01.SMI", "EDTR/"}));
    EXPECT_EQ(repairOnce(), 1u);
    EXPECT_EQ(repairOnce(), 0u);
}

// Writers killed together leave a writing folder each, empty or partly written: the repair of the
// whole volume rolls every one back, and leaves the folder a live writer marks.
TEST_F(VolumeRepairTest, RepairOfTheVolumeMendsEveryInterruptedWrite) {
    // Several counts show that the repair goes on after the first mended folder. With n = 2 the
    // marked folders are ~C5001 and ~C5002, beside the finished C5000 that must survive.
    for (const int n : {2, 3, 10}) {
        for (const bool partly : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << (partly ? " partly written" : " empty"));
            freshVolume(discfs::makeState(1024, 40000));
            std::vector<std::string> before{"INDEX.XML", "CLPR/C5000/C5000C01.SMI"};
            for (int i = 1; i <= n; ++i) {
                const std::string id = "C" + std::to_string(5000 + i);
                // Neither form has an information file: one folder is empty and the other holds a
                // single file such as C5001V01.MXF. Without that file a write counts as unfinished
                // and is discarded.
                before.push_back(partly ? "CLPR/~" + id + "/" + id + "V01.MXF" : "CLPR/~" + id + "/");
            }
            buildTree(m_root, before);
            ids.clips = {L"C5000"};
            ZymaCtrlVolume v(wroot());
            ASSERT_TRUE(v.openVolumeHandle());
            EXPECT_EQ(VolumeChecker(wroot(), &ids).checkAndRepairAll(v), 2u);
            EXPECT_EQ(readTree(m_root), (Tree{"INDEX.XML", "CLPR/C5000/C5000C01.SMI", "EDTR/"}));
            EXPECT_FALSE(state().isolated);
        }
    }
    // Operations of several kinds: the status is the last one's.
    freshVolume(discfs::makeState(1024, 40000));
    // Mixes a delete to undo ($C0001), an empty write, a partly written clip, an edit list without
    // its information file and a finished clip. ~C0004 is the folder that a live writer holds.
    buildTree(m_root, {"INDEX.XML", "CLPR/$C0001/C0001C01.SMI", "CLPR/~C0002/", "CLPR/~C0003/C0003V01.MXF",
                       "CLPR/~C0004/", "EDTR/~E0001/E0001M01.XML", "CLPR/C0005/C0005C01.SMI"});
    // Named so that it stays in scope during the repair below. As an unnamed temporary it would be
    // gone before the repair ran, and ~C0004 would look like one more abandoned write.
    const discfs::WritingMark live((m_root / "QARIN/CLPR/~C0004").string());
    ids.clips = {L"C0001", L"C0005"};
    ZymaCtrlVolume v(wroot());
    ASSERT_TRUE(v.openVolumeHandle());
    // The four operations mended here all roll back, which gives 2. The mark left on ~C0004 does
    // not turn the answer into a failure, because a live writer holds it.
    EXPECT_EQ(VolumeChecker(wroot(), &ids).checkAndRepairAll(v), 2u);
    EXPECT_EQ(readTree(m_root), (Tree{"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C0005/C0005C01.SMI",
                                      "CLPR/~C0004/", "EDTR/"}));

    // However many marks, one call mends them all.
    freshVolume(discfs::makeState(1024, 40000));
    std::vector<std::string> planted{"INDEX.XML"};
    // Plants ~C1001 to ~C1300, all empty, so a limit on the number of repairs within one call
    // would leave some behind and show in the tree.
    for (int i = 1; i <= 300; ++i) planted.push_back("CLPR/~C" + std::to_string(1000 + i) + "/");
    buildTree(m_root, planted);
    ids.clips = {};
    ZymaCtrlVolume again(wroot());
    ASSERT_TRUE(again.openVolumeHandle());
    EXPECT_EQ(VolumeChecker(wroot(), &ids).checkAndRepairAll(again), 2u);
    EXPECT_EQ(readTree(m_root), (Tree{"INDEX.XML", "CLPR/", "EDTR/"}));
    // The check that only looks for trouble has to agree that no mark is left.
    EXPECT_EQ(VolumeChecker(wroot(), &ids).checkVolume(), 0u);
}

// A roll forward in one folder and a roll back in a later one: the volume's repair answers the
// roll forward, which its caller follows with the disc metadata's version update.
TEST_F(VolumeRepairTest, RepairOfTheVolumeAnswersARollForwardInAnyFolder) {
    makeVolume(discfs::makeState(1024, 40000));
    // ~C0002 has its information file and is completed, while ~E0001 lacks one and is discarded.
    // Clips are mended before edit lists here, so an answer taken from the last operation would be
    // 2 instead of the expected 1.
    buildTree(m_root, {"INDEX.XML", "CLPR/~C0002/C0002C01.SMI", "EDTR/~E0001/E0001M01.XML"});
    ids.clips = {L"C0002"};
    ZymaCtrlVolume v(wroot());
    ASSERT_TRUE(v.openVolumeHandle());
    EXPECT_EQ(VolumeChecker(wroot(), &ids).checkAndRepairAll(v), 1u);
    EXPECT_EQ(readTree(m_root), (Tree{"INDEX.XML", "CLPR/C0002/C0002C01.SMI", "EDTR/"}));
}

// A delete finishes whatever kind of entry its folder holds: a link goes, never what it names, and
// a folder at a file's name goes with what it holds.
TEST_F(VolumeRepairTest, FinishedDeleteRemovesEntriesOfEveryKind) {
    // Placed beside the volume root, because freshVolume deletes everything under the root between
    // rounds. The process id keeps test runs going on at the same time from sharing the folder.
    const std::filesystem::path outside = m_root.parent_path() / ("outside-" + std::to_string(::getpid()));
    std::filesystem::create_directories(outside / "folder");
    std::ofstream(outside / "file") << "outside";
    std::ofstream(outside / "folder" / "kept") << "outside";
    // Six kinds of entry in order: a link to nothing, a link to itself, a link to a file, a link
    // to a folder, a FIFO, and a real folder that has a link leading out inside it. An ASSERT in
    // one of these leaves the lambda only, not the test.
    const std::function<void(const std::filesystem::path&)> plants[] = {
        [&](const std::filesystem::path& at) { std::filesystem::create_symlink(outside / "nowhere", at); },
        [&](const std::filesystem::path& at) { std::filesystem::create_symlink(at.filename(), at); },
        [&](const std::filesystem::path& at) { std::filesystem::create_symlink(outside / "file", at); },
        [&](const std::filesystem::path& at) { std::filesystem::create_symlink(outside / "folder", at); },
        [&](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
        [&](const std::filesystem::path& at) {
            // The link lies one level down, so a removal that checks links only at the top level
            // would empty the outside folder.
            std::filesystem::create_directories(at / "inner");
            std::ofstream(at / "inner" / "file") << "inside";
            std::filesystem::create_symlink(outside / "folder", at / "inner" / "out");
        },
    };
    // Each of the clip's three files is replaced in turn, the information file included, since
    // that one is removed before the others and its kind must not stop the delete.
    for (const char* name : {"C0001C01.SMI", "C0001M01.XML", "C0001V01.MXF"}) {
        for (std::size_t kind = 0; kind < std::size(plants); ++kind) {
            SCOPED_TRACE(testing::Message() << name << " kind " << kind);
            freshVolume(discfs::makeState(1024, 40000));
            buildTree(m_root, {"INDEX.XML", "CLPR/$C0001/C0001C01.SMI", "CLPR/$C0001/C0001M01.XML",
                               "CLPR/$C0001/C0001V01.MXF", "CLPR/C0002/C0002C01.SMI"});
            const std::filesystem::path at = m_root / "QARIN/CLPR/$C0001" / name;
            std::filesystem::remove(at);
            plants[kind](at);
            // Leaving C0001 out of the index marks its delete as committed, so the repair finishes
            // it instead of bringing the folder back.
            ids.clips = {L"C0002"};
            EXPECT_EQ(repairOnce(), 1u);
            EXPECT_EQ(readTree(m_root), (Tree{"INDEX.XML", "CLPR/C0002/C0002C01.SMI", "EDTR/"}));
            std::ifstream kept(outside / "file");
            // Looks at the content as well as the existence, so a link that was written through or
            // truncated would show too.
            EXPECT_EQ(vdntest::restOf(kept), "outside");
            EXPECT_TRUE(std::filesystem::exists(outside / "folder" / "kept"));
        }
    }
    std::filesystem::remove_all(outside);
}

// The tree alone cannot tell which of the two E0001E01.SMI files survived, as both end under the
// same name. The content can, because each planted file holds the path it was created with.
TEST_F(VolumeRepairTest, RewriteForwardKeepsTheNewFile) {
    makeVolume(discfs::makeState(1024, 40000));
    buildTree(m_root, {"~INDEX.XML", "EDTR/$~E0001/E0001E01.SMI", "EDTR/$~E0001/~E0001E01.SMI"});
    EXPECT_EQ(repairOnce(), 1u);
    EXPECT_EQ(volume_test::contentOf(m_root, "EDTR/E0001/E0001E01.SMI"), "EDTR/$~E0001/~E0001E01.SMI");
    EXPECT_EQ(volume_test::contentOf(m_root, "INDEX.XML"), "~INDEX.XML");
}

// An interruption at any rename or delete of the repair leaves marks from which the next repair
// reaches the same tree.
TEST_F(VolumeRepairTest, InterruptedRepairIsFinishedByTheNext) {
    // Cases are picked by their position in the table, counted from 0: 12 is "B rename back" and
    // 35 is "A delete committed". Inserting a case anywhere but at the end shifts the later picks.
    // A case that expects status 3 cannot be picked, since the test requires the last status to be
    // something else.
    const RepairCase* chosen[] = {&kCases[1],  &kCases[2],  &kCases[3],  &kCases[5],  &kCases[7], &kCases[12],
                                  &kCases[14], &kCases[18], &kCases[22], &kCases[23], &kCases[27], &kCases[30],
                                  &kCases[35], &kCases[36], &kCases[37]};
    for (const RepairCase* c : chosen) {
        for (const char* op : {"rename", "remove", "rmdir"}) {
            // Moves the fault along the repair's steps. With 15 cases, three operations and six
            // positions this makes 270 rounds, each on a new volume.
            for (std::uint64_t after = 0; after < 6; ++after) {
                SCOPED_TRACE(testing::Message() << c->name << " " << op << " after " << after);
                freshVolume(discfs::makeState(1024, 40000));
                buildTree(m_root, c->before);
                listIn(ids, *c);
                addFault(op, after, discfs::kErrorAccessDenied);
                std::uint32_t status = repairOnce();
                // Repeats only while the repair reports failure, at most three more times. Each
                // call opens the volume anew and has just the tree on disk to go by, as after a
                // restart.
                for (int tries = 0; status == 3 && tries < 3; ++tries) status = repairOnce();
                // The case's own status is not required here, because a later call may find only
                // the rest of the operation. The tree must still match exactly.
                EXPECT_NE(status, 3u);
                EXPECT_EQ(readTree(m_root), c->after);
            }
        }
    }
}

TEST_F(VolumeRepairTest, FolderThatCannotBeListedIsAFailure) {
    makeVolume(discfs::makeState(1024, 40000));
    buildTree(m_root, {"INDEX.XML", "EDTR/$E0001/E0001E01.SMI"});
    // CLPR holds nothing in this tree, so a plain remove is enough to free its name for the file
    // created next.
    std::filesystem::remove(m_root / "QARIN" / "CLPR");
    std::ofstream(m_root / "QARIN" / "CLPR") << "not a folder";
    ids.clips = {};
    EXPECT_EQ(VolumeChecker(wroot(), &ids).checkVolume(), 3u);
    EXPECT_EQ(repairOnce(), 3u);
    // The marked edit list could be restored on its own, as in "B restore", but a contents folder
    // that cannot be listed must stop the repair before it changes anything there.
    EXPECT_TRUE(std::filesystem::exists(m_root / "QARIN" / "EDTR" / "$E0001" / "E0001E01.SMI"));
}

// Anything but a folder of its own where a contents folder stands cannot be listed, CMPTR as
// CLPR and EDTR: the check and the repair fail, and nothing where a link leads is touched.
TEST_F(VolumeRepairTest, AnythingButAFolderAtAContentsFolderCannotBeListed) {
    // Holds a folder that looks like an abandoned write. A repair that followed the planted link
    // to a folder would discard ~C0009, so its survival shows that the link was not followed.
    const std::filesystem::path outside = m_root.parent_path() / ("elsewhere-" + std::to_string(::getpid()));
    std::filesystem::create_directories(outside / "~C0009");
    const std::pair<const char*, std::function<void(const std::filesystem::path&)>> plants[] = {
        {"file", [](const std::filesystem::path& at) { std::ofstream(at) << "not a folder"; }},
        {"FIFO", [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
        {"link to itself", [](const std::filesystem::path& at) { std::filesystem::create_symlink(at.filename(), at); }},
        {"dangling link", [&](const std::filesystem::path& at) { std::filesystem::create_symlink(outside / "none", at); }},
        {"link to a folder", [&](const std::filesystem::path& at) { std::filesystem::create_symlink(outside, at); }},
    };
    // Tries five kinds of entry at each of the three folder names, 15 rounds in all.
    for (const char* folder : {"CLPR", "EDTR", "CMPTR"}) {
        for (const auto& [what, plant] : plants) {
            SCOPED_TRACE(std::string(folder) + ": " + what);
            freshVolume(discfs::makeState(1024, 40000));
            buildTree(m_root, {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/E0001/E0001E01.SMI"});
            std::filesystem::create_directories(m_root / "QARIN/CMPTR");
            const std::filesystem::path at = m_root / "QARIN" / folder;
            // Removes the folder with its contents, since a link or FIFO cannot be created at a
            // name that is still taken.
            std::filesystem::remove_all(at);
            plant(at);
            // The index agrees with the clip and the edit list planted above, so with EDTR or
            // CMPTR replaced there is no unlisted clip to explain the failure.
            ids = FakeIds{};
            ids.clips = {L"C0001"};
            ids.editlists = {L"E0001"};
            EXPECT_EQ(VolumeChecker(wroot(), &ids).checkVolume(), 3u);
            EXPECT_EQ(repairOnce(), 3u);
            EXPECT_TRUE(std::filesystem::is_directory(outside / "~C0009"));
        }
    }
    std::filesystem::remove_all(outside);
}

// A roll back on a volume without clips sets fsVersion to 0, except on write-once media, where the
// value must stay as it was.
TEST_F(VolumeRepairTest, VersionOneAfterRepairOfAnEmptyRewritableDisc) {
    for (const bool writeOnce : {false, true}) {
        SCOPED_TRACE(writeOnce);
        discfs::State s = discfs::makeState(1024, 40000);
        // A value other than 0, so that both a reset and an untouched version can be told apart
        // afterwards.
        s.fsVersion = 0x55;
        if (writeOnce) {
            s.mount.mediumType = 0xD2;
            s.mount.mediaStatus = 1;
            s.mount.volumeStatus = 0x80;
        }
        freshVolume(s);
        // A new index beside the current one makes the repair roll back, and CLPR gets no clip,
        // which is what makes the disc count as empty although an edit list is present.
        buildTree(m_root, {"INDEX.XML", "~INDEX.XML", "EDTR/E0001/E0001E01.SMI"});
        EXPECT_EQ(repairOnce(), 2u);
        EXPECT_EQ(state().fsVersion, writeOnce ? 0x55 : 0);
    }
}

// The check has its own meaning for the numbers: 0 clean, 1 marks found, 2 clips on disk that the
// index does not list, 3 the check could not be made. The first case lists its clips in reverse to
// show that their order does not matter.
TEST_F(VolumeRepairTest, CheckFindsMarksAndIndexMismatch) {
    const struct {
        const char* name;
        std::vector<std::string> tree;
        std::vector<std::wstring> clips;
        std::uint32_t status;
    } cases[] = {
        {"clean", {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C0002/C0002C01.SMI"}, {L"C0002", L"C0001"}, 0},
        {"clip missing in index", {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C0002/C0002C01.SMI"}, {L"C0001"}, 2},
        {"marked folder", {"INDEX.XML", "CLPR/$C0001/C0001C01.SMI"}, {}, 1},
        {"marked top file", {"INDEX.XML", "~ALIAS.XML"}, {}, 1},
        {"marked clip file", {"INDEX.XML", "CLPR/C0001/~C0001M01.XML"}, {L"C0001"}, 1},
        {"marked component", {"INDEX.XML", "CMPTR/~P0001/P0001C01.SMI"}, {}, 1},
        {"index moved aside", {"$INDEX.XML", "INDEX.BUP"}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replacing the QARIN folder is enough between these cases, because the check runs without
        // an open volume and repairs nothing.
        std::filesystem::remove_all(m_root / "QARIN");
        buildTree(m_root, c.tree);
        ids.clips = c.clips;
        EXPECT_EQ(VolumeChecker(wroot(), &ids).checkVolume(), c.status);
    }
    std::filesystem::remove_all(m_root / "QARIN");
    buildTree(m_root, {"INDEX.XML"});
    // The tree has no marks and no clips, so the unreadable index is the one reason for the 3. It
    // must not pass as an empty index, which would make this tree clean.
    ids.readable = false;
    EXPECT_EQ(VolumeChecker(wroot(), &ids).checkVolume(), 3u);
}

}  // namespace
