// The index writer's edits, checked by reading what it stores back through the index parse.
#include "writer/metafiles/mf_index_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/writeraccess/metafiles_access.h"
#include "testing/writeraccess/nrt_provider_access.h"
#include "writer/metafiles/clip_param.h"
#include "writer/metafiles/mf_store.h"
#include "writer/metafiles/mf_test_support.h"
#include "writer/metafiles/mf_text.h"
#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/xml/xml_toc_test_support.h"

namespace NorlWriter {
namespace {

// Both callbacks swallow the library's log output and return 0. Their signatures have to match the
// slots filled in SetUp.
std::int32_t quietDebug(const char*, va_list) { return 0; }
std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }

// Each test edits through writer_ and checks the result along a second path: reread stores the
// document and hands the text to the library's own ParseIndex. A mistake shared by the writer's
// reading and writing code would therefore still show up in index_.
class IndexWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaDebugCallbacks cb{nullptr, quietError, quietDebug};
        metaSetDebugCallbacks(&cb);
        handle_ = metaCreateParserHandle();
    }
    void TearDown() override {
        // index_ stays null in tests that never parse anything back. A parsed index is released
        // before the handle it was parsed with.
        if (index_) idxFreeIndex(index_);
        metaDestroyParserHandle(handle_);
    }
    std::uint32_t load(const std::string& text) {
        return writer_.load(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    // Stores and parses the stored text back.
    std::int32_t reread() {
        // EXPECT is used here because gtest's ASSERT macros return without a value, which a
        // function returning std::int32_t cannot do. A failed store is reported and the parse
        // still runs.
        SharedByteBuffer out;
        EXPECT_EQ(writer_.store(out), 0u);
        if (index_) idxFreeIndex(index_);
        // Cleared before the parse, so if ParseIndex fails without setting it, neither TearDown
        // nor a second reread frees the old index twice.
        index_ = nullptr;
        // Kept in a member so that tests can search the stored text after the call and print it
        // when the parse fails.
        text_.assign(reinterpret_cast<const char*>(out.data()), out.size());
        return ParseIndex(text_.data(), static_cast<std::int32_t>(text_.size()), &index_, handle_, &info_);
    }
    MetaLibArea area_{16 << 20};
    MetaParserHandle* handle_ = nullptr;
    IdxIndex* index_ = nullptr;
    MetaIndexErrorInfo info_{};
    IndexStreamWriterImpl writer_;
    std::string text_;
};

// Walks the next links; a null list counts as 0. The parse's component list is counted with it
// too.
int count(const IdxClip* c) {
    int n = 0;
    for (; c; c = c->next) ++n;
    return n;
}

TEST_F(IndexWriterTest, StoredIndexReadsBackEqual) {
    using namespace toctest;
    std::string clips, edls;
    // Every clip names E0001 as its referer, which is the edit list added below. This gives each
    // clip the reference count of 1 checked later.
    for (int i = 1; i <= 3; ++i) clips += clip(i, " aspectRatio=\"16:9\" referer=\"E0001\"");
    edls = editlist(1);
    ASSERT_EQ(load(index(clips, edls)), 0u);
    ASSERT_EQ(reread(), META_OK) << info_.status << " line " << info_.line << "\n" << text_;
    // With no mode query installed, store writes the 2.00 namespace; StoredNamespaceFollowsTheMode
    // covers the other one.
    EXPECT_NE(text_.find("urn:schemas-lumbraMedia:index:ver.2.00"), std::string::npos);
    ASSERT_EQ(count(index_->clips), 3);
    EXPECT_STREQ(index_->qarinIdRef, kDiscId);
    EXPECT_EQ(index_->clips->info->referenceCount, 1);
    // The number is the numeric part of the id, so the third clip, C0003, gives 3.
    EXPECT_EQ(index_->clips->next->next->info->number, 3u);
    ASSERT_NE(index_->editlists, nullptr);
    EXPECT_EQ(index_->editlists->dur, 50u);
}

TEST_F(IndexWriterTest, EntriesAreAddedAndRemoved) {
    using namespace toctest;
    // Without a document the edit is refused before any id is looked up; once one is loaded, an
    // absent id gives kErrNotFound instead.
    EXPECT_EQ(writer_.deleteClip(L"C0001"), kErrNoDocument);
    ASSERT_EQ(load(index(clip(1) + clip(2))), 0u);
    EXPECT_EQ(writer_.deleteClip(L"C0009"), kErrNotFound);
    EXPECT_EQ(writer_.deleteClip(L"C0001"), 0u);

    // The entry's arrays and numbers have no default initialisers, so the braces are what zero
    // both UMIDs and the fields not set below.
    IndexComponentEntry c{};
    c.name = L"P0001";
    // The last of the 32 bytes. The index keeps bytes 10 to 31 only, so it reads back at position
    // 31 - 10 = 21.
    c.umid[31] = 0x31;
    c.dur = 100;
    c.fps = 3;
    c.ch = 1;
    c.playable = true;
    c.audioType = L"LPCM16";
    c.header = 65536;
    ASSERT_EQ(writer_.addComponent(c), 0u);
    // aspectRatio stays empty, so the attribute is left out of the entry.
    IndexEditlistEntry e{};
    e.id = L"E0003";
    e.fps = {3};
    e.dur = 25;
    e.ch = 2;
    e.videoCodecs = {3};
    ASSERT_EQ(writer_.addEditlist(e), 0u);
    ASSERT_EQ(reread(), META_OK) << info_.status << " line " << info_.line << "\n" << text_;
    // The loaded index was built from clips alone; the component table and its path came from
    // addComponent.
    EXPECT_NE(text_.find("path=\"/QARIN/CMPTR/\""), std::string::npos);
    EXPECT_EQ(count(index_->clips), 1);
    EXPECT_EQ(index_->clips->info->number, 2u);
    ASSERT_EQ(count(index_->components), 1);
    EXPECT_EQ(index_->components->umid[21], 0x31);
    ASSERT_NE(index_->editlists, nullptr);
    EXPECT_EQ(index_->editlists->number, 3u);

    ASSERT_EQ(writer_.deleteComponent(L"P0001"), 0u);
    EXPECT_EQ(writer_.deleteEditlist(L"E0003"), 0u);
    ASSERT_EQ(reread(), META_OK);
    // Removing the last component removes the table element as well, so the parse finds no table
    // path.
    EXPECT_EQ(text_.find("componentTable"), std::string::npos);
    EXPECT_EQ(index_->componentTablePath, nullptr);
}

// A clip with every child element, sound for the library's index parse.
std::string fullClip(int n, int ch = 2, const std::string& videoType = "DV25DATA_411") {
    using namespace toctest;
    const std::string id = idText('C', n);
    std::string body = "<video umid=\"" + umid44(0x1000 + n) + "\" file=\"" + id +
                       "V01.MXF\" type=\"" + videoType + "\" header=\"65536\" clipBegin=\"3\"/>";
    // The UMID numbers keep the elements apart: clip 2, track 3 gives 0x1100 + 32 + 3 = 0x1123.
    // This holds while n is at most 15, because 16 * 16 + 1 would reach 0x1201, the sub stream of
    // clip 1. One digit follows "A0" in the file name, so ch must not exceed 9.
    for (int k = 1; k <= ch; ++k)
        body += "<audio umid=\"" + umid44(0x1100 + 16 * n + k) + "\" file=\"" + id + "A0" + std::to_string(k) +
                ".MXF\" type=\"LPCM24\" header=\"65536\" trackDst=\"CH" + std::to_string(k) + "\"/>";
    body += "<subStream umid=\"" + umid44(0x1200 + n) + "\" file=\"" + id +
            "S01.MXF\" type=\"LM-SubStream\" header=\"65536\" clipBegin=\"0\"/>"
            "<meta file=\"" + id + "M01.XML\" type=\"LM-Meta\"/><meta file=\"" + id + "I01.PPN\" type=\"LM-PP\"/>"
            "<rtmeta file=\"" + id + "R01.BIM\" type=\"basic\" header=\"65536\"/>";
    // The duration differs by clip, 101 for clip 1 and 102 for clip 2, so mixed-up entries show in
    // a comparison.
    return "<clip clipId=\"" + id + "\" umid=\"" + umid44(n) + "\" file=\"" + id +
           "C01.SMI\" fps=\"59.94i\" dur=\"" + std::to_string(100 + n) + "\" ch=\"" + std::to_string(ch) +
           "\" aspectRatio=\"16:9\" referer=\"E0001\" playable=\"true\">" + body + "</clip>";
}

std::string hex(const std::uint8_t* b, std::size_t n) { return toHexText(b, n); }
std::string text(const wchar_t* w) { return toUtf8(w); }
std::string ids(const std::vector<Index::Id>& v) {
    std::string out;
    for (const auto& id : v) out += text(id.data()) + " ";
    return out;
}
std::string audio(const Index::Audio& a) {
    std::string out = hex(a.umid, 22) + "|" + text(a.file) + "|" + std::to_string(a.type) + "|" +
                      std::to_string(a.header) + "|";
    for (std::uint32_t t : a.trackDst) out += std::to_string(t) + ";";
    return out;
}
// SubStream is an alias of Video, so this serves both members of a clip.
std::string media(const Index::Video& v) {
    return hex(v.umid, 22) + "|" + text(v.file) + "|" + std::to_string(v.type) + "|" + std::to_string(v.header) +
           "|" + std::to_string(v.clipBegin);
}
std::string meta(const Index::Meta& m) { return text(m.file) + "|" + std::to_string(m.type.code) + text(m.type.ownText); }

// Every field of the record, one line per entry, so two records compare as texts.
std::string describe(const Index::IndexData& d) {
    std::string out = hex(d.qarinId, 16) + "\n" + text(d.clipTable.path) + "\n";
    for (const Index::Clip& c : d.clipTable.clips) {
        out += text(c.clipId) + " " + hex(c.umid, 22) + " " + text(c.file) + " " + std::to_string(c.fps) + " " +
               std::to_string(c.dur) + " " + std::to_string(c.ch) + " " + std::to_string(c.aspectRatio) + " " +
               ids(c.referer) + std::to_string(c.playable) + " V" + media(c.video) + " S" + media(c.subStream) +
               " R" + text(c.rtmeta.file) + std::to_string(c.rtmeta.type) + "/" + std::to_string(c.rtmeta.header);
        // Only the first ch entries belong to the clip, and an update writes no more than those.
        // The second bound keeps a larger ch inside the eight-entry array.
        for (std::uint32_t k = 0; k < c.ch && k < 8; ++k) out += " A" + audio(c.audio[k]);
        for (const Index::Meta& m : c.meta) out += " M" + meta(m);
        out += "\n";
    }
    out += text(d.editlistTable.path) + "\n";
    for (const Index::Editlist& e : d.editlistTable.editlists) {
        out += text(e.editlistId) + " " + hex(e.umid, 22) + " " + text(e.file) + " " + std::to_string(e.dur) + " " +
               std::to_string(e.ch) + " " + std::to_string(e.aspectRatio) + " M" + meta(e.meta) + " F";
        // The F and C marks keep the two lists apart: a 3 in fps alone reads " F3, C", in
        // videoCodec alone " F C3,".
        for (std::int32_t f : e.fps) out += std::to_string(f) + ",";
        out += " C";
        for (std::int32_t v : e.videoCodec) out += std::to_string(v) + ",";
        out += "\n";
    }
    out += text(d.componentTable.path) + "\n";
    for (const Index::Component& c : d.componentTable.components)
        out += text(c.componentId) + " " + hex(c.umid, 22) + " " + text(c.file) + " " + std::to_string(c.fps) + " " +
               std::to_string(c.dur) + " " + std::to_string(c.ch) + " " + ids(c.referer) +
               std::to_string(c.playable) + " A" + audio(c.audio) + "\n";
    return out;
}

TEST_F(IndexWriterTest, RecordReadsEveryFieldAndUpdatesWriteItBackEqual) {
    using namespace toctest;
    ASSERT_EQ(load(index(fullClip(1) + fullClip(2, 3) + clip(3), editlist(1, " aspectRatio=\"4:3\"") + editlist(2),
                         component(1) + component(2))),
              0u);
    // Starts non-zero, so the check for 0 also proves that the call wrote it.
    std::uint32_t code = 1;
    const Index::IndexData* data = writer_.getIndexData(code);
    ASSERT_EQ(code, 0u);
    ASSERT_NE(data, nullptr);
    // The record belongs to the writer, so a copy is needed to hold the state from before the
    // updates.
    const Index::IndexData before = *data;
    ASSERT_EQ(before.clipTable.clips.size(), 3u);
    const Index::Clip& c = before.clipTable.clips[1];
    EXPECT_EQ(text(c.clipId), "C0002");
    EXPECT_EQ(c.ch, 3u);
    // The texts become codes: 16:9 is 2, 4:3 is 1, and a missing attribute is 0, as the edit lists
    // below show.
    EXPECT_EQ(c.aspectRatio, 2);
    EXPECT_EQ(c.fps, 2);
    // The number after "CH" is kept, so the third element's CH3 reads as 3.
    EXPECT_EQ(c.audio[2].trackDst, std::vector<std::uint32_t>{3});
    EXPECT_EQ(c.audio[2].type, 2);
    EXPECT_EQ(c.video.clipBegin, 3u);
    EXPECT_EQ(c.subStream.type, 1);
    EXPECT_EQ(c.rtmeta.type, 1);
    ASSERT_EQ(c.meta.size(), 2u);
    EXPECT_EQ(c.meta[0].type.code, 1);
    EXPECT_EQ(c.meta[1].type.code, 2);
    ASSERT_EQ(c.referer.size(), 1u);
    EXPECT_EQ(text(c.referer[0].data()), "E0001");
    EXPECT_EQ(before.editlistTable.editlists[0].aspectRatio, 1);
    EXPECT_EQ(before.editlistTable.editlists[1].aspectRatio, 0);
    EXPECT_EQ(text(before.componentTable.path), "/Sub/");
    EXPECT_EQ(before.componentTable.components[1].audio.trackDst, std::vector<std::uint32_t>{1});

    // Each entry replaced by its own record: the document reads as the same record and parses.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(writer_.updateClip(before.clipTable.clips[i].clipId, before.clipTable.clips[i]), 0u);
    for (const auto& e : before.editlistTable.editlists) ASSERT_EQ(writer_.updateEditlist(e.editlistId, e), 0u);
    for (const auto& p : before.componentTable.components) ASSERT_EQ(writer_.updateComponent(p.componentId, p), 0u);
    // The left side is read again from the edited document, so the comparison covers a full trip
    // from record to elements and back.
    EXPECT_EQ(describe(*writer_.getIndexData(code)), describe(before));
    ASSERT_EQ(reread(), META_OK) << info_.status << " line " << info_.line << "\n" << text_;
    EXPECT_EQ(count(index_->clips), 3);
    EXPECT_EQ(index_->clips->info->ch, 2u);
}

TEST_F(IndexWriterTest, UpdatesKeepTheEntryInPlace) {
    using namespace toctest;
    ASSERT_EQ(load(index(fullClip(1) + fullClip(2), editlist(1) + editlist(2) + editlist(3))), 0u);
    std::uint32_t code = 0;
    Index::IndexData data = *writer_.getIndexData(code);
    Index::Editlist e = data.editlistTable.editlists[1];
    e.dur = 77;
    ASSERT_EQ(writer_.updateEditlist(L"E0002", e), 0u);
    // An update never adds: the same record under an unknown id is refused, and the table still
    // has three entries afterwards.
    EXPECT_EQ(writer_.updateEditlist(L"E0009", e), kErrNotFound);
    // ch 1 with four filled entries: one audio element.
    Index::Clip c = data.clipTable.clips[0];
    // fullClip(1) fills entries 0 and 1. Copying entry 0 into 2 and 3 makes four filled, of which
    // ch = 1 lets only the first through.
    c.audio[2] = c.audio[3] = c.audio[0];
    c.ch = 1;
    ASSERT_EQ(writer_.updateClip(L"C0001", c), 0u);
    const Index::IndexData& after = *writer_.getIndexData(code);
    ASSERT_EQ(after.editlistTable.editlists.size(), 3u);
    EXPECT_EQ(text(after.editlistTable.editlists[1].editlistId), "E0002");
    EXPECT_EQ(after.editlistTable.editlists[1].dur, 77u);
    EXPECT_EQ(text(after.clipTable.clips[0].clipId), "C0001");
    EXPECT_EQ(after.clipTable.clips[0].ch, 1u);
    ASSERT_EQ(reread(), META_OK) << text_;
    std::size_t audios = 0;
    // Counts audio elements up to the first mention of C0002, which is the second clip's own id,
    // so only the first clip's elements are counted.
    for (std::size_t at = text_.find("<audio"); at != std::string::npos && at < text_.find("C0002"); at = text_.find("<audio", at + 1))
        ++audios;
    EXPECT_EQ(audios, 1u);
    EXPECT_EQ(index_->editlists->next->dur, 77u);
}

TEST_F(IndexWriterTest, RefusalsAndOtherRoots) {
    using namespace toctest;
    std::uint32_t code = 0;
    EXPECT_EQ(writer_.getIndexData(code), nullptr);
    EXPECT_EQ(code, kErrNoDocument);
    EXPECT_EQ(writer_.updateClip(L"C0001", Index::Clip{}), kErrNoDocument);
    // A well-formed document under another root is no error for getIndexData: it gives an empty
    // record with code 0.
    const std::string other = "<other qarinId=\"00\"/>";
    ASSERT_EQ(load(other), 0u);
    const Index::IndexData* empty = writer_.getIndexData(code);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(empty->clipTable.clips.empty());

    struct Case {
        const char* what;
        std::string clip;
        std::uint32_t code;
    } cases[] = {
        {"nine audio elements", fullClip(1, 8) + "", kErrTableFull},
        {"bad trackDst", fullClip(1), kErrBindRequired},
        {"43-digit umid", fullClip(1), kErrHexLength},
        {"seven-character id", fullClip(1), kErrTextTooLong},
        {"unknown rtmeta type", fullClip(1), kErrTextTooLong},
    };
    // Replaces the first occurrence only. If the text is not there, find returns npos and replace
    // throws, so a case cannot run unedited by accident.
    auto edit = [](std::string& s, const std::string& from, const std::string& to) {
        s.replace(s.find(from), from.size(), to);
    };
    // The clip already has eight audio elements, as many as the record holds; this one is the
    // ninth.
    edit(cases[0].clip, "<subStream", "<audio trackDst=\"CH9\"/><subStream");
    edit(cases[1].clip, "trackDst=\"CH1\"", "trackDst=\"C1\"");
    // The first match is the clip's own umid. Cutting one digit leaves 43, while 22 bytes need
    // exactly 44.
    edit(cases[2].clip, umid44(1), umid44(1).substr(1));
    // Seven characters do not fit clipId, which holds five and the terminator.
    edit(cases[3].clip, "clipId=\"C0001\"", "clipId=\"C000001\"");
    edit(cases[4].clip, "type=\"basic\"", "type=\"other\"");
    for (const Case& c : cases) {
        // Loading succeeds in every case because the XML itself is well formed; the fault surfaces
        // only when the record is bound.
        ASSERT_EQ(load(index(c.clip)), 0u) << c.what;
        EXPECT_EQ(writer_.getIndexData(code), nullptr) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
    }
}

TEST_F(IndexWriterTest, StoredNamespaceFollowsTheMode) {
    using namespace toctest;
    ASSERT_EQ(load(index(fullClip(1))), 0u);
    // Set after the load, which shows that the namespace is chosen while storing and not taken
    // from the loaded text.
    MetafilesTestAccess::setNorl23ModeQuery([] { return true; });
    SharedByteBuffer out;
    ASSERT_EQ(writer_.store(out), 0u);
    // The query is global state, so it is put back at once for the tests that follow.
    MetafilesTestAccess::setNorl23ModeQuery(nullptr);
    const std::string stored(reinterpret_cast<const char*>(out.data()), out.size());
    EXPECT_NE(stored.find("xmlns=\"urn:schemas-lumbraMedia:index:ver.1.40\""), std::string::npos) << stored;
}

TEST_F(IndexWriterTest, LoadAndCheck) {
    using namespace toctest;
    bool component = false;
    std::string disc;
    // A recordable format: 8 channels of 24-bit audio with this codec at 59.94i.
    const std::string sound = index(fullClip(1, 8, metaVideoCodecText(20)), "", toctest::component(1));
    auto file = [](const std::string& text) { return IndexFile(L"", std::vector<std::uint8_t>(text.begin(), text.end())); };
    _Clip_Param param{};
    EXPECT_EQ(writer_.loadAndCheck(file(sound), param, component, disc), 0u);
    EXPECT_TRUE(component);
    EXPECT_EQ(disc, kDiscId);
    const std::string dropped = index(fullClip(1) + clip(2, "", "0"));
    EXPECT_EQ(writer_.loadAndCheck(file(dropped), param, component, disc), kErrBadIndex);
    // The flag was true from the first call, so false here shows that a refused index overwrites
    // it too.
    EXPECT_FALSE(component);
    // Unlike getIndexData, which accepts another root as empty, this check refuses it.
    const std::string foreign = "<aliasList/>";
    EXPECT_EQ(writer_.loadAndCheck(file(foreign), param, component, disc), kErrBadIndex);

    // The facade reads the QARIN folder's file, the backup when the file is missing.
    test::TempVolume volume;
    IndexStreamWriter facade;
    // The index cache outlives a test, so it is emptied to stop an earlier volume's file from
    // answering.
    IndexFile::clear();
    EXPECT_EQ(facade.load(volume.files(), L"\\QARIN\\"), kErrNoIndexFile);
    volume.put("QARIN/INDEX.BUP", sound);
    EXPECT_EQ(facade.loadAndCheck(volume.files(), L"\\QARIN\\", param, component, disc), 0u);
    ASSERT_EQ(facade.load(volume.files(), L"\\QARIN\\"), 0u);
    // The loaded writer holds its own document, so the record can still be read once the cache is
    // empty.
    IndexFile::clear();
    std::uint32_t code = 0;
    EXPECT_EQ(facade.getIndexData(code)->clipTable.clips.size(), 1u);
}

TEST_F(IndexWriterTest, FacadeStoreReachesTheDiscThroughFlush) {
    using namespace toctest;
    test::TempVolume volume;
    volume.put("QARIN/INDEX.XML", index(fullClip(1) + fullClip(2)));
    IndexFile::clear();
    ProviderTarget target{L"\\", L"", L"\\QARIN", L"\\QARIN", &volume.files()};
    NRTMetaFileProviderTestAccess::reset();
    NRTMetaFileProvider* provider = createNRTMetaFileProvider({&target, 13, {}, 0});
    ASSERT_NE(provider, nullptr);
    {
        IndexStreamWriter writer;
        ASSERT_EQ(writer.create(provider), 0u);
        ASSERT_EQ(writer.load(volume.files(), L"\\QARIN\\"), 0u);
        // A store into a buffer of the caller's is not what the disc gets.
        SharedByteBuffer elsewhere;
        ASSERT_EQ(writer.impl().store(elsewhere), 0u);
        EXPECT_FALSE(writer.impl().stored());
        // The facade passes the failed result to the provider, where getLastError finds it with
        // the writer's kind.
        EXPECT_EQ(writer.deleteClip(L"C0009"), kErrNotFound);
        LastErrorRecord last;
        provider->getLastError(last);
        EXPECT_EQ(last.writerKind, static_cast<std::uint32_t>(kIndexWriter));
        EXPECT_EQ(last.errorCode, kErrNotFound);
        ASSERT_EQ(writer.deleteClip(L"C0001"), 0u);
        // Only this overload marks the writer as stored, which is what lets flush put the edited
        // index on the disc.
        ASSERT_EQ(writer.store(), 0u);
        ASSERT_EQ(provider->flush(), 0u);
    }
    destroyNRTMetaFileProvider();
    IndexFile::clear();
    // Read straight from the volume, not through a writer, so this is what flush really wrote:
    // C0001 gone and one clip left.
    text_ = volume.get("QARIN/INDEX.XML");
    EXPECT_EQ(text_.find("C0001"), std::string::npos);
    ASSERT_EQ(ParseIndex(text_.data(), static_cast<std::int32_t>(text_.size()), &index_, handle_, &info_), META_OK);
    EXPECT_EQ(count(index_->clips), 1);
}

}  // namespace
}  // namespace NorlWriter
