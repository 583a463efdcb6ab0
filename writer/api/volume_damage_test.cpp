// Damaged or interrupted volumes through the exported functions: the index's backup stands in,
// an interrupted replacement of the top-level files is finished or undone, and the clip limit
// of the medium holds. Each case ends with a consistent volume.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "writer/api/ClipWriter.h"
#include "writer/base/NorlWriterException.h"
#include "writer/volume/contents_objects.h"
#include "writer/api/volume_functions.h"
#include "writer/volume/calc_recordable_frame.h"
#include "writer/volume/vol_ops_test_fixture.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace {

using namespace opstest;

struct Call {
    bool raised = false;
    std::uint32_t code = 0;
    int repair = -1;
};

Call capture(const std::function<void()>& f) {
    Call c;
    try {
        f();
    } catch (const NorlWriterException& e) {
        c.raised = true;
        c.code = e.code();
        c.repair = static_cast<int>(e.repairStatus());
    }
    return c;
}

class VolumeDamageTest : public OpsTest {
protected:
    std::uint32_t check(bool repair) {
        std::uint32_t result = 0xFFFFFFFF;
        const Call c = capture([&] { NorlWriter::CheckVolume(wroot(), repair, &result); });
        return c.raised ? c.code : result;
    }
    fs::path q(const std::string& rel) const { return m_root / "QARIN" / rel; }
    // A delete of C5000 killed at its commit: both index documents only under their staged names.
    void cutDeleteAtItsCommit() const {
        fs::rename(q("INDEX.XML"), q("~INDEX.XML"));
        fs::rename(q("INDEX.BUP"), q("~INDEX.BUP"));
        fs::rename(q("CLPR/C5000"), q("CLPR/$C5000"));
    }
    std::set<std::string> clipFolders() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(q("CLPR"))) names.insert(e.path().filename().string());
        return names;
    }
};

// INDEX.XML that holds no index beside a sound INDEX.BUP: the volume checks sound and a delete
// goes through, writing both files anew.
TEST_F(VolumeDamageTest, BackupStandsInForAnIndexThatHoldsNone) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> damage;
    } cases[] = {
        {"empty", [](const fs::path& p) { put(p, ""); }},
        {"truncated", [](const fs::path& p) { put(p, slurp(p).substr(0, slurp(p).size() / 2)); }},
        {"missing", [](const fs::path& p) { fs::remove(p); }},
        {"not an index", [](const fs::path& p) { put(p, "<?xml version=\"1.0\"?><other/>"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.damage(q("INDEX.XML"));
        const auto before = essence(m_root);
        EXPECT_EQ(check(true), 0u);
        const Call del = capture([&] { NorlWriter::DeleteClipFile(wroot(), L"C0001", 2); });
        EXPECT_FALSE(del.raised) << std::hex << del.code;
        EXPECT_EQ(index().clips, v({"C5000"}));
        EXPECT_EQ(slurp(q("INDEX.XML")), slurp(q("INDEX.BUP")));
        EXPECT_EQ(consistency(), std::vector<std::string>{});
        EXPECT_EQ(check(false), 0u);
        EXPECT_EQ(essence(m_root).size(), before.size() - 2);  // only C0001's two essence files went
    }
}

// The frames already written come from the clips the volume's index lists: 59.94i clips count
// twice their duration.
TEST_F(VolumeDamageTest, WrittenFramesComeFromTheIndex) {
    EXPECT_EQ(CalcRecordableFrame(wroot() + L"\\QARIN\\").getWroteFrame(), 2 * (100 + 200));
    NorlWriter::DeleteClipFile(wroot(), L"C0001", 2);
    EXPECT_EQ(CalcRecordableFrame(wroot() + L"\\QARIN\\").getWroteFrame(), 2 * 200);
    fs::remove(q("INDEX.XML"));
    fs::remove(q("INDEX.BUP"));
    EXPECT_EQ(CalcRecordableFrame(wroot() + L"\\QARIN\\").getWroteFrame(), 0);
}

// A clip folder that lost its information file is deleted like any other.
TEST_F(VolumeDamageTest, ClipWithoutItsInformationFileIsDeleted) {
    fs::remove(q("CLPR/C0001/C0001C01.SMI"));
    const Call del = capture([&] { NorlWriter::DeleteClipFile(wroot(), L"C0001", 2); });
    EXPECT_FALSE(del.raised) << std::hex << del.code << " repair " << del.repair;
    EXPECT_FALSE(has("CLPR/C0001"));
    EXPECT_EQ(index().clips, v({"C5000"}));
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    EXPECT_EQ(check(false), 0u);
}

// Interrupted replacements of the top-level files: the index moved aside with nothing begun
// goes back; a torn new alias backup is never put in place of a backup.
TEST_F(VolumeDamageTest, InterruptedTopLevelReplacementIsRepaired) {
    const struct {
        const char* what;
        std::function<void()> interrupt;
        std::function<void()> expect;
    } cases[] = {
        {"lone $INDEX.XML", [this] { fs::rename(q("INDEX.XML"), q("$INDEX.XML")); },
         [this] {
             EXPECT_TRUE(has("INDEX.XML"));
             EXPECT_FALSE(has("$INDEX.XML"));
         }},
        {"torn ~ALIAS.BUP beside a first alias list",
         [this] {
             const std::string list = slurp(q("ALIAS.XML"));
             fs::rename(q("ALIAS.XML"), q("~ALIAS.XML"));
             put(q("~ALIAS.BUP"), list.substr(0, list.size() / 2));
         },
         [this] {
             EXPECT_FALSE(has("ALIAS.BUP"));
             EXPECT_FALSE(has("~ALIAS.BUP"));
         }},
        {"torn ~ALIAS.BUP after the index's commit point",
         [this] {
             const std::string list = slurp(q("ALIAS.XML"));
             put(q("ALIAS.BUP"), list);
             put(q("~ALIAS.XML"), list);
             put(q("~ALIAS.BUP"), list.substr(0, list.size() / 2));
             fs::copy_file(q("INDEX.XML"), q("~INDEX.XML"));
             fs::copy_file(q("INDEX.BUP"), q("~INDEX.BUP"));
             fs::remove(q("INDEX.XML"));
             fs::remove(q("INDEX.BUP"));
         },
         [this] { EXPECT_EQ(slurp(q("ALIAS.BUP")), slurp(q("ALIAS.XML"))); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const auto before = essence(m_root);
        c.interrupt();
        EXPECT_EQ(check(false), 0x87000004u);
        EXPECT_EQ(check(true), 0u);
        c.expect();
        EXPECT_EQ(check(false), 0u);
        EXPECT_EQ(consistency(), std::vector<std::string>{});
        EXPECT_EQ(essence(m_root), before);
    }
}

// The clip limit the tree check sets is the one the index is read with: 300 clips on a
// rewritable disc, 1 200 on a write-once one.
TEST_F(VolumeDamageTest, ClipLimitOfTheMediumReachesTheIndex) {
    const auto fill = [&](int clips) {
        std::string entries;
        fs::remove_all(q("CLPR"));
        for (int n = 1; n <= clips; ++n) {
            const std::string id = idOf('C', static_cast<std::uint32_t>(n));
            // Each clip's UMID and its tracks' (+0x100, +0x200) stay apart from every other.
            entries += clipEntry(id, 0x1000 + n % 256 + n / 256 * 0x400, 100, "");
            put(q("CLPR/" + id + "/" + id + "C01.SMI"), clipInfo(id));
        }
        std::string text = slurp(q("INDEX.XML"));
        const auto from = text.find("<clipTable"), to = text.find("</clipTable>");
        text = text.substr(0, text.find('>', from) + 1) + entries + text.substr(to);
        // The edit list used both old clips; it goes with them.
        const auto edl = text.find("<editlistTable"), edlEnd = text.find("</editlistTable>");
        text = text.substr(0, text.find('>', edl) + 1) + text.substr(edlEnd);
        fs::remove_all(q("EDTR/E0001"));
        put(q("INDEX.XML"), text);
        put(q("INDEX.BUP"), text);
        fs::remove(q("ALIAS.XML"));
        put(q("DISCMETA.XML"), discMeta(""));
    };
    const auto treeCheck = [&] {
        _Volume_Param param{};
        std::string text;
        capture([&] { NorlWriter::CheckQarinFile(wroot(), param, text); });  // the clips are no real ones
    };
    fill(300);
    treeCheck();
    EXPECT_EQ(check(false), 0u);
    fill(301);
    treeCheck();
    EXPECT_NE(check(false), 0u);
    EXPECT_EQ(check(false), 0x87000006u);

    ZymaCtrlVolumeTestAccess::reset();
    change([](discfs::State& s) {
        s.mount.mediumType = 0xD2;
        s.mount.mediaStatus = 1;
        s.mount.volumeStatus = 0x80;
    });
    treeCheck();
    EXPECT_EQ(check(false), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

// The disc's key frames follow the disc metadata writer's rules: one that also carries a UMID
// keeps its clip id on a rename, and a delete takes only the key frame of the deleted clip's
// UMID, not one that names another clip still on the disc.
TEST_F(VolumeDamageTest, DiscKeyFramesFollowTheirClipByUmid) {
    const auto keyFrames = [&](const std::string& frames) {
        std::string dm = discMeta("");
        dm.replace(dm.find("</DiscMeta>"), 0, frames);
        put(q("DISCMETA.XML"), dm);
    };
    const std::string ofC0001 = "umid=\"" + umid64(1) + "\"";
    keyFrames("<DiscKeyFrame clipId=\"C5000\" " + ofC0001 + " frameCount=\"12\"/>");
    Call c = capture([&] { NorlWriter::DeleteClipFile(wroot(), L"beach", 2); });  // C5000
    EXPECT_FALSE(c.raised) << std::hex << c.code;
    EXPECT_NE(text("DISCMETA.XML").find(ofC0001), std::string::npos);
    EXPECT_EQ(check(false), 0u);

    TearDown();
    SetUp();
    keyFrames("<DiscKeyFrame clipId=\"C0001\" " + ofC0001 + " frameCount=\"12\"/>");
    c = capture([&] { NorlWriter::DeleteClipFile(wroot(), L"C0001", 2); });
    EXPECT_FALSE(c.raised) << std::hex << c.code;
    EXPECT_EQ(text("DISCMETA.XML").find("DiscKeyFrame"), std::string::npos);
    EXPECT_EQ(consistency(), std::vector<std::string>{});

    TearDown();
    SetUp();
    keyFrames("<DiscKeyFrame clipId=\"C0001\" " + ofC0001 + " frameCount=\"12\"/>");
    c = capture([&] { NorlWriter::RenameClipFile(wroot(), L"C0001", L"C0007", 2); });
    EXPECT_FALSE(c.raised) << std::hex << c.code;
    EXPECT_EQ(index().clips, v({"C0007", "C5000"}));
    EXPECT_NE(text("DISCMETA.XML").find("clipId=\"C0001\" " + ofC0001), std::string::npos);
    EXPECT_EQ(check(false), 0u);
}

// "file name → alias" moves the edit list to the highest free id (its own counting as free);
// with every other id in use it keeps its own.
TEST_F(VolumeDamageTest, EditlistFileNameGivenAnAliasTakesAFreeId) {
    const auto aliasFree = [&] {
        std::string alias = slurp(q("ALIAS.XML"));
        const auto at = alias.find("<editlistTable>");
        alias = alias.substr(0, at) + "<editlistTable/>" + alias.substr(alias.find("</editlistTable>") + 16);
        put(q("ALIAS.XML"), alias);
    };
    aliasFree();
    const Call c = capture([&] { NorlWriter::RenameEdlFile(wroot(), L"E0001E01", L"final cut", 2); });
    EXPECT_FALSE(c.raised) << std::hex << c.code;
    EXPECT_EQ(index().editlists, v({"E0099"}));
    EXPECT_TRUE(has("EDTR/E0099/E0099E01.SMI"));
    EXPECT_NE(text("ALIAS.XML").find("editlistId=\"E0099\""), std::string::npos);
    EXPECT_NE(text("ALIAS.XML").find("value=\"final cut\""), std::string::npos);
    EXPECT_EQ(index().referers["C0001"], std::set<std::string>{"E0099"});
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    std::uint32_t result = 1;
    NorlWriter::CheckVolume(wroot(), false, &result);
    EXPECT_EQ(result, 0u);
}

// An edit list whose alias is not ASCII is found by it.
TEST_F(VolumeDamageTest, EditlistOpensByANonAsciiAlias) {
    std::string alias = slurp(q("ALIAS.XML"));
    alias.replace(alias.find("value=\"cut\""), 11, "value=\"\xE3\x82\xAB\xE3\x83\x83\xE3\x83\x88\"");
    put(q("ALIAS.XML"), alias);
    const NorlWriter::OEditList open(wroot(), L"\u30AB\u30C3\u30C8", 2, 3, 4);
    EXPECT_EQ(open.good(), 0u);
    EXPECT_EQ(open.getTargetId(), L"E0001");
    const NorlWriter::OEditList create(wroot(), L"\u30AB\u30C3\u30C8", 2, 0, 4);
    EXPECT_EQ(create.good(), NorlWriter::kObjAliasUsed);
}

// The code of a clip's start on the volume; the writer is dropped unused. Its worker thread
// takes the volume, so no volume manager of the caller's may hold it.
std::uint32_t startClip(const std::wstring& root) {
    _Clip_Param p{};
    p.namingMode = 2;
    for (auto& a : p.audioMode) a = 1;
    p.tcMode = 1;
    p.dfndfMode = 1;
    p.umidMode = 1;
    return capture([&] { NorlWriter::ClipWriter::create(root, L"take", p); }).code;
}

// With no index in place a clip would be recorded and listed nowhere: its start is refused as on
// a volume to be repaired, before anything is written.
TEST_F(VolumeDamageTest, AClipIsRefusedWhileNoIndexIsInPlace) {
    constexpr std::uint32_t kNeedsRepair = 0x87000004;
    const struct {
        const char* what;
        std::function<void()> damage;
    } rows[] = {
        {"a delete cut at its commit",
         [&] { cutDeleteAtItsCommit(); }},
        {"both missing",
         [&] {
             fs::remove(q("INDEX.XML"));
             fs::remove(q("INDEX.BUP"));
         }},
        {"both over the reader's limit",
         [&] {
             const std::string index = slurp(q("INDEX.XML"));
             for (const char* name : {"INDEX.XML", "INDEX.BUP"})
                 put(q(name), index + std::string((16u << 20) + 1 - index.size(), ' '));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        row.damage();
        m_owner.reset();
        const std::set<std::string> folders = clipFolders();
        EXPECT_EQ(startClip(wroot()), kNeedsRepair);
        EXPECT_EQ(clipFolders(), folders);
    }
    // Once repaired, the volume takes clips again.
    TearDown();
    SetUp();
    rows[0].damage();
    m_owner.reset();
    EXPECT_EQ(check(true), 0u);
    EXPECT_NE(startClip(wroot()), kNeedsRepair);
}

// A clip folder that the index does not list is reported by the repair, beside whatever it
// repaired, and stays as it is: no repair answers for a sound volume beside it.
TEST_F(VolumeDamageTest, ARepairReportsAClipFolderItsIndexLacks) {
    const struct {
        const char* what;
        std::function<void()> interrupted;
    } rows[] = {
        {"a delete cut at its commit",
         [&] { cutDeleteAtItsCommit(); }},
        {"a clip write cut short", [&] { fs::create_directories(q("CLPR/~C0003")); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        fs::copy(q("CLPR/C0001"), q("CLPR/C5001"));
        row.interrupted();
        EXPECT_EQ(check(true), 0x87000007u);
        EXPECT_TRUE(state().isolated);
        EXPECT_TRUE(has("CLPR/C5001/C0001C01.SMI"));
        EXPECT_EQ(check(false), 0x87000005u);
    }
}

}  // namespace
