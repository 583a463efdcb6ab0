/*
 * Runs the volume manager against a volume whose state and QARIN tree each test lays out itself.
 * The fixture supplies index ids and document checks with preset answers, so a test chooses which
 * branch of the manager is taken and then looks at the return code, the files left on the volume
 * and the recorded volume state. Together the tests follow the status mapping of the plain check,
 * the single repair after a failed change, the one-time dirty mark, and the tree check with its
 * alias restore.
 */
#include "writer/volume/vol_manager.h"

#include <gtest/gtest.h>
#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "writer/volume/vol_contents_naming.h"
#include "writer/volume/vol_test_tree.h"
#include "writer/disc/volume_common.h"
#include "writer/volume/volume_test_support.h"
#include "testing/samples/read_whole.h"

namespace {

using volume_test::buildTree;
using volume_test::contentOf;
using volume_test::FakeIds;
using volume_test::readTree;
using Tree = std::set<std::string>;

// Index and alias checks answered by the test; an alias file holding "bad" is refused.
struct FakeDocuments : QarinDocuments {
    // Returned unchanged by the index check; 0 lets the tree check go on to the components and the
    // alias list.
    std::uint32_t indexResult = 0;
    bool hasComponents = false;
    std::vector<std::wstring> aliasFilesChecked;
    // Only this overload is overridden. The base class forwards the one with parameters here, so
    // both forms of checkQarinFile get the same answer.
    std::uint32_t loadAndCheckIndex(const std::wstring&, bool& components, std::string& text) override {
        components = hasComponents;
        text = "index checked";
        return indexResult;
    }
    // A missing file gives kErrAliasUnopenable, which checkQarinFile turns into success. The code
    // for an empty or "bad" file is none of those it lets pass, so that one leads into the alias
    // repair.
    std::uint32_t loadAndCheckAlias(const std::wstring& qarin, const std::wstring& file) override {
        aliasFilesChecked.push_back(file);
        std::ifstream in(AnnulusFileIO::nativePath(qarin + file));
        if (!in) return VolumeManagerImpl::kErrAliasUnopenable;
        const std::string text = vdntest::restOf(in);
        return text.empty() || text == "bad" ? 0x8400000Cu : 0u;
    }
};

class VolumeManagerTest : public volume_test::VolumeTest {
protected:
    // The QARIN folder must already exist, because the stream creates no folders. The temporary
    // stream closes at the end of the statement, so the text is on disk before a manager reads it.
    void writeFile(const std::string& rel, const std::string& text) { std::ofstream(m_root / "QARIN" / rel) << text; }
    FakeIds ids;
    FakeDocuments docs;
};

TEST_F(VolumeManagerTest, PathsOfTheLayout) {
    VolumeManagerImpl m(L"/v", &ids, &docs);
    EXPECT_EQ(m.qarinPath(), L"/v\\QARIN\\");
    EXPECT_EQ(m.clprPath(), L"/v\\QARIN\\CLPR\\");
    EXPECT_EQ(m.edtrPath(), L"/v\\QARIN\\EDTR\\");
    EXPECT_EQ(m.cmptrPath(), L"/v\\QARIN\\CMPTR\\");
}

// The rows differ in one thing each: names that match the index, a folder still carrying a "~"
// prefix, and a folder C0002 that the index does not list.
TEST_F(VolumeManagerTest, CheckVolumeMapsTheStatus) {
    makeVolume(discfs::makeState(1024, 40000));
    const struct {
        std::vector<std::string> tree;
        std::vector<std::wstring> clips;
        std::uint32_t rc;
    } cases[] = {
        {{"INDEX.XML", "CLPR/C0001/C0001C01.SMI"}, {L"C0001"}, 0},
        {{"INDEX.XML", "CLPR/~C0001/C0001C01.SMI"}, {L"C0001"}, VolumeManagerImpl::kErrCheck1},
        {{"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C0002/C0002C01.SMI"}, {L"C0001"}, VolumeManagerImpl::kErrCheck2},
    };
    for (const auto& c : cases) {
        // Folders of the previous row would otherwise stay beside the new ones and change the
        // status.
        std::filesystem::remove_all(m_root / "QARIN");
        buildTree(m_root, c.tree);
        ids.clips = c.clips;
        EXPECT_EQ(VolumeManagerImpl(wroot(), &ids).checkVolume(), c.rc);
    }
    // Ids that cannot be read are neither of the two named findings, so the default branch
    // answers.
    ids.readable = false;
    EXPECT_EQ(VolumeManagerImpl(wroot(), &ids).checkVolume(), VolumeManagerImpl::kErrCheckOther);
}

TEST_F(VolumeManagerTest, FailedChangeRepairsOnceAndIsolatedVolumeIsReported) {
    makeVolume(discfs::makeState(1024, 40000));
    buildTree(m_root, {"INDEX.XML", "CLPR/$C0001/C0001C01.SMI"});
    ids.clips = {L"C0001"};
    VolumeManagerImpl m(wroot(), &ids, &docs);
    // The touched flag is still unset, so the code comes back with no repair: the status keeps its
    // initial 0 and the "$" folder stays.
    EXPECT_EQ(m.finishChange(0x87000002, false), 0x87000002u);  // failed before touching
    EXPECT_EQ(m.repairStatus(), 0u);
    EXPECT_TRUE(std::filesystem::exists(m_root / "QARIN/CLPR/$C0001"));
    m.setVolumeTouched();
    // The caller gets its own failure code back although the repair ran and renamed the folder.
    // The touched flag is cleared, so a second finishChange would not repair again.
    EXPECT_EQ(m.finishChange(0x87000009, false), 0x87000009u);
    EXPECT_EQ(m.repairStatus(), 2u);
    EXPECT_FALSE(m.volumeTouched());
    EXPECT_TRUE(std::filesystem::exists(m_root / "QARIN/CLPR/C0001/C0001C01.SMI"));
    // The repair entered privileged mode through a control object local to it; nothing is held
    // once it returns.
    EXPECT_EQ(state().privilegedCount, 0u);

    // A name that leads out of its folder once read as a layout path: the repair touches nothing.
    std::filesystem::create_directories(m_root / "QARIN/CLPR/$C0002\\..\\x");
    EXPECT_EQ(m.checkAndRepairVolume(false), VolumeManagerImpl::kErrIsolated);
    EXPECT_EQ(m.repairStatus(), 3u);
    EXPECT_TRUE(state().isolated);
    // An empty root cannot be opened. The repair reports this as kErrOpenHandle, while checkVolume
    // and checkQarinFile use kErrOpenVolume.
    EXPECT_EQ(VolumeManagerImpl(L"", &ids).checkAndRepairVolume(false), VolumeManagerImpl::kErrOpenHandle);
}

TEST_F(VolumeManagerTest, DirtyMarkOnlyOnceAndOnlyOnWriteOnceMedia) {
    discfs::State s = discfs::makeState(1024, 40000);
    makeVolume(s);
    {
        ZymaCtrlVolume v(wroot());
        ASSERT_TRUE(v.openVolumeHandle());
        VolumeManagerImpl m(wroot());
        EXPECT_EQ(m.markVolumeDirty(v), 0u);
        // Media that is not write-once needs no mark, so the call succeeds without sending one.
        EXPECT_FALSE(state().dirty);
    }
    ZymaCtrlVolumeTestAccess::reset();
    // With these three mount values the control volume counts as write-once, which the mark
    // depends on.
    s.mount.mediumType = 0xD2;
    s.mount.mediaStatus = 1;
    s.mount.volumeStatus = 0x80;
    makeVolume(s);
    ZymaCtrlVolume v(wroot());
    ASSERT_TRUE(v.openVolumeHandle());
    VolumeManagerImpl m(wroot());
    m.setFlushPolicy(1);
    addFault("ZYMACTL_MARK_VOLUME_DIRTY", 0, discfs::kErrorAccessDenied);
    // A refusal returns before the pending flag is cleared, which is what lets the next call send
    // the mark.
    EXPECT_EQ(m.markVolumeDirty(v), VolumeManagerImpl::kErrDirtyRefused);
    EXPECT_EQ(m.markVolumeDirty(v), 0u);  // still pending, so sent again
    EXPECT_TRUE(state().dirty);
    EXPECT_EQ(state().dirtyPolicy, 1);
    // Resetting the recorded flag makes a further mark visible: if the third call sent one, the
    // flag would be true again.
    change([](discfs::State& st) { st.dirty = false; });
    EXPECT_EQ(m.markVolumeDirty(v), 0u);
    EXPECT_FALSE(state().dirty);  // one mark per object
}

TEST_F(VolumeManagerTest, RecordableFrameWithoutCodecIsMinusOne) {
    makeVolume(discfs::makeState(1024, 40000));
    buildTree(m_root, {"INDEX.XML"});
    // Starts at a value other than -1, so the check below proves that the status was written.
    int status = 5;
    EXPECT_EQ(VolumeManagerImpl(wroot()).getRecordableFrame(&status), 0u);
    EXPECT_EQ(status, -1);
}

TEST_F(VolumeManagerTest, TreeCheckSetsTheClipLimitAndChecksComponents) {
    discfs::State s = discfs::makeState(1024, 40000);
    makeVolume(s);
    buildTree(m_root, {"INDEX.XML"});
    std::string text;
    // The fake reports the absent alias file as unopenable, and the tree check accepts that.
    EXPECT_EQ(VolumeManagerImpl(wroot(), &ids, &docs).checkQarinFile(text), 0u);  // no ALIAS.XML
    EXPECT_EQ(text, "index checked");
    EXPECT_EQ(VolumeNaming::getClipLimit(wroot()), 300);

    // One folder under CMPTR while the index claims no components is the mismatch; once the index
    // claims some, the folder is not looked at.
    std::filesystem::create_directories(m_root / "QARIN/CMPTR/P0001");
    EXPECT_EQ(VolumeManagerImpl(wroot(), &ids, &docs).checkQarinFile(text), VolumeManagerImpl::kErrIndexMismatch);
    docs.hasComponents = true;
    EXPECT_EQ(VolumeManagerImpl(wroot(), &ids, &docs).checkQarinFile(text), 0u);
    // An index error is returned as it is, ahead of the component and alias steps.
    docs.indexResult = VolumeManagerImpl::kErrNoIndex;
    EXPECT_EQ(VolumeManagerImpl(wroot(), &ids, &docs).checkQarinFile(text), VolumeManagerImpl::kErrNoIndex);

    ZymaCtrlVolumeTestAccess::reset();
    s.mount.mediumType = 0xD2;
    s.mount.mediaStatus = 1;
    s.mount.volumeStatus = 0x80;
    makeVolume(s);
    // The index still answers kErrNoIndex here, so the result is not looked at. The clip limit is
    // set before the index is read and changes from 300 to 1200 all the same.
    VolumeManagerImpl(wroot(), &ids, &docs).checkQarinFile(text);
    EXPECT_EQ(VolumeNaming::getClipLimit(wroot()), 1200);
    EXPECT_EQ(VolumeManagerImpl(L"", &ids, &docs).checkQarinFile(text), VolumeManagerImpl::kErrOpenVolume);
}

TEST_F(VolumeManagerTest, CorruptAliasIsRestoredFromItsBackup) {
    makeVolume(discfs::makeState(1024, 40000));
    const struct {
        const char* name;
        const char* backup;  // null: none
        // The whole tree is compared, so a leftover staged "~ALIAS.XML" would fail the row as
        // well.
        Tree after;
    } cases[] = {
        {"good backup", "good", {"INDEX.XML", "ALIAS.XML", "ALIAS.BUP", "ALIAS.BAD", "CLPR/", "EDTR/"}},
        {"bad backup", "bad", {"INDEX.XML", "ALIAS.BUP", "ALIAS.BAD", "CLPR/", "EDTR/"}},
        {"no backup", nullptr, {"INDEX.XML", "ALIAS.BAD", "CLPR/", "EDTR/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_root / "QARIN");
        buildTree(m_root, {"INDEX.XML"});
        writeFile("ALIAS.XML", "bad");
        if (c.backup) writeFile("ALIAS.BUP", c.backup);
        std::string text;
        // The result is 0 in every row: a backup that is bad or absent only means that no live
        // alias list is put back.
        EXPECT_EQ(VolumeManagerImpl(wroot(), &ids, &docs).checkQarinFile(text), 0u);
        EXPECT_EQ(readTree(m_root), c.after);
        if (c.backup) {
            EXPECT_EQ(contentOf(m_root, "ALIAS.BUP"), c.backup);
        }
        if (c.after.count("ALIAS.XML")) {
            EXPECT_EQ(contentOf(m_root, "ALIAS.XML"), "good");
        }
        EXPECT_EQ(contentOf(m_root, "ALIAS.BAD"), "bad");
    }
    EXPECT_EQ(state().privilegedCount, 0u);
}

// Privileged mode is refused as write-protected before the first rename, so the check succeeds and
// the corrupt file keeps its name.
TEST_F(VolumeManagerTest, CorruptAliasOnWriteProtectedVolumeIsLeft) {
    discfs::State s = discfs::makeState(1024, 40000);
    s.mount.writeProtectReasonFlags = 4;
    makeVolume(s);
    buildTree(m_root, {"INDEX.XML"});
    writeFile("ALIAS.XML", "bad");
    std::string text;
    EXPECT_EQ(VolumeManagerImpl(wroot(), &ids, &docs).checkQarinFile(text), 0u);
    EXPECT_EQ(contentOf(m_root, "ALIAS.XML"), "bad");
}

}  // namespace
