/*
 * Runs the delete, lock and rename operations against a small volume on disk and checks what they
 * leave behind. The tests follow one pattern: call an operation through ops(), compare its result
 * code, then read the index, the alias list and the folders back from m_root. consistency()
 * cross-checks the volume after the changes, and the state() record shows the version number and
 * whether the volume was isolated. The fixture supplies clips C0001 and C5000 (alias beach),
 * component P0001 and edit list E0001 (alias cut), which uses both clips. Tests that need a fresh
 * volume midway call TearDown() and then SetUp() themselves.
 */
#include "writer/volume/vol_ops_contents.h"

#include <gtest/gtest.h>

#include "writer/volume/vol_ops_test_fixture.h"

namespace {

using namespace opstest;
using VolumeOps::VolumeContentsOps;

class ContentsOpsTest : public OpsTest {
protected:
    // Builds a new object for each call, so nothing kept inside VolumeContentsOps carries over
    // from one operation to the next; only the owner and the volume on disk do.
    VolumeContentsOps ops() { return VolumeContentsOps(*m_owner); }
    std::uint8_t fsVersion() { return state().fsVersion; }
    // Empties both tables, so the edit list loses its alias cut as well as the clips theirs. Tests
    // use this to reach content by id or file name in naming mode 2, which refuses that while an
    // alias exists.
    void dropClipAliases() {
        put(m_root / "QARIN" / "ALIAS.XML",
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<aliasList "
                        "xmlns=\"urn:schemas-lumbraMedia:aliasList:ver.1.10\" qarinIdRef=\"") +
                kDisc + "\"><clipTable/><editlistTable/></aliasList>\n");
    }
};

// E0001 uses C0001, so deleting the clip takes the edit list with it, and with the edit list go
// its alias cut and its entry in the reference list of C5000. The alias beach belongs to the
// surviving clip and must stay.
TEST_F(ContentsOpsTest, DeletingAClipRemovesItsEditListsTheirAliasesAndItsKeyFrame) {
    ASSERT_EQ(ops().deleteClipFile(L"C0001", 2), 0u);
    // Comparing with an empty vector, rather than testing empty(), makes a failure print the
    // inconsistencies found.
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    ParsedIndex after = index();
    EXPECT_EQ(after.clips, v({"C5000"}));
    EXPECT_TRUE(after.editlists.empty());
    EXPECT_TRUE(after.referers["C5000"].empty());  // E0001 also left the other clip's list
    EXPECT_EQ(after.components, v({"P0001"}));
    EXPECT_EQ(text("ALIAS.XML").find("cut"), std::string::npos);
    EXPECT_NE(text("ALIAS.XML").find("beach"), std::string::npos);
    EXPECT_EQ(text("DISCMETA.XML").find("DiscKeyFrame"), std::string::npos);
    EXPECT_FALSE(has("CLPR/C0001"));
    EXPECT_FALSE(has("EDTR/E0001"));
    EXPECT_TRUE(has("CLPR/C5000/C5000V01.MXF"));
    EXPECT_EQ(fsVersion(), 6);  // not the last-listed clip: version 1.5
}

// Mode 2 insists on the alias where one exists, so C5000 is refused and beach is accepted. C0001
// has no alias and is deleted by its id in mode 1.
TEST_F(ContentsOpsTest, DeletingByAliasOrIdFollowsTheNamingMode) {
    EXPECT_EQ(ops().deleteClipFile(L"C5000", 2), VolumeOps::kErrHasAlias);
    EXPECT_TRUE(has("CLPR/C5000"));
    // 9 is a marker: if it is still there after the operation, no version was written.
    change([](discfs::State& s) { s.fsVersion = 9; });
    ASSERT_EQ(ops().deleteClipFile(L"beach", 2), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    EXPECT_EQ(text("ALIAS.XML").find("beach"), std::string::npos);
    EXPECT_EQ(fsVersion(), 9);  // the last-listed clip: no version
    ASSERT_EQ(ops().deleteClipFile(L"C0001", 1), 0u);
    EXPECT_EQ(fsVersion(), 0);  // the only clip: version 1.0
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    EXPECT_TRUE(index().clips.empty());
}

TEST_F(ContentsOpsTest, RefusedDeletesChangeNothing) {
    const std::string before = text("INDEX.XML");
    // A folder without write permission counts as locked, which gives the first case its code.
    fs::permissions(m_root / "QARIN/CLPR/C0001", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // C0009 is a well-formed id that is not listed and nothing is an unknown alias; both report
    // missing content. Mode 1 does not take the alias beach, and the slash makes a/b an invalid
    // name with a code of its own.
    const struct {
        const wchar_t* name;
        int mode;
        std::uint32_t code;
    } cases[] = {
        {L"C0001", 2, VolumeOps::kErrLocked}, {L"C0009", 2, VolumeOps::kErrNoContent},
        {L"nothing", 2, VolumeOps::kErrNoContent}, {L"beach", 1, 0x87000001},
        {L"a/b", 2, 0x87000002},
    };
    // The index is compared after each case, so a failure points to the call that changed it.
    for (const auto& c : cases) {
        EXPECT_EQ(ops().deleteClipFile(c.name, c.mode), c.code) << std::string(c.name, c.name + wcslen(c.name));
        EXPECT_EQ(text("INDEX.XML"), before);
    }
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    // A refusal must not be treated as a failed operation that leaves the volume isolated.
    EXPECT_FALSE(state().isolated);
}

TEST_F(ContentsOpsTest, DeletingAComponentAndEditLists) {
    change([](discfs::State& s) { s.fsVersion = 9; });
    ASSERT_EQ(ops().deleteComponentFile(L"P0001", 2), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    EXPECT_TRUE(index().components.empty());
    EXPECT_EQ(fsVersion(), 9);  // components never change the version

    // The bare id is not accepted for an edit list; mode 1 expects the file name, as in E0001E01.
    EXPECT_EQ(ops().deleteEdlFile(L"E0001", 1), 0x87000001u);
    // The file name is valid here, but the edit list has the alias cut, so mode 2 demands that.
    EXPECT_EQ(ops().deleteEdlFile(L"E0001E01", 2), VolumeOps::kErrHasAlias);
    ASSERT_EQ(ops().deleteEdlFile(L"cut", 2), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    EXPECT_TRUE(index().editlists.empty());
    EXPECT_TRUE(index().referers["C0001"].empty());
    EXPECT_EQ(text("ALIAS.XML").find("cut"), std::string::npos);
}

TEST_F(ContentsOpsTest, DeletingAnEditListByItsFileName) {
    dropClipAliases();
    ASSERT_EQ(ops().deleteEdlFile(L"E0001E01", 1), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    EXPECT_FALSE(has("EDTR/E0001"));
}

// Only the index entry of the clip named is dropped. The KLV file stays in its folder, and the
// entry of the other clip is untouched.
TEST_F(ContentsOpsTest, UserMetadataLeavesTheIndexButNotTheFolder) {
    ASSERT_EQ(ops().deleteUserMetaFile(L"C0001", 2), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    EXPECT_EQ(text("INDEX.XML").find("C0001M02.KLV"), std::string::npos);
    EXPECT_NE(text("INDEX.XML").find("C5000M02.KLV"), std::string::npos);
    EXPECT_TRUE(has("CLPR/C0001/C0001M02.KLV"));
}

TEST_F(ContentsOpsTest, LockAndUnlock) {
    ASSERT_EQ(ops().lockClipFile(L"C0001", true, 2), 0u);
    EXPECT_TRUE(readOnly("CLPR/C0001"));
    EXPECT_EQ(fsVersion(), 6);
    // The lock also blocks renaming, so the clip has to be unlocked before its id can change.
    EXPECT_EQ(ops().renameClipFile(L"C0001", L"C0002", 2), VolumeOps::kErrLocked);
    ASSERT_EQ(ops().lockClipFile(L"C0001", false, 2), 0u);
    EXPECT_FALSE(readOnly("CLPR/C0001"));

    change([](discfs::State& s) { s.fsVersion = 9; });
    ASSERT_EQ(ops().lockComponentFile(L"P0001", true, 2), 0u);
    EXPECT_TRUE(readOnly("CMPTR/P0001"));
    EXPECT_EQ(fsVersion(), 9);
    // Locking follows the same alias rule as deleting: the id is refused, while beach resolves to
    // the folder of C5000.
    EXPECT_EQ(ops().lockClipFile(L"C5000", true, 2), VolumeOps::kErrHasAlias);
    EXPECT_EQ(ops().lockClipFile(L"beach", true, 2), 0u);
    EXPECT_TRUE(readOnly("CLPR/C5000"));
    EXPECT_EQ(ops().lockClipFile(L"C0004", true, 2), VolumeOps::kErrNoContent);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

// The backup follows the index, and a volume that had none gets one.
TEST_F(ContentsOpsTest, TheIndexBackupIsRewrittenWithTheIndex) {
    const std::string before = text("INDEX.BUP");
    ASSERT_EQ(ops().deleteComponentFile(L"P0001", 2), 0u);
    EXPECT_NE(text("INDEX.BUP"), before);
    EXPECT_EQ(consistency(), std::vector<std::string>{});  // INDEX.BUP equals INDEX.XML
    // With the backup gone, the next operation has to create the file rather than replace it.
    fs::remove(m_root / "QARIN" / "INDEX.BUP");
    ASSERT_EQ(ops().deleteEdlFile(L"cut", 2), 0u);
    ASSERT_TRUE(has("INDEX.BUP"));
    EXPECT_EQ(text("INDEX.BUP"), text("INDEX.XML"));
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

// Root may change any permission, so the refused attribute change comes from the fault table.
TEST_F(ContentsOpsTest, AFailedAttributeChangeIsReportedAndLocksNothing) {
    const struct {
        bool component, lock;
    } cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.component ? "component" : "clip") + (c.lock ? " lock" : " unlock"));
        const char* folder = c.component ? "CMPTR/P0001" : "CLPR/C0001";
        // An unlock case needs locked content first. This lock must succeed, so it runs before the
        // fault is added.
        if (!c.lock) {
            ASSERT_EQ(c.component ? ops().lockComponentFile(L"P0001", true, 2) : ops().lockClipFile(L"C0001", true, 2),
                      0u);
        }
        // Set after the preparing lock, so that only the failing call could replace the marker.
        change([](discfs::State& s) { s.fsVersion = 9; });
        addFault("attributes", 0, discfs::kErrorAccessDenied);
        const std::uint32_t rc =
            c.component ? ops().lockComponentFile(L"P0001", c.lock, 2) : ops().lockClipFile(L"C0001", c.lock, 2);
        EXPECT_EQ(rc, VolumeOps::kErrAttributes);
        // The folder keeps the state it had before the call: a failed lock leaves it writable
        // (lock true, expected false), a failed unlock leaves it read-only (lock false, expected
        // true).
        EXPECT_EQ(readOnly(folder), !c.lock);
        EXPECT_EQ(fsVersion(), 9);
        EXPECT_FALSE(state().isolated);
        // Faults are cleared before the unlock below and before the next case, which would
        // otherwise fail too.
        change([](discfs::State& s) { s.faults.clear(); });
        if (!c.lock) {
            ASSERT_EQ(c.component ? ops().lockComponentFile(L"P0001", false, 2)
                                  : ops().lockClipFile(L"C0001", false, 2),
                      0u);
        }
    }
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

// Every rename case on the populated volume: the result, the ids the index then lists and the
// aliases ALIAS.XML then holds.
TEST_F(ContentsOpsTest, RenameCases) {
    // A clip given an alias must carry an automatic id. C0001 therefore becomes C5001, since C5000
    // is taken, while C5000 keeps its id when it gains sea. P0001 becomes P5000, the components
    // having no such id yet. The ids are compared in index order, so a renamed clip keeps its
    // place in the list.
    const struct Case {
        const char* what;
        bool component;
        const wchar_t* from;
        const wchar_t* to;
        bool withoutClipAliases;
        std::vector<std::string> ids;
        std::vector<std::string> aliasesPresent, aliasesGone;
    } cases[] = {
        {"1 id to id", false, L"C0001", L"C0002", false, v({"C0002", "C5000"}), v({"beach"}), v({})},
        {"2 user id to alias", false, L"C0001", L"interview", false, v({"C5001", "C5000"}), v({"interview"}), v({})},
        {"3 automatic id to alias", false, L"C5000", L"sea", true, v({"C0001", "C5000"}), v({"sea"}), v({})},
        {"4 alias to id", false, L"beach", L"C0003", false, v({"C0001", "C0003"}), v({}), v({"beach"})},
        {"5 alias to alias", false, L"beach", L"sea", false, v({"C0001", "C5000"}), v({"sea"}), v({"beach"})},
        {"2 component", true, L"P0001", L"sub", false, v({"P5000"}), v({"sub"}), v({})},
        {"1 component", true, L"P0001", L"P0002", false, v({"P0002"}), v({}), v({})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a rebuilt volume. Tearing down first keeps the calls paired with
        // the SetUp() and TearDown() that the test framework makes around the test.
        TearDown();
        SetUp();
        if (c.withoutClipAliases) dropClipAliases();
        const std::uint32_t rc = c.component ? ops().renameComponentFile(c.from, c.to, 2)
                                             : ops().renameClipFile(c.from, c.to, 2);
        ASSERT_EQ(rc, 0u);
        EXPECT_EQ(consistency(), std::vector<std::string>{});
        ParsedIndex after = index();
        EXPECT_EQ(c.component ? after.components : after.clips, c.ids);
        // The quotes make the search match a whole attribute value, not part of a longer word.
        for (const auto& a : c.aliasesPresent) EXPECT_NE(text("ALIAS.XML").find("\"" + a + "\""), std::string::npos) << a;
        for (const auto& a : c.aliasesGone) EXPECT_EQ(text("ALIAS.XML").find("\"" + a + "\""), std::string::npos) << a;
        EXPECT_EQ(essence(m_root).size(), 5u);  // no essence file lost
    }
}

TEST_F(ContentsOpsTest, RenamingAClipRewritesEveryDocumentThatNamesIt) {
    ASSERT_EQ(ops().renameClipFile(L"C0001", L"C0002", 2), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    for (const char* f : {"C0002C01.SMI", "C0002M01.XML", "C0002V01.MXF", "C0002A01.MXF", "C0002R01.BIM"})
        EXPECT_TRUE(has(std::string("CLPR/C0002/") + f)) << f;
    // The essence still holds its old text, which shows that the file was renamed and its content
    // left alone, unlike the SMI file, whose references are rewritten.
    EXPECT_EQ(text("CLPR/C0002/C0002V01.MXF"), "video of C0001");
    EXPECT_NE(text("CLPR/C0002/C0002C01.SMI").find("C0002R01.BIM"), std::string::npos);
    const std::string idx = text("INDEX.XML");
    EXPECT_EQ(idx.find("C0001"), std::string::npos);
    EXPECT_NE(idx.find("C0002V01.MXF"), std::string::npos);
    EXPECT_NE(text("DISCMETA.XML").find("clipId=\"C0002\""), std::string::npos);
    // The reference list moves with the clip: E0001 is now listed under the new id.
    EXPECT_EQ(index().referers["C0002"], std::set<std::string>{"E0001"});
    EXPECT_EQ(fsVersion(), 6);
}

TEST_F(ContentsOpsTest, RefusedRenames) {
    const std::string before = text("INDEX.XML") + text("ALIAS.XML");
    // C5001 is free yet refused, and C5000 gets the same code rather than the in-use one: a caller
    // may not pick an id of the automatic kind. beach and C0001 are refused as targets because
    // other content holds them.
    const struct {
        const wchar_t* from;
        const wchar_t* to;
        int mode;
        std::uint32_t code;
    } cases[] = {
        {L"C0001", L"C5001", 2, 0x87000001}, {L"C0001", L"beach", 2, VolumeOps::kErrInUse},
        {L"C0001", L"C5000", 2, 0x87000001}, {L"beach", L"C0001", 2, VolumeOps::kErrInUse},
        {L"C5000", L"C0004", 2, VolumeOps::kErrHasAlias}, {L"C0009", L"C0004", 2, VolumeOps::kErrNoContent},
        {L"gone", L"sea", 2, VolumeOps::kErrNoContent},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ops().renameClipFile(c.from, c.to, c.mode), c.code) << std::string(c.from, c.from + wcslen(c.from));
    // The same pair of names gives a different code in each mode while the alias cut exists.
    EXPECT_EQ(ops().renameEdlFile(L"E0001E01", L"E0002E01", 1), 0x87000001u);
    EXPECT_EQ(ops().renameEdlFile(L"E0001E01", L"E0002E01", 2), VolumeOps::kErrHasAlias);
    EXPECT_EQ(text("INDEX.XML") + text("ALIAS.XML"), before);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

TEST_F(ContentsOpsTest, RenamingEditLists) {
    ASSERT_EQ(ops().renameEdlFile(L"cut", L"final", 2), 0u);
    EXPECT_NE(text("ALIAS.XML").find("final"), std::string::npos);
    EXPECT_EQ(consistency(), std::vector<std::string>{});

    TearDown();
    SetUp();
    // Without this, mode 2 would refuse E0001E01 because of its alias.
    dropClipAliases();
    ASSERT_EQ(ops().renameEdlFile(L"E0001E01", L"E0007E01", 2), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    EXPECT_EQ(index().editlists, v({"E0007"}));
    // The clip's reference list must swap E0001 for E0007, not gain a second entry.
    EXPECT_EQ(index().referers["C0001"], std::set<std::string>{"E0007"});
    EXPECT_TRUE(has("EDTR/E0007/E0007E01.SMI"));
    EXPECT_TRUE(has("EDTR/E0007/E0007M01.XML"));
}

// An alias renamed to a file name drops the alias; a new id also moves the edit list.
TEST_F(ContentsOpsTest, RenamingAnEditListAliasToAFileName) {
    const std::string before = text("INDEX.XML") + text("ALIAS.XML");
    EXPECT_EQ(ops().renameEdlFile(L"gone", L"E0001E01", 2), VolumeOps::kErrNoContent);
    // An empty folder that the index does not list is enough to make the id count as in use.
    fs::create_directories(m_root / "QARIN/EDTR/E0004");
    EXPECT_EQ(ops().renameEdlFile(L"cut", L"E0004E01", 2), VolumeOps::kErrInUse);
    // Removes only an empty directory and throws otherwise, so it also shows that the refused
    // rename put nothing there.
    fs::remove(m_root / "QARIN/EDTR/E0004");
    EXPECT_EQ(text("INDEX.XML") + text("ALIAS.XML"), before);

    ASSERT_EQ(ops().renameEdlFile(L"cut", L"E0001E01", 2), 0u);  // same id: the alias only
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    EXPECT_EQ(text("ALIAS.XML").find("cut"), std::string::npos);
    EXPECT_EQ(index().editlists, v({"E0001"}));

    TearDown();
    SetUp();
    // A different id does both jobs at once: the alias goes, and the folder, its files, the index
    // entry and the clips' reference lists change to E0005.
    ASSERT_EQ(ops().renameEdlFile(L"cut", L"E0005E01", 2), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    EXPECT_EQ(text("ALIAS.XML").find("cut"), std::string::npos);
    EXPECT_EQ(index().editlists, v({"E0005"}));
    EXPECT_EQ(index().referers["C5000"], std::set<std::string>{"E0005"});
    EXPECT_EQ(text("EDTR/E0005/E0005M01.XML"), nrtMeta(3, 50));
    EXPECT_FALSE(has("EDTR/E0001"));
}

}  // namespace
