/*
 * Exercises the folder marks and the file set against a small volume tree that each test builds
 * anew. The first fixture drives ContentsRenamer, breaks a rename at chosen points and lets
 * VolumeChecker resolve what is left. The second opens ContentsFileSet with noting or real writers
 * and checks their order, refusals, ownership of the current provider and what a commit leaves on
 * disc. Results are read back as a whole tree, so a stray or missing file fails a test too.
 */
#include "writer/volume/vol_file_sets.h"

#include <gtest/gtest.h>
#include "testing/writeraccess/nrt_provider_access.h"
#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "writer/metafiles/mf_pict_pointer_writer.h"
#include "writer/volume/vol_manager.h"
#include "writer/volume/vol_test_tree.h"
#include "writer/volume/volume_test_support.h"

namespace {

using NorlWriter::NRTMetaStreamWriter;
using volume_test::buildTree;
using volume_test::readTree;
using Tree = std::set<std::string>;

// Fixture for the renamer tests, with one clip folder, C0001, and the ids that the repair is told
// are in use.
class FileSetsTest : public volume_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        makeVolume(discfs::makeState(1024, 40000));
        buildTree(m_root, {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C0001/C0001M01.XML"});
    }
    std::wstring clpr() const { return wroot() + L"\\QARIN\\CLPR\\"; }
    // Runs the check on a fresh volume object with its own handle, so it depends on what is on
    // disc and in ids, not on the state of the renamer under test.
    std::uint32_t repair() {
        ZymaCtrlVolume v(wroot());
        EXPECT_TRUE(v.openVolumeHandle());
        return VolumeChecker(wroot(), &ids).checkAndRepair(v);
    }
    volume_test::FakeIds ids;
};

// Takes one folder through mark, restore, mark again and removal, then creates a writing folder
// where none was.
TEST_F(FileSetsTest, MarkedFoldersAndTheirFinish) {
    VolumeManagerImpl owner(wroot());
    ContentsTarget target{clpr(), L"C0001", L"C0001", nullptr};
    ContentsRenamer renamer(owner, target);
    // No folder C0009 exists, so the rename fails, and a failed mark must not report the volume as
    // touched.
    EXPECT_EQ(renamer.markFolder(ContentsRenamer::kDeleting, L"C0009"), ContentsRenamer::kErrMarkFailed);
    EXPECT_FALSE(owner.volumeTouched());

    ASSERT_EQ(renamer.markFolder(ContentsRenamer::kDeleting, L"C0001"), 0u);
    EXPECT_TRUE(owner.volumeTouched());
    EXPECT_EQ(target.folderName, L"$C0001");
    ASSERT_TRUE(renamer.restoreFolderName());
    // Marking again works because kDeleting takes the source folder from the name argument, not
    // from folderName, which still says $C0001.
    ASSERT_EQ(renamer.markFolder(ContentsRenamer::kDeleting, L"C0001"), 0u);
    ASSERT_TRUE(renamer.removeMarkedFolder());
    EXPECT_EQ(readTree(m_root), (Tree{"INDEX.XML", "CLPR/", "EDTR/"}));

    // folderName starts empty because kWriting creates the folder and has no source to rename.
    ContentsTarget edl{wroot() + L"\\QARIN\\EDTR\\", L"E0001", L"", nullptr};
    ContentsRenamer writer(owner, edl);
    ASSERT_EQ(writer.markFolder(ContentsRenamer::kWriting, L""), 0u);
    ASSERT_EQ(writer.markFolder(ContentsRenamer::kWriting, L""), 0u);  // already there
    EXPECT_EQ(readTree(m_root), (Tree{"INDEX.XML", "CLPR/", "EDTR/~E0001/"}));
}

// The information file moves first whatever order the file system lists the folder in: the
// repair finishes a rename once that file has its new name, and undoes one that has not.
TEST_F(FileSetsTest, RenameFinishesOrIsFinishedByTheRepair) {
    // The SMI file stands third, so the check below that it moved first cannot pass by following
    // this order.
    const std::vector<std::string> suffixes = {"M01.XML", "R01.BIM", "C01.SMI", "S01.MXF"};
    const auto tree = [&](const std::string& id) {
        Tree t{"INDEX.XML", "EDTR/"};
        for (const auto& s : suffixes) t.insert("CLPR/" + id + "/" + id + s);
        return t;
    };
    // A full finish needs five renames, four files and then the folder. The value is how many
    // succeed before one fails: 0 stops the first file, 4 stops the folder itself, and 99 is never
    // reached.
    for (std::uint64_t failAfter : {0, 1, 2, 3, 4, 99}) {
        SCOPED_TRACE(failAfter);
        std::filesystem::remove_all(m_root / "QARIN");
        std::vector<std::string> files = {"INDEX.XML"};
        for (const auto& s : suffixes) files.push_back("CLPR/C0001/C0001" + s);
        buildTree(m_root, files);
        ids.clips = {L"C0001"};  // nothing was committed
        VolumeManagerImpl owner(wroot());
        ContentsTarget target{clpr(), L"C0001", L"C0001", nullptr};
        ContentsRenamer renamer(owner, target);
        // Marked before the fault is set, so this rename is not counted among the five.
        ASSERT_EQ(renamer.markFolder(ContentsRenamer::kDeleting, L"C0001"), 0u);
        change([](discfs::State& s) { s.faults.clear(); });
        addFault("rename", failAfter, discfs::kErrorAccessDenied);
        const bool finished = renamer.finishRename(clpr(), L"C0001", L"C0002");
        // Four suffixes make 4 the last value that still fails, at the folder rename; only 99
        // finishes.
        EXPECT_EQ(finished, failAfter > suffixes.size());
        // After exactly one rename the SMI file must be the one with the new id, since its name
        // decides which way the repair goes.
        if (failAfter == 1) {
            EXPECT_TRUE(std::filesystem::exists(m_root / "QARIN/CLPR/$C0001/C0002C01.SMI"));
        }
        // Before the first file moved the folder is restored; after it the rename is finished.
        const std::string id = failAfter == 0 ? "C0001" : "C0002";
        if (!finished) {
            ids.clips = {std::wstring(id.begin(), id.end())};  // the index beside the folder the repair leaves
            // The two outcomes have different answers: 2 when the folder went back to C0001, 1
            // when the rename was completed to C0002.
            EXPECT_EQ(repair(), failAfter == 0 ? 2u : 1u);
        }
        EXPECT_EQ(readTree(m_root), tree(id));
    }
}

// A writer that only notes when it is created and can refuse its registration.
class NotingWriter : public NRTMetaStreamWriter {
public:
    // Keeps a reference to the caller's list, so the list must outlive the writer; the tests
    // declare it before the set.
    NotingWriter(std::int32_t kind, std::vector<std::int32_t>& created, std::uint32_t refuse)
        : NRTMetaStreamWriter(kind, nullptr), m_created(created), m_refuse(refuse) {}
    std::uint32_t create(NorlWriter::NRTMetaFileProvider*) override {
        // Noted before the answer is given, so a refused writer appears in the list as well.
        m_created.push_back(kind());
        return m_refuse;
    }

private:
    std::vector<std::int32_t>& m_created;
    std::uint32_t m_refuse;
};

// Fixture for the file set tests. The current provider is shared between sets, and one left
// standing would make the next open fail, so it is reset before and after each test.
class FileSetTest : public volume_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        NorlWriter::NRTMetaFileProviderTestAccess::reset();
        makeVolume(discfs::makeState(1024, 40000));
        buildTree(m_root, {"INDEX.XML", "CLPR/C0001/C0001C01.SMI"});
    }
    void TearDown() override {
        NorlWriter::NRTMetaFileProviderTestAccess::reset();
        VolumeTest::TearDown();
    }
    // Builds a maker whose writers carry the real kinds but never register with the provider, so
    // any combination of flags can be opened. A refusedKind of 0 refuses none, as 0 is not a
    // writer's kind.
    ContentsFileSet::WriterMaker noting(std::vector<std::int32_t>& created, std::int32_t refusedKind = 0) {
        return [&created, refusedKind](std::uint32_t flag) -> std::shared_ptr<NRTMetaStreamWriter> {
            const std::int32_t kind = ContentsFileSet::writerKindOf(flag);
            return std::make_shared<NotingWriter>(kind, created, kind == refusedKind ? 0x84000001u : 0u);
        };
    }
};

TEST_F(FileSetTest, WritersOpenInFlagOrder) {
    using namespace NorlWriter;
    // Each mask is the sum of its flag bits: 0x185 is 0x100 + 0x080 + 0x004 + 0x001. The 0x187 and
    // 0x088 rows show that the sequence is not numeric, and 0x3FF asks for all nine writers.
    const struct {
        std::uint32_t flags;
        std::vector<std::int32_t> order;
    } cases[] = {
        {0x105, {kIndexWriter, kAliasWriter, kDiscInfoWriter}},
        {0x185, {kIndexWriter, kAliasWriter, kDiscMetaWriter, kDiscInfoWriter}},
        {0x187, {kIndexWriter, kAliasWriter, kClipInfoWriter, kDiscMetaWriter, kDiscInfoWriter}},
        {0x088, {kDiscMetaWriter, kClipNrtMetaWriter}},
        {0x165, {kIndexWriter, kAliasWriter, kEditlistWriter, kEditlistNrtMetaWriter, kDiscInfoWriter}},
        {0x3FF,
         {kIndexWriter, kAliasWriter, kClipInfoWriter, kEditlistWriter, kEditlistNrtMetaWriter, kDiscMetaWriter,
          kClipNrtMetaWriter, kDiscInfoWriter, kGeneralMetaWriter}},
        {0x410, {}},  // bits that name no writer
    };
    VolumeManagerImpl owner(wroot());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        std::vector<std::int32_t> created;
        // A new set for each row: its destructor gives up the provider, without which the next row
        // could not open.
        ContentsFileSet set(owner, noting(created));
        ASSERT_EQ(set.openClip(wroot(), L"C0001", 2, c.flags, L""), 0u);
        EXPECT_EQ(created, c.order);
        EXPECT_EQ(set.writers().size(), c.order.size());
    }
}

// First a noting writer refuses on demand, then the provider itself refuses a real one.
TEST_F(FileSetTest, RefusedWriterEndsTheOpenAndKeepsTheEarlierOnes) {
    VolumeManagerImpl owner(wroot());
    std::vector<std::int32_t> created;
    {
        ContentsFileSet set(owner, noting(created, NorlWriter::kAliasWriter));
        // 0x105 asks for kIndex, kAlias and kDiscInfo. The refusal of the second ends the loop, so
        // kDiscInfo is never made and kIndex stays open.
        EXPECT_EQ(set.openComponent(wroot(), L"P0001", 15, 0x105, L""), 0x84000001u);
        EXPECT_NE(set.writer(ContentsFileSet::kIndex), nullptr);
        EXPECT_EQ(set.writer(ContentsFileSet::kAlias), nullptr);
        EXPECT_EQ(set.writer(ContentsFileSet::kDiscInfo), nullptr);
    }
    // The real writers register through the provider, which refuses a kind the operation may not use.
    ContentsFileSet set(owner);
    // 0x003 asks for kIndex and kClipInfo. Kind 4 may use the first but not the second, and the
    // provider's last error names the writer it refused.
    EXPECT_EQ(set.openEditlist(wroot(), L"E0001E01.SMI", 4, 0x003, L""), NorlWriter::kErrKindNotAllowed);
    EXPECT_NE(set.writer(ContentsFileSet::kIndex), nullptr);
    NorlWriter::LastErrorRecord last;
    set.provider()->getLastError(last);
    EXPECT_EQ(last.writerKind, static_cast<std::uint32_t>(NorlWriter::kClipInfoWriter));
    EXPECT_EQ(last.errorCode, NorlWriter::kErrKindNotAllowed);
}

TEST_F(FileSetTest, OneSetAtATimeAndTheContentItOpens) {
    VolumeManagerImpl owner(wroot());
    ContentsFileSet first(owner);
    // The new id C0002 must not affect the folder path checked below, which still names C0001, the
    // folder as it stands on disc.
    ASSERT_EQ(first.openClip(wroot(), L"C0001", 2, 0x187, L"C0002"), 0u);
    const NorlWriter::NRTMetaFileProvider* provider = first.provider();
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->targetFolderPath(), L"\\QARIN\\CLPR\\C0001");
    EXPECT_EQ(provider->basePath(), L"\\QARIN\\CLPR\\");
    EXPECT_EQ(provider->contentsKind(), 2);
    // 0x187 has five bits set, and each real writer has registered with the provider.
    EXPECT_EQ(provider->writers().size(), 5u);
    {
        ContentsFileSet second(owner);
        // Only one provider can be current, so this open fails. Its set holds no provider, and its
        // destructor must leave the first one standing.
        EXPECT_EQ(second.openClip(wroot(), L"C0001", 1, 0x185, L""), ContentsFileSet::kErrNoProvider);
    }
    EXPECT_EQ(NorlWriter::currentNRTMetaFileProvider(), provider);  // the refused set left it alone
    first.close();
    EXPECT_EQ(NorlWriter::currentNRTMetaFileProvider(), nullptr);

    // Flags of 0 open no writers but still make a provider, so the loops check the modes alone,
    // again with a new set for each row.
    const struct {
        int kind;
        int writeMode, fileType;
    } clips[] = {{1, 2, 2}, {3, 3, 3}, {2, 1, 2}}, edls[] = {{5, 2, 4}, {6, 1, 4}, {7, 3, 4}, {8, 3, 5}, {4, 3, 4}};
    for (const auto& c : clips) {
        ContentsFileSet set(owner);
        ASSERT_EQ(set.openClip(wroot(), L"C0001", c.kind, 0, L""), 0u);
        EXPECT_EQ(set.content()->writeMode, c.writeMode) << c.kind;
        EXPECT_EQ(set.content()->fileType, c.fileType) << c.kind;
    }
    for (const auto& c : edls) {
        ContentsFileSet set(owner);
        ASSERT_EQ(set.openEditlist(wroot(), L"E0001E01.SMI", c.kind, 0, L""), 0u);
        EXPECT_EQ(set.content()->targetId, L"E0001");
        EXPECT_EQ(set.content()->writeMode, c.writeMode) << c.kind;
        EXPECT_EQ(set.content()->fileType, c.fileType) << c.kind;
    }
    ContentsFileSet bad(owner);
    // The name is refused before a provider is made, so none may be current afterwards.
    EXPECT_EQ(bad.openEditlist(wroot(), L"X0001E01.SMI", 5, 0x105, L""), ContentsFileSet::kErrBadEditlistName);
    EXPECT_EQ(NorlWriter::currentNRTMetaFileProvider(), nullptr);
}

TEST_F(FileSetTest, CommitTouchesTheVolumeAndFlushes) {
    VolumeManagerImpl owner(wroot());
    ContentsFileSet set(owner);
    ASSERT_EQ(set.openClip(wroot(), L"C0001", 1, 0x185, L""), 0u);
    // A writer kind that this library does not fill never claims to have stored a document.
    EXPECT_EQ(set.writer(ContentsFileSet::kDiscMeta)->store(), NorlWriter::kErrNoDocument);
    // Opening and a failed store leave the volume alone; the touched flag is set by commit.
    EXPECT_FALSE(owner.volumeTouched());
    EXPECT_EQ(set.commit(), 0u);
    EXPECT_TRUE(owner.volumeTouched());
    // No document was stored, so the commit succeeds and the tree is as it was.
    EXPECT_EQ(readTree(m_root), (Tree{"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "EDTR/"}));
}

// The writer stores its document while the folder is still C0001, and the folder is marked only
// afterwards.
TEST_F(FileSetTest, CommitWritesIntoTheMarkedFolder) {
    VolumeManagerImpl owner(wroot());
    ContentsFileSet set(owner);
    ASSERT_EQ(set.openUserMeta(wroot(), L"C0001", 12, ContentsFileSet::kGeneralMeta, L""), 0u);
    auto* meta = set.writerAs<NorlWriter::GeneralMetaStreamWriter>(ContentsFileSet::kGeneralMeta);
    ASSERT_NE(meta, nullptr);
    std::uint8_t klv[] = {6, 14, 43, 52, 1};
    ASSERT_EQ(meta->setData({klv, sizeof klv}), 0u);
    ASSERT_EQ(meta->store(), 0u);
    // Works on the set's own content, not a copy, so the commit sees the folder name that the mark
    // changes.
    ContentsRenamer renamer(owner, *set.content());
    ASSERT_EQ(renamer.markFolder(ContentsRenamer::kAddingUserMeta, L"C0001"), 0u);
    ASSERT_EQ(set.commit(), 0u);
    // The new file lies in the marked folder, beside the clip file that moved with it, and its
    // name starts with C0001 without the mark.
    EXPECT_EQ(readTree(m_root), (Tree{"INDEX.XML", "CLPR/~1C0001/C0001C01.SMI", "CLPR/~1C0001/C0001M02.KLV", "EDTR/"}));
    EXPECT_EQ(volume_test::contentOf(m_root, "CLPR/~1C0001/C0001M02.KLV"), std::string(klv, klv + sizeof klv));
}

// A commit whose dirty mark is refused must stop before writing, and the same set must be able to
// commit later.
TEST_F(FileSetTest, CommitStopsWhenTheDirtyMarkIsRefused) {
    discfs::State s = discfs::makeState(1024, 40000);
    s.mount.mediumType = 0xD2;
    s.mount.mediaStatus = 1;
    s.mount.volumeStatus = 0x80;
    ZymaCtrlVolumeTestAccess::reset();
    makeVolume(s);
    VolumeManagerImpl owner(wroot());
    ContentsFileSet set(owner);
    ASSERT_EQ(set.openClip(wroot(), L"C0001", 1, 0x185, L""), 0u);
    // Opens the handle of the volume object that the content owns, as that is the one commit marks
    // dirty.
    ASSERT_TRUE(set.content()->volume->openVolumeHandle());
    // Lets no call through before failing, so the first commit meets the refusal.
    addFault("ZYMACTL_MARK_VOLUME_DIRTY", 0, discfs::kErrorAccessDenied);
    EXPECT_EQ(set.commit(), VolumeManagerImpl::kErrDirtyRefused);
    EXPECT_TRUE(owner.volumeTouched());  // set before the mark, so a failure is repaired
    // The first attempt ended before the flush, so the writers and the provider are still in
    // place; this time the mark is accepted and the volume ends up dirty.
    EXPECT_EQ(set.commit(), 0u);
    EXPECT_TRUE(state().dirty);
}

}  // namespace
