#include "writer/volume/vol_ops_commit.h"

#include <gtest/gtest.h>

#include "writer/volume/vol_ops_test_fixture.h"
#include "writer/volume/vol_refcheck.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace {

using namespace opstest;
using VolumeOps::VolumeCommitOps;

class CommitOpsTest : public OpsTest {
protected:
    VolumeCommitOps ops() { return VolumeCommitOps(*m_owner); }
};

TEST_F(CommitOpsTest, ClipMetadataIsCommittedOnlyWhenItMatchesTheIndex) {
    std::string text = nrtMeta(1, 100);
    text.replace(text.find("2026-01-01"), 10, "2027-02-02");
    ASSERT_EQ(ops().closeClipNRTMetaFile({L"C0001"}, text), 0u);
    EXPECT_NE(this->text("CLPR/C0001/C0001M01.XML").find("2027-02-02"), std::string::npos);
    EXPECT_EQ(consistency(), std::vector<std::string>{});

    const std::string before = this->text("CLPR/C0001/C0001M01.XML");
    const struct {
        std::string text;
        std::uint32_t code;
    } refused[] = {
        {nrtMeta(1, 101), VolumeOps::kErrRefDuration},
        {nrtMeta(2, 100), VolumeOps::kErrRefUmid},
        {"<NonRealTimeMeta", 0x84000003},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(ops().closeClipNRTMetaFile({L"C0001"}, r.text), r.code);
        EXPECT_EQ(this->text("CLPR/C0001/C0001M01.XML"), before);
        EXPECT_EQ(m_owner->repairStatus(), 0u);  // nothing was touched, so nothing was repaired
    }
    EXPECT_EQ(ops().closeClipNRTMetaFile({L"C0009"}, nrtMeta(1, 100)), VolumeOps::kErrRefClipMissing);
    // An empty text commits the document as it is, after the same check.
    EXPECT_EQ(ops().closeClipNRTMetaFile({L"C0001"}, ""), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

TEST_F(CommitOpsTest, EditListAliasAndDiscMetadata) {
    EXPECT_EQ(ops().closeEdlNRTMetaFile({L"E0001"}, nrtMeta(3, 50)), 0u);
    EXPECT_EQ(ops().closeEdlNRTMetaFile({L"E0001"}, nrtMeta(3, 49)), VolumeOps::kErrRefDuration);

    std::string alias = text("ALIAS.XML");
    alias.replace(alias.find("</aliasList>"), 12,
                  "<componentTable><alias componentId=\"P0001\" umid=\"" + umid44(4) +
                      "\" value=\"sub\"/></componentTable></aliasList>");
    ASSERT_EQ(ops().closeAliasFile({L""}, alias), 0u);
    EXPECT_NE(text("ALIAS.XML").find("\"sub\""), std::string::npos);
    EXPECT_EQ(text("ALIAS.BUP"), text("ALIAS.XML"));
    EXPECT_EQ(consistency(), std::vector<std::string>{});

    EXPECT_EQ(ops().closeDiscMetaFile({L""}, discMeta("C5000", "FEDCBA9876543210FEDCBA9876543210")),
              VolumeOps::kErrRefQarinId);
    ASSERT_EQ(ops().closeDiscMetaFile({L""}, discMeta("C5000")), 0u);
    EXPECT_NE(text("DISCMETA.XML").find("clipId=\"C5000\""), std::string::npos);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

TEST_F(CommitOpsTest, VolumeLabel) {
    ASSERT_EQ(ops().setVolumeLabel(L"Disc A"), 0u);
    EXPECT_NE(text("DISCMETA.XML").find("UserDiscId value=\"Disc A\""), std::string::npos);
    ASSERT_EQ(ops().setVolumeLabel(std::wstring(127, L'u')), 0u);
    EXPECT_EQ(ops().setVolumeLabel(std::wstring(128, L'u')), 0x8400000Bu);
    EXPECT_EQ(ops().setVolumeLabel(std::wstring(64, L'\u00e9')), 0x8400000Bu);  // 128 UTF-8 bytes
    EXPECT_EQ(ops().setVolumeLabel(std::wstring(1, static_cast<wchar_t>(0xD800))), 0x8400000Bu);
    EXPECT_NE(text("DISCMETA.XML").find(std::string(127, 'u')), std::string::npos);
    ASSERT_EQ(ops().setVolumeLabel(L""), 0u);
    EXPECT_EQ(text("DISCMETA.XML").find("UserDiscId"), std::string::npos);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

TEST_F(CommitOpsTest, VersionUpdateOpensAndClosesTheDiscMetadataWriter) {
    EXPECT_EQ(ops().updateDiscMetaVersion({L""}), 0u);
    ZymaCtrlVolume::setNorl23Mode(true);
    EXPECT_EQ(ops().updateDiscMetaVersion({L""}), 0u);
    ZymaCtrlVolume::setNorl23Mode(false);
    // Another file set open in the process leaves no provider for it.
    VolumeOps::VolFileSet other(*m_owner, nullptr);
    NorlWriter::ProviderTarget target;
    target.qarinPath = L"\\QARIN";
    ASSERT_EQ(other.open(target, 10, VolumeOps::kFlagIndex), 0u);
    EXPECT_EQ(ops().updateDiscMetaVersion({L""}), VolumeOps::kErrNoProvider);
}

TEST_F(CommitOpsTest, FlushJudgementAndFileList) {
    const struct {
        discfs::ZYMA_MOUNT_INFORMATION info;
        int judgement;
    } cases[] = {
        {{0, 0, 0, 0xD2, 1, 0x90, 0}, 1},          {{0, 0, 0, 0xD2, 1, 0x80, 0}, 0},
        {{0x80000500, 0x00080800, 1, 0xD2, 1, 0x90, 0}, 1},
        {{0, 0x1, 0, 0xD2, 1, 0x90, 0}, 2},        {{0, 0, 2, 0xD2, 1, 0x90, 0}, 2},
        {{0, 0, 0, 0x53, 1, 0x90, 0}, 2},          {{0, 0, 0, 0xD2, 0, 0x90, 0}, 2},
        {{0, 0, 0, 0xD2, 1, 0x91, 0}, 2},          {{0, 0, 0, 0xD2, 1, 0x10, 0}, 2},
        {{1, 0, 0, 0xD2, 1, 0x90, 0}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(VolumeOps::judgeFlushTarget(c.info), c.judgement);
    // The stand-in's default answer is a rewritable disc: nothing the flush handles.
    EXPECT_EQ(ops().flushVolumeImpl(), VolumeOps::kErrFlushState);

    fs::remove(m_root / "QARIN" / "ALIAS.XML");
    std::vector<std::wstring> list;
    ASSERT_EQ(ops().collectNRTFiles(list), 0u);
    const std::wstring r = wroot();
    const std::vector<std::wstring> expected = {
        r + L"\\QARIN\\DISCMETA.XML", r + L"\\QARIN\\INDEX.XML",
        r + L"\\QARIN\\CLPR\\C0001\\C0001M01.XML", r + L"\\QARIN\\CLPR\\C5000\\C5000M01.XML",
        r + L"\\QARIN\\EDTR\\E0001\\E0001M01.XML", r + L"\\QARIN\\EDTR\\E0001\\E0001E01.SMI"};
    EXPECT_EQ(list, expected);
    fs::remove(m_root / "QARIN" / "INDEX.XML");
    ASSERT_EQ(ops().collectNRTFiles(list), 0u);  // the backup stands in
    fs::remove(m_root / "QARIN" / "INDEX.BUP");
    EXPECT_EQ(ops().collectNRTFiles(list), VolumeOps::kErrTableUnreadable);
}

TEST_F(CommitOpsTest, FlushUnifiesAWriteOnceVolume) {
    change([](discfs::State& s) { s.mount = {0, 0, 0, 0xD2, 1, 0x90}; });
    ZymaCtrlVolume::setSerializedNRTFilesModified(false);
    EXPECT_EQ(ops().flushVolumeImpl(), 0u);  // nothing changed: an empty unification
    change([](discfs::State& s) { s.mount.volumeStatus = 0x80; });
    EXPECT_EQ(ops().flushVolumeImpl(), 0u);  // nothing to do
}

}  // namespace
