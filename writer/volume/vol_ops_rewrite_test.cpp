/*
 * Runs edit-list and user-metadata commits on the fixture's volume and checks what is stored there
 * afterwards. Small builders produce SMIL text, the fixture helpers call VolumeCommitOps with a
 * metadata library area in place, and the tests then compare the index, alias file, metadata files
 * and folder names. Successful commits must also pass the fixture's consistency check, while
 * refused edit lists must leave the compared files and folders as they were. One test calls
 * addEditlistRefs() directly on a loaded index. The user-metadata tests replace the general
 * metadata judge, so plain strings can serve as content.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_editlist_writer.h"
#include "testing/writeraccess/metafiles_access.h"
#include "writer/metafiles/mf_pict_pointer_writer.h"
#include "writer/volume/vol_ops_commit.h"
#include "writer/volume/vol_ops_contents.h"
#include "writer/volume/vol_ops_test_fixture.h"

namespace {

using namespace opstest;
using VolumeOps::VolumeCommitOps;
using VolumeOps::WriterContent;

// clipBegin is fixed at zero, so clipEnd is also the item's length; begin is its place in the edit
// list.
std::string item(const char* kind, int umid, const std::string& clipEnd, const std::string& begin) {
    return std::string("<") + kind + " src=\"urn:smpte:umid:" + umid64(umid) +
           "\" clipBegin=\"smpte-30=00:00:00:00\" clipEnd=\"smpte-30=" + clipEnd + "\" begin=\"smpte-30=" + begin +
           "\"/>";
}

// ownUmid is the edit list's own UMID. It survives in own-UMID mode and is replaced in fresh mode,
// so the default matters only as a value that must not come back.
std::string smil(const std::string& items, int ownUmid = 0x30) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.00:editList\" "
           "umid=\"" + umid64(ownUmid) + "\"><body><par>" + items + "</par></body></smil>\n";
}

// C0001 for one second, then C5000 for two: 90 frames.
const std::string kTwoClips =
    smil(item("ref", 1, "00:00:01:00", "00:00:00:00") + item("ref", 2, "00:00:02:00", "00:00:01:00"));

// Returns the value from the first element that has the attribute, or an empty string if there is
// none. The whitespace required before the name keeps "id" from matching inside "editlistId".
std::string attribute(const std::string& text, const std::string& element, const std::string& name) {
    std::smatch m;
    const std::regex re("<" + element + "\\b[^>]*\\s" + name + "=\"([^\"]*)\"");
    return std::regex_search(text, m, re) ? m[1].str() : std::string();
}

// Wraps the two close calls for the tests below and reads stored edit lists back through the
// writer's own reader.
class RewriteOpsTest : public OpsTest {
protected:
    // The metadata library is started afresh for each call: the consistency check restarts it.
    std::uint32_t closeEditlist(const WriterContent& content, const std::string& text, int umidMode) {
        // The area is a local, so it lasts for exactly one commit and the next call starts with a
        // new one.
        MetaLibArea area(16 << 20);
        MetaDebugCallbacks quiet{nullptr, quietError, quietDebug};
        metaSetDebugCallbacks(&quiet);
        return VolumeCommitOps(*m_owner).closeEditlistFile(content, text, umidMode);
    }
    std::uint32_t closeUserMeta(const std::wstring& name, const WriterContent& content, const std::string& text) {
        MetaLibArea area(1 << 20);
        return VolumeCommitOps(*m_owner).closeUserMetaFile(name, content, text);
    }
    // What the edit-list writer reads back from the stored E01.SMI.
    NorlWriter::EditlistRecord readBack(const std::string& id) {
        const std::string t = text("EDTR/" + id + "/" + id + "E01.SMI");
        NorlWriter::XMLImpl dom;
        dom.parse(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
        NorlWriter::EditlistRecord r;
        EXPECT_EQ(NorlWriter::readEditlistDocument(dom.document(), r), 0u);
        return r;
    }
};

TEST_F(RewriteOpsTest, ANewEditListGetsItsFilesIndexEntryReferencesAndAlias) {
    ASSERT_EQ(closeEditlist({L"E0002", 0, 2, L"take"}, kTwoClips, VolumeOps::kFreshEditlistUmid), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    EXPECT_EQ(index().editlists, v({"E0001", "E0002"}));
    // The volume starts with E0001 on both clips, so the new list has to join the existing
    // references rather than replace them.
    EXPECT_EQ(index().referers["C0001"], (std::set<std::string>{"E0001", "E0002"}));
    EXPECT_EQ(index().referers["C5000"], (std::set<std::string>{"E0001", "E0002"}));
    const std::string idx = text("INDEX.XML");
    // Finds the new id, then goes back to the start of its element, so that attribute() reads
    // E0002 and not the E0001 entry before it.
    const std::string entry = idx.substr(idx.rfind("<editlist ", idx.find("editlistId=\"E0002\"")));
    // One second and two seconds at 30 frames each: 30 + 60 = 90.
    EXPECT_EQ(attribute(entry, "editlist", "dur"), "90");
    EXPECT_EQ(attribute(entry, "editlist", "fps"), "59.94i");
    // A fresh UMID, the same in the SMIL, its M01.XML, the index and the alias.
    // The stored SMIL reads back with its items on both clips.
    std::set<int> clips;
    // The last UMID byte tells the fixture's clips apart: 1 is C0001, 2 is C5000.
    for (const auto& it : readBack("E0002").items) clips.insert(it.sourceUmid[31]);
    EXPECT_EQ(clips, (std::set<int>{1, 2}));
    const std::string umid = attribute(text("EDTR/E0002/E0002M01.XML"), "TargetMaterial", "umidRef");
    // The SMIL came in with 0x30; fresh mode must have replaced it.
    EXPECT_NE(umid, umid64(0x30));
    EXPECT_EQ(attribute(text("EDTR/E0002/E0002E01.SMI"), "smil", "umid"), umid);
    // Dropping 20 hex digits removes the first ten bytes and leaves the 22 that the index keeps.
    EXPECT_EQ(attribute(entry, "editlist", "umid"), umid.substr(20));
    const std::string alias = text("ALIAS.XML");
    EXPECT_NE(alias.find("editlistId=\"E0002\" umid=\"" + umid.substr(20) + "\" value=\"take\""), std::string::npos);
    EXPECT_EQ(attribute(text("EDTR/E0002/E0002M01.XML"), "Duration", "value"), "90");
}

TEST_F(RewriteOpsTest, ARewrittenEditListReplacesItsEntryAndReferences) {
    // Only C5000 now, keeping the edit list's own UMID and its alias.
    const std::string text2 = smil(item("ref", 2, "00:00:02:00", "00:00:00:00"), 3);
    ASSERT_EQ(closeEditlist({L"E0001", 3, 2, L"cut"}, text2, VolumeOps::kOwnEditlistUmid), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    EXPECT_EQ(index().editlists, v({"E0001"}));
    // The old version used C0001 and the new one does not, so its reference has to go.
    EXPECT_TRUE(index().referers["C0001"].empty());
    EXPECT_EQ(index().referers["C5000"], std::set<std::string>{"E0001"});
    // Two seconds of C5000 make 60 frames, in place of the old duration.
    EXPECT_EQ(attribute(text("INDEX.XML"), "editlist", "dur"), "60");
    EXPECT_EQ(attribute(text("EDTR/E0001/E0001M01.XML"), "TargetMaterial", "umidRef"), umid64(3));
    for (const auto& it : readBack("E0001").items) EXPECT_EQ(it.sourceUmid[31], 2);
    const std::string alias = text("ALIAS.XML");
    EXPECT_NE(alias.find("value=\"cut\""), alias.rfind("value=\"cut\"") + 1);  // once
    // The marked folder name must not outlast a successful commit.
    EXPECT_FALSE(has("EDTR/$~E0001"));
}

// Refused edit lists change nothing on the volume.
TEST_F(RewriteOpsTest, RefusedEditListsLeaveTheVolume) {
    const std::string day = "23:58:33:18";  // 2,589,408 frames: a day at 29.97
    // Each case breaks one rule. Unlisted material gives kErrEditlistParse and not
    // kErrRefMaterial, because an earlier step refuses it before addEditlistRefs() is reached. The
    // list that is too long runs one frame past the day.
    const struct {
        const char* what;
        WriterContent content;
        std::string text;
        int umidMode;
        std::uint32_t code;
    } cases[] = {
        {"UMID of a clip", {L"E0002", 0, 1}, smil(item("ref", 1, "00:00:01:00", "00:00:00:00"), 1),
         VolumeOps::kOwnEditlistUmid, VolumeOps::kErrUmidUsed},
        {"UMID of another edit list", {L"E0002", 0, 1}, smil(item("ref", 1, "00:00:01:00", "00:00:00:00"), 3),
         VolumeOps::kOwnEditlistUmid, VolumeOps::kErrUmidUsed},
        {"material not in the index", {L"E0002", 0, 1},
         smil(item("ref", 1, "00:00:01:00", "00:00:00:00") + item("ref", 0x77, "00:00:01:00", "00:00:01:00")),
         VolumeOps::kFreshEditlistUmid, NorlWriter::kErrEditlistParse},
        {"longer than a day", {L"E0002", 0, 1}, smil(item("ref", 2, "23:58:33:19", "00:00:00:00")),
         VolumeOps::kFreshEditlistUmid, VolumeOps::kErrEdlTooLong},
        {"new over an existing id", {L"E0001", 0, 1}, kTwoClips, VolumeOps::kFreshEditlistUmid, VolumeOps::kErrInUse},
        {"rewrite of a missing one", {L"E0009", 3, 1}, kTwoClips, VolumeOps::kFreshEditlistUmid,
         VolumeOps::kErrNoContent},
        {"alias of another edit list", {L"E0002", 0, 2, L"cut"}, kTwoClips, VolumeOps::kFreshEditlistUmid,
         VolumeOps::kErrInUse},
        {"not an edit-list id", {L"E0100", 0, 1}, kTwoClips, VolumeOps::kFreshEditlistUmid, 0x87000002},
        {"not SMIL", {L"E0002", 0, 1}, "<smil", VolumeOps::kFreshEditlistUmid, NorlWriter::kErrEditlistParse},
    };
    // C5000 long enough for a day of edit list.
    std::string idx = text("INDEX.XML");
    // 2,600,000 frames is more than a day's 2,589,408, so the clip covers both the refused length
    // and the accepted one, and only the 24-hour limit decides.
    idx.replace(idx.find("dur=\"200\""), 9, "dur=\"2600000\"");
    put(m_root / "QARIN/INDEX.XML", idx);
    // The backup gets the same text, so the two copies of the index still agree.
    put(m_root / "QARIN/INDEX.BUP", idx);
    // Taken after the index was edited, so the comparison shows only what the commits change.
    const std::string before = text("INDEX.XML") + text("ALIAS.XML") + text("EDTR/E0001/E0001M01.XML");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(closeEditlist(c.content, c.text, c.umidMode), c.code);
        EXPECT_EQ(text("INDEX.XML") + text("ALIAS.XML") + text("EDTR/E0001/E0001M01.XML"), before);
        // Neither a new folder nor a marked one may be left behind.
        EXPECT_EQ(folderNames(m_root / "QARIN/EDTR"), v({"E0001"}));
    }
    // The other side of the limit: exactly one day is accepted.
    EXPECT_EQ(closeEditlist({L"E0002", 0, 1}, smil(item("ref", 2, day, "00:00:00:00")),
                            VolumeOps::kFreshEditlistUmid),
              0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

// The references an edit list adds: every clip and component it uses once, nothing on a refusal.
TEST_F(RewriteOpsTest, EditListReferencesAreAddedOnceToEveryContentUsed) {
    const auto files = NorlWriter::makeVolumeFiles(m_root.string());
    // Builds the record directly instead of parsing SMIL, which allows an item kind such as 4.
    const auto record = [](std::initializer_list<std::pair<int, int>> items) {
        NorlWriter::EditlistRecord r;
        for (const auto& [kind, umid] : items) {
            NorlWriter::EditlistMediaItem it;
            it.kind = kind;
            const std::string hex = umid64(umid);
            // Two hex digits make one byte, so the 64 digits fill all 32 bytes.
            for (int i = 0; i < 32; ++i) it.sourceUmid[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
            r.items.push_back(it);
        }
        return r;
    };
    // The second case starts with a valid item, yet C5000 must gain nothing from it: references
    // are written only once every item has been resolved. In the third the material is listed, but
    // the kind is refused first.
    const struct {
        const char* what;
        NorlWriter::EditlistRecord list;
        std::uint32_t code;
        std::vector<std::string> c5000, p0001;
    } cases[] = {
        {"clip twice and a component", record({{1, 2}, {2, 2}, {0, 4}}), 0, {"E0001", "E0009"}, {"E0009"}},
        {"material not listed", record({{1, 2}, {1, 0x77}}), VolumeOps::kErrRefMaterial, {"E0001"}, {}},
        {"item kind 4", record({{4, 2}}), VolumeOps::kErrRefMaterial, {"E0001"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NorlWriter::IndexStreamWriter doc;
        // Loaded again for each case, so references added by one case do not show up in the next.
        ASSERT_EQ(doc.loadFromVolume(*files, L"\\QARIN"), 0u);
        EXPECT_EQ(VolumeOps::addEditlistRefs(doc, c.list, L"E0009"), c.code);
        VolumeOps::IndexData data;
        ASSERT_TRUE(doc.getIndexData(data));
        std::vector<std::string> c5000, p0001;
        for (const auto& r : data.find(VolumeOps::Table::Clips, L"C5000")->referer) c5000.emplace_back(r.begin(), r.end());
        for (const auto& r : data.find(VolumeOps::Table::Components, L"P0001")->referer) p0001.emplace_back(r.begin(), r.end());
        EXPECT_EQ(c5000, c.c5000);
        EXPECT_EQ(p0001, c.p0001);
    }
}

// Returns the input area unchanged, so the stored file should hold exactly the text that was
// passed in.
std::int32_t acceptAll(const MasterMetadata::DataArea& in, const MehfClipParam&,
                       MasterMetadata::DataArea& out) {
    out = in;
    return 0;
}
// Refuses with a nonzero code and leaves out untouched.
std::int32_t refuseAll(const MasterMetadata::DataArea&, const MehfClipParam&,
                       MasterMetadata::DataArea&) {
    return -1;
}

// Installs acceptAll for each test and clears it before the base teardown, so no replacement judge
// carries over into later tests.
class UserMetaOpsTest : public RewriteOpsTest {
protected:
    void SetUp() override {
        RewriteOpsTest::SetUp();
        NorlWriter::MetafilesTestAccess::setGenMetaJudge(acceptAll);
    }
    void TearDown() override {
        NorlWriter::MetafilesTestAccess::setGenMetaJudge(nullptr);
        RewriteOpsTest::TearDown();
    }
};

TEST_F(UserMetaOpsTest, NewUserMetadataIsListedAndWritten) {
    // C0001 starts with its metadata listed, and a new file would be refused with kErrInUse, so
    // the old one is deleted first.
    ASSERT_EQ(VolumeOps::VolumeContentsOps(*m_owner).deleteUserMetaFile(L"C0001", 2), 0u);
    ASSERT_EQ(closeUserMeta(L"C0001", {L"C0001", 0, 2}, "new klv"), 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    EXPECT_NE(text("INDEX.XML").find("C0001M02.KLV"), std::string::npos);
    EXPECT_EQ(text("CLPR/C0001/C0001M02.KLV"), "new klv");
    // The folder mark used while adding must be gone again.
    EXPECT_EQ(folderNames(m_root / "QARIN/CLPR"), v({"C0001", "C5000"}));
    // Listed already: refused.
    EXPECT_EQ(closeUserMeta(L"C0001", {L"C0001", 0, 2}, "again"), VolumeOps::kErrInUse);
    EXPECT_EQ(text("CLPR/C0001/C0001M02.KLV"), "new klv");
}

TEST_F(UserMetaOpsTest, RewrittenUserMetadataReplacesTheFileOnly) {
    const std::string before = text("INDEX.XML");
    // The alias "beach" leads to C5000. Write mode 3 takes the rewrite path, which commits without
    // touching the index, as the comparison below confirms.
    ASSERT_EQ(closeUserMeta(L"beach", {L"C5000", 3, 2, L"beach"}, "other klv"), 0u);
    EXPECT_EQ(text("CLPR/C5000/C5000M02.KLV"), "other klv");
    EXPECT_EQ(text("INDEX.XML"), before);
    EXPECT_EQ(consistency(), std::vector<std::string>{});

    // The clip is looked up by the name passed, so the valid id in content does not help an
    // unknown alias.
    EXPECT_EQ(closeUserMeta(L"sea", {L"C5000", 3, 2, L"sea"}, "x"), VolumeOps::kErrNoContent);
    EXPECT_EQ(closeUserMeta(L"C0009", {L"C0009", 3, 1}, "x"), VolumeOps::kErrNoContent);
    NorlWriter::MetafilesTestAccess::setGenMetaJudge(refuseAll);
    // The judge refuses before the commit, so the earlier content must still be in the file.
    EXPECT_NE(closeUserMeta(L"C5000", {L"C5000", 3, 1}, "refused"), 0u);
    EXPECT_EQ(text("CLPR/C5000/C5000M02.KLV"), "other klv");
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

}  // namespace
