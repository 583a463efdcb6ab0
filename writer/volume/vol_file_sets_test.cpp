#include "volume/vol_file_sets.h"

#include <gtest/gtest.h>
#include "volume/vol_manager.h"
#include "volume/vol_test_tree.h"
#include "volume/volume_test_support.h"

namespace {

using volume_test::buildTree;
using volume_test::readTree;
using Tree = std::set<std::string>;

class FileSetsTest : public volume_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        makeVolume(discfs::makeState(1024, 40000));
        buildTree(m_root, {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C0001/C0001M01.XML"});
    }
    std::wstring clpr() const { return wroot() + L"\\QARIN\\CLPR\\"; }
    std::uint32_t repair() {
        ZymaCtrlVolume v(wroot());
        EXPECT_TRUE(v.openVolumeHandle());
        return VolumeChecker(wroot(), &ids).checkAndRepair(v);
    }
    volume_test::FakeIds ids;
};

TEST_F(FileSetsTest, MarkedFoldersAndTheirFinish) {
    VolumeManagerImpl owner(wroot());
    ContentsTarget target{clpr(), L"C0001", L"C0001", nullptr};
    ContentsRenamer renamer(owner, target);
    EXPECT_EQ(renamer.markFolder(ContentsRenamer::kDeleting, L"C0009"), ContentsRenamer::kErrMarkFailed);
    EXPECT_FALSE(owner.volumeTouched());

    ASSERT_EQ(renamer.markFolder(ContentsRenamer::kDeleting, L"C0001"), 0u);
    EXPECT_TRUE(owner.volumeTouched());
    EXPECT_EQ(target.folderName, L"$C0001");
    ASSERT_TRUE(renamer.restoreFolderName());
    ASSERT_EQ(renamer.markFolder(ContentsRenamer::kDeleting, L"C0001"), 0u);
    ASSERT_TRUE(renamer.removeMarkedFolder());
    EXPECT_EQ(readTree(m_root), (Tree{"INDEX.XML", "CLPR/", "EDTR/"}));

    ContentsTarget edl{wroot() + L"\\QARIN\\EDTR\\", L"E0001", L"", nullptr};
    ContentsRenamer writer(owner, edl);
    ASSERT_EQ(writer.markFolder(ContentsRenamer::kWriting, L""), 0u);
    ASSERT_EQ(writer.markFolder(ContentsRenamer::kWriting, L""), 0u);  // already there
    EXPECT_EQ(readTree(m_root), (Tree{"INDEX.XML", "CLPR/", "EDTR/~E0001/"}));
}

TEST_F(FileSetsTest, RenameFinishesOrIsFinishedByTheRepair) {
    for (std::uint64_t failAfter : {0, 1, 2, 99}) {
        SCOPED_TRACE(failAfter);
        std::filesystem::remove_all(m_root / "QARIN");
        buildTree(m_root, {"INDEX.XML", "CLPR/C0001/C0001C01.SMI", "CLPR/C0001/C0001M01.XML"});
        VolumeManagerImpl owner(wroot());
        ContentsTarget target{clpr(), L"C0001", L"C0001", nullptr};
        ContentsRenamer renamer(owner, target);
        ASSERT_EQ(renamer.markFolder(ContentsRenamer::kDeleting, L"C0001"), 0u);
        change([](discfs::State& s) { s.faults.clear(); });
        addFault("rename", failAfter, discfs::kErrorAccessDenied);
        const bool finished = renamer.finishRename(clpr(), L"C0001", L"C0002");
        EXPECT_EQ(finished, failAfter >= 3);
        // Before the first file moved the folder is restored; after it the rename is finished.
        const std::string id = failAfter == 0 ? "C0001" : "C0002";
        if (!finished) {
            EXPECT_EQ(repair(), failAfter == 0 ? 2u : 1u);
        }
        EXPECT_EQ(readTree(m_root),
                  (Tree{"INDEX.XML", "CLPR/" + id + "/" + id + "C01.SMI", "CLPR/" + id + "/" + id + "M01.XML", "EDTR/"}));
    }
}

}  // namespace
