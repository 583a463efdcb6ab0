// The alias writer's edits, checked by applying what it stores to an index through the library.
#include "writer/metafiles/mf_alias_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/writeraccess/nrt_provider_access.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/metafiles/mf_index_writer.h"
#include "writer/metafiles/mf_store.h"
#include "writer/metafiles/mf_test_support.h"
#include "writer/metafiles/mf_text.h"
#include "writer/metafiles/mf_binding_text.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/xml/xml_toc_test_support.h"

namespace NorlWriter {
namespace {

// Both callbacks ignore their arguments and return 0. SetUp installs them, so parse errors that
// tests provoke on purpose print nothing through them.
std::int32_t quietDebug(const char*, va_list) { return 0; }
std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }

// The same eight bytes twice. Written as hex, the id is 0123456789ABCDEF0123456789ABCDEF, the text
// that tests look for in stored files.
const std::uint8_t kDisc[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Two hex digits make one byte, so the 44 digits fill exactly 22 bytes; out must have room for
// them.
void umid22(int n, std::uint8_t* out) { XMLTemplate::decodeHex(fromUtf8(toctest::umid44(n)), out, 22); }

// Builds a clip, edit list or component alias alike. The id member has a different name in each
// record, so it is written through a cast to the start of the record: A must begin with a wide
// character id of at least five characters. A shorter id such as E001 is padded with a zero. A
// five character id gets no terminator from the copy, so that has to come from the record's own
// initial state. Values are cut at 63 characters.
template <class A>
A alias(const wchar_t* id, int umidNumber, const std::wstring& value) {
    A a;
    std::wcsncpy(reinterpret_cast<wchar_t*>(&a), id, 5);
    umid22(umidNumber, a.umid);
    std::wcsncpy(a.value, value.c_str(), 63);
    return a;
}

// Owns the index that ParseIndex hands out and frees it with the fixture, so a test that an ASSERT
// ends early still releases it.
struct IndexRecord {
    IdxIndex* p = nullptr;
    ~IndexRecord() {
        if (p) idxFreeIndex(p);
    }
    IdxIndex* operator->() const { return p; }
    IdxIndex* get() const { return p; }
};

// Turns a missing clip, info or alias into an empty string, so callers can compare or measure the
// result without null checks. An absent alias and an empty one look the same here.
const char* aliasOf(const IdxClip* c) { return c && c->info && c->info->alias ? c->info->alias : ""; }

class AliasWriterTest : public ::testing::Test {
protected:
    // Each test starts with the library silenced and an index of two clips, one edit list and two
    // components. A test that needs other entries replaces indexText_ before it calls apply.
    void SetUp() override {
        MetaDebugCallbacks cb{nullptr, quietError, quietDebug};
        metaSetDebugCallbacks(&cb);
        IndexFile::clear();
        indexText_ = toctest::index(toctest::clip(1) + toctest::clip(2), toctest::editlist(1),
                                    toctest::component(1) + toctest::component(2));
    }
    // Stores, then applies the stored list to a fresh index.
    std::int32_t apply() {
        // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_EQ(writer_.store(), 0u);
        SharedByteBuffer out;
        writer_.getData(out);
        // Kept in the fixture so that tests can search the stored text and print it when a check
        // fails.
        text_.assign(reinterpret_cast<const char*>(out.data()), out.size());
        MetaParserHandle* handle = metaCreateParserHandle();
        MetaIndexErrorInfo indexInfo{};
        // A second call would otherwise leak the earlier index. The pointer is nulled as well, so
        // that a failed parse cannot leave the destructor a freed one.
        if (index_.p) idxFreeIndex(index_.p);
        index_.p = nullptr;
        EXPECT_EQ(ParseIndex(indexText_.data(), static_cast<std::int32_t>(indexText_.size()), &index_.p, handle,
                             &indexInfo),
                  META_OK);
        MetaErrorInfo info{};
        // The aliases are attached to entries of index_, so the index has to be parsed first. The
        // result is returned rather than checked, which lets the caller assert on it and stop
        // there.
        const std::int32_t r =
            ParseAliasList(text_.data(), static_cast<std::int32_t>(text_.size()), index_.get(), handle, &info);
        metaDestroyParserHandle(handle);
        return r;
    }
    static const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }
    // Wraps the tables in a list element that carries the disc id. The body goes in as raw XML.
    std::string aliasText(const std::string& body) const {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<aliasList xmlns=\"urn:schemas-lumbraMedia:aliasList:ver.1.10\" "
               "qarinIdRef=\"" +
               std::string(toctest::kDiscId) + "\">" + body + "</aliasList>";
    }
    // idName selects the table's id attribute: clipId, editlistId or componentId. The value is not
    // escaped, so a caller that wants a less-than sign must pass its entity.
    std::string aliasLine(const char* idName, const std::string& id, int umid, const std::string& value) const {
        return "<alias " + std::string(idName) + "=\"" + id + "\" umid=\"" + toctest::umid44(umid) + "\" value=\"" +
               value + "\"/>";
    }
    void TearDown() override { IndexFile::clear(); }
    // 16 << 20 is 16 MiB. Declared first, the area is constructed before the writer and the index
    // and destroyed after them; keep it ahead of both.
    MetaLibArea area_{16 << 20};
    AliasStreamWriterImpl writer_;
    IndexRecord index_;
    std::string indexText_, text_;
};

TEST_F(AliasWriterTest, NewListHasTheDiscIdAndTwoEmptyTables) {
    ASSERT_EQ(writer_.init(kDisc), 0u);
    ASSERT_EQ(apply(), META_OK) << text_;
    EXPECT_NE(text_.find("qarinIdRef=\"0123456789ABCDEF0123456789ABCDEF\""), std::string::npos) << text_;
    EXPECT_NE(text_.find("<clipTable"), std::string::npos);
    EXPECT_NE(text_.find("<editlistTable"), std::string::npos);
    EXPECT_EQ(text_.find("componentTable"), std::string::npos);
    // Starts at 1 so that the check for 0 below proves that getAliasData wrote the code.
    std::uint32_t code = 1;
    const Alias::AliasData* data = writer_.getAliasData(code);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(std::memcmp(data->qarinIdRef, kDisc, 16), 0);
    EXPECT_TRUE(data->clipTable.aliases.empty());
}

TEST_F(AliasWriterTest, EditsReachTheIndexAndTheStoredListReadsBackEqual) {
    ASSERT_EQ(writer_.init(kDisc), 0u);
    // A new list has no component table, so this first add also has to bring the table into being.
    // The ampersand, quotes and angle brackets in these values must survive escaping on store and
    // parsing in the library.
    ASSERT_EQ(writer_.addComponentAliasName(alias<Alias::ComponentAlias>(L"P0001", 0x3001, L"first & \"one\"")), 0u);
    ASSERT_EQ(writer_.addComponentAliasName(alias<Alias::ComponentAlias>(L"P0002", 0x3002, L"second <two>")), 0u);
    ASSERT_EQ(writer_.addEditlistAliasName(alias<Alias::EditlistAlias>(L"E0001", 0x2001, L"edit \u00e9")), 0u);
    ASSERT_EQ(writer_.renameComponentAliasName(L"second <two>", L"renamed"), 0u);
    ASSERT_EQ(apply(), META_OK) << text_;
    EXPECT_STREQ(aliasOf(index_->components), "first & \"one\"");
    EXPECT_STREQ(aliasOf(index_->components->next), "renamed");
    ASSERT_NE(index_->editlists, nullptr);
    EXPECT_STREQ(index_->editlists->alias, "edit \xC3\xA9");

    // What was stored, loaded into a second writer, reads as the same record.
    std::uint32_t code = 0;
    // A copy of the record, to be compared with what the second writer reads back.
    const Alias::AliasData before = *writer_.getAliasData(code);
    AliasStreamWriterImpl again;
    test::TempVolume volume;
    volume.put("QARIN/ALIAS.XML", text_);
    ASSERT_EQ(again.load(volume.files(), L"\\QARIN\\ALIAS.XML"), 0u);
    const Alias::AliasData* after = again.getAliasData(code);
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(after->componentTable.aliases.size(), 2u);
    ASSERT_EQ(after->editlistTable.aliases.size(), 1u);
    EXPECT_EQ(std::memcmp(after->qarinIdRef, before.qarinIdRef, 16), 0);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto &a = after->componentTable.aliases[i], &b = before.componentTable.aliases[i];
        EXPECT_EQ(std::wstring(a.componentId), std::wstring(b.componentId));
        EXPECT_EQ(std::memcmp(a.umid, b.umid, 22), 0);
        EXPECT_EQ(std::wstring(a.value), std::wstring(b.value));
    }
    EXPECT_EQ(std::wstring(after->editlistTable.aliases[0].value), L"edit \u00e9");
}

TEST_F(AliasWriterTest, LoadedListDeletesAndRenamesTheFirstMatchOnly) {
    test::TempVolume volume;
    volume.put("QARIN/ALIAS.XML",
               aliasText("<clipTable>" + aliasLine("clipId", "C0001", 1, "same") + aliasLine("clipId", "C0002", 2, "same") +
                         "</clipTable><editlistTable/>"));
    ASSERT_EQ(writer_.load(volume.files(), L"\\QARIN\\ALIAS.XML"), 0u);
    // Both entries hold the value "same". The rename must change the entry at index 0 and leave
    // the one at index 1.
    ASSERT_EQ(writer_.renameClipAliasName(L"same", L"one"), 0u);
    std::uint32_t code = 0;
    const Alias::AliasData* data = writer_.getAliasData(code);
    ASSERT_EQ(data->clipTable.aliases.size(), 2u);
    EXPECT_EQ(std::wstring(data->clipTable.aliases[0].value), L"one");
    EXPECT_EQ(std::wstring(data->clipTable.aliases[1].value), L"same");
    ASSERT_EQ(writer_.deleteClipAliasName(L"one"), 0u);
    // The delete above removed the only "one", so a repeat finds nothing. The next line shows that
    // matching is case sensitive: "SAME" does not find "same".
    EXPECT_EQ(writer_.deleteClipAliasName(L"one"), kErrNotFound);
    EXPECT_EQ(writer_.renameClipAliasName(L"SAME", L"x"), kErrNotFound);
    ASSERT_EQ(apply(), META_OK) << text_;
    EXPECT_STREQ(aliasOf(index_->clips), "");
    EXPECT_STREQ(aliasOf(index_->clips->next), "same");
}

TEST_F(AliasWriterTest, RefusalsLeaveTheDocumentAsItWas) {
    const Alias::EditlistAlias e = alias<Alias::EditlistAlias>(L"E0001", 0x2001, L"e");
    // Before init or load there is nothing to edit, so adding, deleting and storing each answer
    // kErrNoDocument.
    EXPECT_EQ(writer_.addEditlistAliasName(e), kErrNoDocument);
    EXPECT_EQ(writer_.deleteClipAliasName(L"x"), kErrNoDocument);
    EXPECT_EQ(writer_.store(), kErrNoDocument);

    test::TempVolume volume;
    volume.put("QARIN/ALIAS.XML", aliasText("<clipTable/>"));
    ASSERT_EQ(writer_.load(volume.files(), L"\\QARIN\\ALIAS.XML"), 0u);
    // The loaded list has only a clip table. An edit list alias is refused when its table is
    // absent, while the component alias below is accepted and its table appears.
    EXPECT_EQ(writer_.addEditlistAliasName(e), kErrBindRequired);
    std::uint32_t code = 0;
    EXPECT_TRUE(writer_.getAliasData(code)->editlistTable.aliases.empty());
    EXPECT_EQ(writer_.addComponentAliasName(alias<Alias::ComponentAlias>(L"P0001", 0x3001, L"c")), 0u);
    EXPECT_EQ(writer_.getAliasData(code)->componentTable.aliases.size(), 1u);
}

// Values the library's alias field cannot hold fail the store rather than vanish from the file.
TEST_F(AliasWriterTest, StoreRefusesWhatTheListCannotCarry) {
    struct Case {
        const wchar_t* id;
        std::wstring value;
        std::uint32_t code;
    } cases[] = {
        {L"E0001", std::wstring(56, L'a'), 0},
        {L"E0001", std::wstring(28, L'\u00e9'), 0},
        {L"E0001", std::wstring(57, L'a'), kErrSerialize},
        {L"E0001", std::wstring(64, L'a'), kErrTextTooLong},
        {L"E001", L"short id", kErrSerialize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value.size() << " " << toUtf8(c.id));
        // Starts a fresh list for each case, so the rename of "x" below cannot meet an entry from
        // the case before.
        ASSERT_EQ(writer_.init(kDisc), 0u);
        ASSERT_EQ(writer_.addEditlistAliasName(alias<Alias::EditlistAlias>(c.id, 0x2001, L"x")), 0u);
        // The long value comes in by rename because alias() would cut it to 63 characters. The
        // rename itself succeeds; the refusal comes from store.
        ASSERT_EQ(writer_.renameEditlistAliasName(L"x", c.value), 0u);
        EXPECT_EQ(writer_.store(), c.code);
        // The third case follows two successful stores, so it also shows that stored() does not
        // stay true from an earlier list.
        EXPECT_EQ(writer_.stored(), c.code == 0);
    }
}

TEST_F(AliasWriterTest, ManyEscapedAliasesOutgrowTheFirstBuffer) {
    std::string clips;
    for (int n = 1; n <= 40; ++n) clips += toctest::clip(n);
    indexText_ = toctest::index(clips);
    std::string lines, brackets;
    for (int i = 0; i < 40; ++i) brackets += "&lt;";
    // Each value decodes to 10 letters, one or two digits and 40 less-than signs, 51 or 52 bytes,
    // which stays within the 56 that a store accepts. Escaped, the signs alone take 160 characters
    // per alias, or 6400 for the 40 aliases.
    for (int n = 1; n <= 40; ++n)
        lines += aliasLine("clipId", toctest::idText('C', n), n, std::string(10, 'a') + std::to_string(n) + brackets);
    test::TempVolume volume;
    volume.put("QARIN/ALIAS.XML", aliasText("<clipTable>" + lines + "</clipTable><editlistTable/>"));
    ASSERT_EQ(writer_.load(volume.files(), L"\\QARIN\\ALIAS.XML"), 0u);
    ASSERT_EQ(apply(), META_OK);
    int n = 0;
    // Adds 1 for each alias longer than 50 bytes. The shortest is 51, so an alias that was lost or
    // cut to 50 or fewer brings the total below 40.
    for (const IdxClip* c = index_->clips; c; c = c->next) n += std::strlen(aliasOf(c)) > 50;
    EXPECT_EQ(n, 40);
}

TEST_F(AliasWriterTest, LoadAndCheckAndReRead) {
    test::TempVolume volume;
    // The default index has clips 1 and 2 only, so C0009 names a clip that it lacks. loadAndCheck
    // still accepts the list.
    const std::string list = aliasText("<clipTable>" + aliasLine("clipId", "C0001", 1, "kept") +
                                       aliasLine("clipId", "C0009", 9, "unknown") +
                                       "</clipTable><editlistTable/>");
    volume.put("QARIN/ALIAS.XML", list);
    volume.put("QARIN/EMPTY.XML", "");
    auto file = [](const std::string& text) { return IndexFile(L"", std::vector<std::uint8_t>(text.begin(), text.end())); };
    struct Case {
        const wchar_t* path;
        std::string index;
        std::uint32_t code;
    } cases[] = {
        {L"\\QARIN\\ALIAS.XML", indexText_, 0},
        {L"\\QARIN\\NONE.XML", indexText_, kErrAliasRead},
        {L"\\QARIN\\EMPTY.XML", indexText_, kErrLibraryParse},
        {L"\\QARIN\\ALIAS.XML", "<indexFile/>", kErrBadIndex},
    };
    for (const Case& c : cases)
        EXPECT_EQ(writer_.loadAndCheck(volume.files(), c.path, file(c.index)), c.code) << toUtf8(c.path);

    // The re-read keeps what the library accepts: the alias of an unknown clip is gone.
    ProviderTarget target{L"\\", L"", L"\\QARIN", L"\\QARIN", &volume.files()};
    NRTMetaFileProviderRecord record{&target, 10, {}, 0};
    NRTMetaFileProvider provider(record);
    // The same list is refused while the volume has no INDEX.XML, and accepted once the file is
    // put there.
    EXPECT_EQ(writer_.parse(provider, bytes(list), list.size()), kErrNoIndex);
    volume.put("QARIN/INDEX.XML", indexText_);
    ASSERT_EQ(writer_.parse(provider, bytes(list), list.size()), 0u);
    std::uint32_t code = 0;
    const Alias::AliasData* data = writer_.getAliasData(code);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->clipTable.aliases.size(), 1u);
    EXPECT_EQ(std::wstring(data->clipTable.aliases[0].value), L"kept");
    const std::string broken = "<aliasList/>";
    EXPECT_EQ(writer_.parse(provider, bytes(broken), broken.size()), kErrLibraryParse);
    // The failed parse also dropped the list held before it: the answer is kErrNoDocument, not
    // success for the "kept" alias that was there.
    EXPECT_EQ(writer_.deleteClipAliasName(L"kept"), kErrNoDocument);
}

TEST_F(AliasWriterTest, FacadeRecordsFailuresAndStoresForReal) {
    test::TempVolume volume;
    ProviderTarget target{L"", L"", L"\\QARIN", L"\\QARIN", &volume.files()};
    NRTMetaFileProviderRecord record{&target, 10, {}, 0};
    NRTMetaFileProviderTestAccess::reset();
    NRTMetaFileProvider* provider = createNRTMetaFileProvider(record);
    ASSERT_NE(provider, nullptr);
    {
        AliasStreamWriter writer;
        ASSERT_EQ(writer.create(provider), 0u);
        // A path that ends in a backslash names no file. The failure must come back to the caller
        // and also be recorded in the provider, together with the kind of writer that failed.
        EXPECT_EQ(writer.load(volume.files(), L"\\QARIN\\"), kErrParse);
        LastErrorRecord last;
        provider->getLastError(last);
        EXPECT_EQ(last.writerKind, static_cast<std::uint32_t>(kAliasWriter));
        EXPECT_EQ(last.errorCode, kErrParse);
        // The failed load does not block the facade: init starts a new list on the same writer.
        ASSERT_EQ(writer.init(kDisc), 0u);
        ASSERT_EQ(writer.store(), 0u);
        EXPECT_EQ(provider->flush(), 0u);
        EXPECT_NE(volume.get("QARIN/ALIAS.XML").find("0123456789ABCDEF0123456789ABCDEF"), std::string::npos);
    }
    destroyNRTMetaFileProvider();
}

}  // namespace
}  // namespace NorlWriter

namespace NorlWriter {
namespace {

// A full volume: every clip, edit list and component with its alias, through both writers.
TEST_F(AliasWriterTest, FullVolumeLoadsAndStores) {
    using namespace toctest;
    std::string clips, edls, comps, clipAliases, edlAliases, compAliases;
    for (int n = 1; n <= 1200; ++n) {
        clips += clip(n);
        clipAliases += aliasLine("clipId", idText('C', n), n, "clip " + std::to_string(n));
    }
    for (int n = 1; n <= 99; ++n) {
        edls += editlist(n);
        comps += component(n);
        // The offsets keep the umid numbers of the three kinds apart: clips use 1 to 0x4B0, edit
        // lists 0x2001 to 0x2063 and components 0x3001 to 0x3063.
        edlAliases += aliasLine("editlistId", idText('E', n), 0x2000 + n, "edit " + std::to_string(n));
        compAliases += aliasLine("componentId", idText('P', n), 0x3000 + n, "part " + std::to_string(n));
    }
    indexText_ = index(clips, edls, comps);

    // From here on this name hides the toctest function used just above, so the index text has to
    // be built first.
    IndexStreamWriterImpl index;
    ASSERT_EQ(index.load(bytes(indexText_), indexText_.size()), 0u);
    std::uint32_t code = 0;
    const Index::IndexData* data = index.getIndexData(code);
    ASSERT_NE(data, nullptr) << code;
    EXPECT_EQ(data->clipTable.clips.size(), 1200u);
    EXPECT_EQ(data->editlistTable.editlists.size(), 99u);
    EXPECT_EQ(data->componentTable.components.size(), 99u);
    ASSERT_EQ(index.store(), 0u);
    SharedByteBuffer stored;
    index.getData(stored);
    // Replaces the generated text with the index writer's own output, so that apply() parses what
    // that writer stored and puts the aliases on it.
    indexText_.assign(reinterpret_cast<const char*>(stored.data()), stored.size());

    test::TempVolume volume;
    volume.put("QARIN/ALIAS.XML", aliasText("<clipTable>" + clipAliases + "</clipTable><editlistTable>" + edlAliases +
                                            "</editlistTable><componentTable>" + compAliases + "</componentTable>"));
    ASSERT_EQ(writer_.load(volume.files(), L"\\QARIN\\ALIAS.XML"), 0u);
    ASSERT_EQ(apply(), META_OK);
    int clipsWithAlias = 0, components = 0;
    // aliasOf never returns null, so reading its first character is enough to tell whether the
    // clip has an alias.
    for (const IdxClip* c = index_->clips; c; c = c->next) clipsWithAlias += *aliasOf(c) != 0;
    for (const IdxClip* c = index_->components; c; c = c->next) components += *aliasOf(c) != 0;
    EXPECT_EQ(clipsWithAlias, 1200);
    EXPECT_EQ(components, 99);
    // The counts would also match if aliases had landed on the wrong clips; this checks one of
    // them by its text.
    EXPECT_STREQ(aliasOf(index_->clips->next), "clip 2");
}

}  // namespace
}  // namespace NorlWriter
