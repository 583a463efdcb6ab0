/*
 * Exercises the commit operations against a prepared volume and judges each call by its return
 * code and by the files it leaves behind. Accepted texts must reach the volume and keep its
 * documents consistent with one another, while refused ones must leave the stored document byte
 * for byte as it was. The later tests cover the label's length limit, the disc metadata version
 * update and the flush, whose outcome depends on the mount information that the simulated volume
 * reports. The tests share no operations object, since what lasts between calls lives in the owner
 * and on the volume.
 */
#include "writer/volume/vol_ops_commit.h"

#include <gtest/gtest.h>

#include "writer/volume/vol_ops_test_fixture.h"
#include "writer/volume/vol_refcheck.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace {

using namespace opstest;
using VolumeOps::VolumeCommitOps;

// The M01.XML commits read the caller's text through the metadata library.
class CommitOpsTest : public OpsTest {
protected:
    // A fresh object is built for each call, so nothing can carry over between two commits except
    // through m_owner and the volume's files.
    VolumeCommitOps ops() { return VolumeCommitOps(*m_owner); }
    MetaLibArea m_library{4 << 20};
};

TEST_F(CommitOpsTest, ClipMetadataIsCommittedOnlyWhenItMatchesTheIndex) {
    {
        // The clock is fixed just for this one commit: the inner block ends its life, so the
        // refusals further down run without it.
        FixedClock clock(kStoreTime);
        ASSERT_EQ(ops().closeClipNRTMetaFile({L"C0001"}, callerNrtMeta(1, 100)), 0u);
    }
    // The caller's lastUpdate gives way to the time of storing.
    const std::string stored = this->text("CLPR/C0001/C0001M01.XML");
    EXPECT_NE(stored.find("lastUpdate=\"2027-06-06T10:30:00Z\""), std::string::npos) << stored;
    EXPECT_EQ(stored.find("lastUpdate=\"2026"), std::string::npos);
    EXPECT_NE(stored.find("xmlns:velk=\"urn:schemas-velk-com:pro:nrtExtention:2003\""), std::string::npos);
    EXPECT_EQ(consistency(), std::vector<std::string>{});

    const std::string before = this->text("CLPR/C0001/C0001M01.XML");
    // Each row breaks one thing: a duration of 101 against the index's 100, the UMID of another
    // clip, and a text that does not parse. The code tells which of the checks refused it.
    const struct {
        std::string text;
        std::uint32_t code;
    } refused[] = {
        {callerNrtMeta(1, 101), VolumeOps::kErrRefDuration},
        {callerNrtMeta(2, 100), VolumeOps::kErrRefUmid},
        {"<NonRealTimeMeta", NorlWriter::kErrLibraryParse},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(ops().closeClipNRTMetaFile({L"C0001"}, r.text), r.code);
        EXPECT_EQ(this->text("CLPR/C0001/C0001M01.XML"), before);
        EXPECT_EQ(m_owner->repairStatus(), 0u);  // nothing was touched, so nothing was repaired
    }
    // C0009 is not in the index, so the refusal concerns the clip itself, although the text would
    // suit C0001.
    EXPECT_EQ(ops().closeClipNRTMetaFile({L"C0009"}, callerNrtMeta(1, 100)), VolumeOps::kErrRefClipMissing);
    // An empty text commits the document as it is, after the same check.
    EXPECT_EQ(ops().closeClipNRTMetaFile({L"C0001"}, ""), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

// Texts that do not name the clip's material and duration, or name them badly, are refused by
// the metadata library's reading before the writer's readers or the index check see them, and
// nothing is written.
TEST_F(CommitOpsTest, HostileClipMetadataIsRefused) {
    const std::string good = callerNrtMeta(1, 100);
    // Swaps the first occurrence of a part in the valid text, so every case differs from an
    // accepted one in a single place. The part must occur in the text: a failed find gives npos,
    // and replace then throws instead of testing anything.
    const auto with = [&](const std::string& part, const std::string& replacement) {
        std::string t = good;
        t.replace(t.find(part), part.size(), replacement);
        return t;
    };
    const std::string umid = umid64(1);
    // The number past 64 bits is 2^64 + 100. A reader that let it wrap round would get 100, the
    // clip's true duration, and the index check would then pass it, so the overflow has to be
    // caught while the number is read.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"no TargetMaterial", with("<TargetMaterial umidRef=\"" + umid + "\"/>\n", "")},
        {"no Duration", with("<Duration value=\"100\"/>\n", "")},
        {"no umidRef", with("umidRef=\"" + umid + "\"", "")},
        {"short umidRef", with(umid, umid.substr(2))},
        {"umidRef not hex", with(umid, "ZZ" + umid.substr(2))},
        {"Duration not a number", with("value=\"100\"", "value=\"ten\"")},
        {"Duration past 64 bits", with("value=\"100\"", "value=\"18446744073709551716\"")},
        {"another root", with("NonRealTimeMeta", "NonRealTimeMetb")},
        {"not well-formed", "<NonRealTimeMeta"},
        {"blank", " "},
    };
    const std::string before = text("CLPR/C0001/C0001M01.XML");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ops().closeClipNRTMetaFile({L"C0001"}, c.text), NorlWriter::kErrLibraryParse);
        EXPECT_EQ(text("CLPR/C0001/C0001M01.XML"), before);
    }
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

TEST_F(CommitOpsTest, EditListAliasAndDiscMetadata) {
    EXPECT_EQ(ops().closeEdlNRTMetaFile({L"E0001"}, callerNrtMeta(3, 50)), 0u);
    // The edit list lasts 50 in the index, so the same text with 49 is refused while the call
    // before it went through.
    EXPECT_EQ(ops().closeEdlNRTMetaFile({L"E0001"}, callerNrtMeta(3, 49)), VolumeOps::kErrRefDuration);

    std::string alias = text("ALIAS.XML");
    // The 12 is the length of the closing aliasList tag, which the replacement text puts back at
    // its end, so the new component entry lands inside the list.
    alias.replace(alias.find("</aliasList>"), 12,
                  "<componentTable><alias componentId=\"P0001\" umid=\"" + umid44(4) +
                      "\" value=\"sub\"/></componentTable></aliasList>");
    ASSERT_EQ(ops().closeAliasFile({L""}, alias), 0u);
    EXPECT_NE(text("ALIAS.XML").find("\"sub\""), std::string::npos);
    // The commit must leave the backup equal to the new list, not to the one it replaced.
    EXPECT_EQ(text("ALIAS.BUP"), text("ALIAS.XML"));
    EXPECT_EQ(consistency(), std::vector<std::string>{});

    // The disc id in the text differs from the one the index expects, so the document is refused
    // before C5000 can become its key frame clip.
    EXPECT_EQ(ops().closeDiscMetaFile({L""}, discMeta("C5000", "FEDCBA9876543210FEDCBA9876543210")),
              VolumeOps::kErrRefQarinId);
    ASSERT_EQ(ops().closeDiscMetaFile({L""}, discMeta("C5000")), 0u);
    EXPECT_NE(text("DISCMETA.XML").find("clipId=\"C5000\""), std::string::npos);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

TEST_F(CommitOpsTest, VolumeLabel) {
    ASSERT_EQ(ops().setVolumeLabel(L"Disc A"), 0u);
    EXPECT_NE(text("DISCMETA.XML").find("UserDiscId value=\"Disc A\""), std::string::npos);
    // The limit is 127 bytes of UTF-8, not 127 characters: 127 letters u fit and 128 do not, and
    // 64 letters of two bytes each make 128 and are refused as well. A lone surrogate has no UTF-8
    // form and gets the same code.
    ASSERT_EQ(ops().setVolumeLabel(std::wstring(127, L'u')), 0u);
    EXPECT_EQ(ops().setVolumeLabel(std::wstring(128, L'u')), 0x8400000Bu);
    EXPECT_EQ(ops().setVolumeLabel(std::wstring(64, L'\u00e9')), 0x8400000Bu);  // 128 UTF-8 bytes
    EXPECT_EQ(ops().setVolumeLabel(std::wstring(1, static_cast<wchar_t>(0xD800))), 0x8400000Bu);
    EXPECT_NE(text("DISCMETA.XML").find(std::string(127, 'u')), std::string::npos);
    // An empty label takes the UserDiscId element out of the document instead of leaving one with
    // an empty value.
    ASSERT_EQ(ops().setVolumeLabel(L""), 0u);
    EXPECT_EQ(text("DISCMETA.XML").find("UserDiscId"), std::string::npos);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

TEST_F(CommitOpsTest, VersionUpdateOpensAndClosesTheDiscMetadataWriter) {
    EXPECT_EQ(ops().updateDiscMetaVersion({L""}), 0u);
    ZymaCtrlVolume::setNorl23Mode(true);
    EXPECT_EQ(ops().updateDiscMetaVersion({L""}), 0u);
    // The mode is set through a static call and would outlast this test, so it is put back before
    // the next step.
    ZymaCtrlVolume::setNorl23Mode(false);
    // Another file set open in the process leaves no provider for it.
    VolumeOps::VolFileSet other(*m_owner, nullptr);
    NorlWriter::ProviderTarget target;
    target.qarinPath = L"\\QARIN";
    ASSERT_EQ(other.open(target, 10, VolumeOps::kFlagIndex), 0u);
    EXPECT_EQ(ops().updateDiscMetaVersion({L""}), VolumeOps::kErrNoProvider);
}

TEST_F(CommitOpsTest, FlushJudgementAndFileList) {
    // Every row judged 2 differs from the first row in exactly one field, so each field is shown
    // to matter by itself. The third row changes three fields and is still judged 1, so those
    // values are among the accepted ones.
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

    // A missing ALIAS.XML is left out of the list without an error. The expected order also fixes
    // that an edit list's M01.XML comes before its E01.SMI.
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
    // With both the index and its backup gone, the clips and edit lists cannot be enumerated, so
    // the call fails instead of returning a shorter list.
    fs::remove(m_root / "QARIN" / "INDEX.BUP");
    EXPECT_EQ(ops().collectNRTFiles(list), VolumeOps::kErrTableUnreadable);
}

TEST_F(CommitOpsTest, FlushUnifiesAWriteOnceVolume) {
    // This mount information matches the first row of the judgement table, so the flush goes on to
    // unify; changing the status to 0x80 turns the judgement to 0, and the call succeeds without
    // work.
    change([](discfs::State& s) { s.mount = {0, 0, 0, 0xD2, 1, 0x90}; });
    ZymaCtrlVolume::setSerializedNRTFilesModified(false);
    EXPECT_EQ(ops().flushVolumeImpl(), 0u);  // nothing changed: an empty unification
    change([](discfs::State& s) { s.mount.volumeStatus = 0x80; });
    EXPECT_EQ(ops().flushVolumeImpl(), 0u);  // nothing to do
}

}  // namespace
