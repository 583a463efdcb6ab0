/*
 * Compares the text of the alias list, the disc metadata and the SMIL edit list with expected
 * documents, and checks which input is refused. Small builders fill the records with memory from
 * the library's pool, so the fixture's area has to exist before they run. Most documents go
 * through written, which also tries the exact buffer size and one byte less. The disc and
 * edit-list golden texts are checked against the schema as well.
 */
#include "writer/metalib/meta_list_xml.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_srlz_test_support.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/metalib/meta_title.h"

namespace {

using Writer = std::int32_t (*)(char*, std::int32_t, std::int32_t*);

// Writes into a buffer of exactly the right size; checks one byte less fails with an empty buffer.
std::string written(const std::function<std::int32_t(char*, std::int32_t, std::int32_t*)>& write) {
    std::vector<char> buffer(1 << 16, 'x');
    // Starts at -1, so a writer that reports success without setting the length is noticed.
    std::int32_t length = -1;
    EXPECT_EQ(write(buffer.data(), static_cast<std::int32_t>(buffer.size()), &length), META_OK);
    // A negative length would turn into a huge size, so it is replaced by 0 and the failure shows
    // up as a text mismatch.
    std::string text(buffer.data(), static_cast<std::size_t>(length > 0 ? length : 0));
    std::int32_t again = -1;
    // The length leaves out the NUL, so length + 1 bytes must be just enough.
    EXPECT_EQ(write(buffer.data(), length + 1, &again), META_OK);
    EXPECT_EQ(again, length);
    // One byte less has no room for the NUL. The buffer still holds the text of the call before,
    // so a NUL in its first byte shows that the failed call emptied it.
    EXPECT_EQ(write(buffer.data(), length, &again), META_OUTOFMEMORY);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(again, 0);
    return text;
}

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Writes consecutive bytes from the seed, so seed 0x10 gives 0x10 to 0x25. A different seed for
// each record shows in the output whose UMID was used.
void fill(std::uint8_t* umid22, std::uint8_t seed) {
    for (int i = 0; i < kIdxUmidSize; ++i) umid22[i] = static_cast<std::uint8_t>(seed + i);
}

// Builds the expected digits for fill's bytes by its own arithmetic, so the test does not lean on
// the conversion it checks.
std::string hex22(std::uint8_t seed) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < kIdxUmidSize; ++i) {
        std::uint8_t b = static_cast<std::uint8_t>(seed + i);
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

class ListXmlTest : public ::testing::Test {
protected:
    // Backs the allocations of the builders below and lasts for one test.
    MetaLibArea area_;
};

// ---- alias list ----

IdxClip* addClip(IdxIndex* index, IdxClip* after, bool component, const char* file, const char* alias,
                 std::uint32_t number, std::uint8_t seed) {
    IdxClip* c = nullptr;
    // The new entry follows after; null is passed for the first one in a list.
    EXPECT_EQ(component ? idxAllocateComponent(index, after, &c) : idxAllocateClip(index, after, &c), META_OK);
    fill(c->umid, seed);
    c->info->file = metaAllocText(file, static_cast<std::uint32_t>(std::strlen(file)));
    // A null alias leaves the field as the allocator set it, while an empty string is stored as an
    // empty text.
    if (alias) c->info->alias = metaAllocText(alias, static_cast<std::uint32_t>(std::strlen(alias)));
    c->info->number = number;
    return c;
}

TEST_F(ListXmlTest, AliasListWithoutComponentAliases) {
    IdxIndex* index = nullptr;
    ASSERT_EQ(idxAllocIndex(&index), META_OK);
    // The ampersand counts as one of the 32 stored characters, though it is written as an entity.
    index->qarinIdRef = metaAllocText("0123456789ABCDEF0123456789ABC&EF", 32);
    IdxClip* c1 = addClip(index, nullptr, false, "C0001C01.SMI", "Interview \"A\"", 1, 0x10);
    // Each of the next three clips breaks one rule: an empty alias, a number above 9999, and a
    // file name of 9 characters instead of 12. Only the first clip may appear in the table.
    IdxClip* c2 = addClip(index, c1, false, "C0002C01.SMI", "", 2, 0x20);
    IdxClip* c3 = addClip(index, c2, false, "C9999C01.SMI", "far", 10000, 0x30);
    IdxClip* c4 = addClip(index, c3, false, "C0004.SMI", "short name", 4, 0x40);
    // A component without alias text must neither raise the namespace version nor add a component
    // table.
    addClip(index, c4, true, "P0001C01.SMI", "", 1, 0x50);
    IdxEditlist* e = nullptr;
    ASSERT_EQ(idxAllocateEditList(index, nullptr, &e, 0), META_OK);
    fill(e->umid, 0x60);
    e->file = metaAllocText("E0001E01.SMI", 12);
    e->alias = metaAllocText("cut<1>", 6);
    e->number = 1;
    const std::string text = written([&](char* b, std::int32_t n, std::int32_t* l) { return alstSrlzAliasList(b, n, index, l); });
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<aliasList xmlns=\"urn:schemas-lumbraMedia:aliasList:ver.1.00\" "
                    "qarinIdRef=\"0123456789ABCDEF0123456789ABC&amp;EF\">\n"
                    "\t<clipTable>\n"
                    "\t\t<alias clipId=\"C0001\" umid=\"" + hex22(0x10) + "\" value=\"Interview &quot;A&quot;\"/>\n"
                    "\t</clipTable>\n"
                    "\t<editlistTable>\n"
                    "\t\t<alias editlistId=\"E0001\" umid=\"" + hex22(0x60) + "\" value=\"cut&lt;1&gt;\"/>\n"
                    "\t</editlistTable>\n"
                    "</aliasList>\n");
    std::int32_t measured = -1;
    // Measuring without a buffer must give the same length as writing.
    EXPECT_EQ(alstSrlzAliasList(nullptr, 0, index, &measured), META_OK);
    EXPECT_EQ(measured, static_cast<std::int32_t>(text.size()));
    idxFreeIndex(index);
}

TEST_F(ListXmlTest, AliasListNamesItsComponentsOnlyWhenOneCarriesAnAlias) {
    IdxIndex* index = nullptr;
    ASSERT_EQ(idxAllocIndex(&index), META_OK);
    index->qarinIdRef = metaAllocText("0123456789ABCDEF0123456789ABCDEF", 32);
    // This one alias is enough for version 1.10 and the component table, while the two empty
    // tables are still written.
    addClip(index, nullptr, true, "P0007C01.SMI", "mic", 7, 0x70);
    const std::string text = written([&](char* b, std::int32_t n, std::int32_t* l) { return alstSrlzAliasList(b, n, index, l); });
    EXPECT_TRUE(has(text, "aliasList:ver.1.10\""));
    EXPECT_TRUE(has(text, "\t<clipTable>\n\t</clipTable>\n\t<editlistTable>\n\t</editlistTable>\n\t<componentTable>\n"
                          "\t\t<alias componentId=\"P0007\" umid=\"" + hex22(0x70) + "\" value=\"mic\"/>\n"
                          "\t</componentTable>\n</aliasList>\n"));
    std::vector<char> buffer(4096);
    std::int32_t length = -1;
    // A null buffer goes only with size 0, and a real one must have room for at least the NUL.
    EXPECT_EQ(alstSrlzAliasList(nullptr, 5, index, &length), META_INVALIDARG);
    EXPECT_EQ(alstSrlzAliasList(buffer.data(), 0, index, &length), META_INVALIDARG);
    // Shortens the identifier to 31 characters, which is refused with META_FAIL and a length of 0.
    index->qarinIdRef[31] = 0;
    EXPECT_EQ(alstSrlzAliasList(buffer.data(), 4096, index, &length), META_FAIL);
    EXPECT_EQ(length, 0);
    idxFreeIndex(index);
}

// ---- disc metadata ----

void title(std::uint8_t* block, const char* usAscii, const char* alias, const char* lang) {
    // Writes into the fixed arrays of a title block. At most size - 1 bytes are copied, so the
    // last byte of each array must already be zero.
    MetaTitle* t = metaTitle(block);
    std::strncpy(t->usAscii, usAscii, sizeof t->usAscii - 1);
    std::strncpy(t->alias, alias, sizeof t->alias - 1);
    std::strncpy(t->lang, lang, sizeof t->lang - 1);
}

// Builds a record with every optional part present, so that one golden text covers them all. The
// caller releases it with dmtFreeDiscMeta.
DmtDiscMeta* discRecord() {
    DmtDiscMeta* d = nullptr;
    EXPECT_EQ(dmtAllocDiscMeta(&d), META_OK);
    std::strcpy(d->qarinIdRef, "0123456789ABCDEF0123456789ABCDEF");
    std::strcpy(d->initializedDate, "2026-12-16T02:00:00Z");
    EXPECT_EQ(dmtAllocateTitle(d), META_OK);
    title(d->mainTitle, "Disc 1", "Disque & un", "fr");
    auto* sub = static_cast<DmtSubTitle*>(xmlMemAlloc(sizeof(DmtSubTitle)));
    // The link is set by hand because the writer follows it until it meets null.
    sub->next = nullptr;
    sub->title = static_cast<std::uint8_t*>(xmlMemAlloc(kNrtTitleSize));
    // Gives the last byte of each text array its zero, which the copies in title do not write.
    std::memset(sub->title, 0, kNrtTitleSize);
    // The empty alias leaves the SubTitle element without a child.
    title(sub->title, "Part <2>", "", "");
    d->subTitle = sub;
    EXPECT_EQ(dmtAllocKeyFrame(d), META_OK);
    // Number 0 stands for no clip, so the golden text has no clipId.
    d->discKeyFrame->clipNumber = 0;
    // The bytes run from 1 to 32. The first must not be zero, or the writer would leave the UMID
    // out.
    for (int i = 0; i < 32; ++i) d->discKeyFrame->umid[i] = static_cast<std::uint8_t>(i + 1);
    d->discKeyFrame->frameCount = 300;
    auto* date = static_cast<DmtUserDate*>(xmlMemAlloc(sizeof(DmtUserDate)));
    date->next = nullptr;
    date->type = metaAllocText("shoot", 5);
    date->value = metaAllocText("2026-12-01T00:00:00Z", 20);
    d->userSpecificDate = date;
    std::strcpy(d->userDiscId, "D&1");
    d->description = metaAllocText("a 'disc'", 8);
    return d;
}

// Without versions the stored ones apply. An explicit version is kept in the record, so it also
// counts for later calls that give none.
std::string discText(DmtDiscMeta* d, std::int32_t v = INT32_MAX, std::int32_t lib = INT32_MAX) {
    return written([&](char* b, std::int32_t n, std::int32_t* l) { return dmtSrlzDiscmetaWithVersion(b, n, d, l, v, lib); });
}

TEST_F(ListXmlTest, DiscMetadataIsTheGoldenTextAndValid) {
    DmtDiscMeta* d = discRecord();
    std::string umid;
    // Builds the digits 01 to 20 in hex, matching the UMID set in discRecord.
    for (int i = 1; i <= 32; ++i) {
        char h[3];
        std::snprintf(h, sizeof h, "%02X", i);
        umid += h;
    }
    const std::string golden =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<DiscMeta xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.2.00\" xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\">\n"
        "\t<QarinIdRef value=\"0123456789ABCDEF0123456789ABCDEF\"/>\n"
        "\t<InitializedDate value=\"2026-12-16T02:00:00Z\"/>\n"
        "\t<MainTitle usAscii=\"Disc 1\">\n"
        "\t\t<lib:Alias xml:lang=\"fr\">Disque &amp; un</lib:Alias>\n"
        "\t</MainTitle>\n"
        "\t<SubTitle usAscii=\"Part &lt;2&gt;\">\n"
        "\t</SubTitle>\n"
        "\t<DiscKeyFrame umid=\"" + umid + "\" frameCount=\"300\"/>\n"
        "\t<UserSpecificDate type=\"shoot\" value=\"2026-12-01T00:00:00Z\"/>\n"
        "\t<UserDiscId value=\"D&amp;1\"/>\n"
        "\t<Description>a &apos;disc&apos;</Description>\n"
        "</DiscMeta>\n";
    EXPECT_EQ(discText(d), golden);
    // Checks the expected text itself; as it equals the written one, this covers the writer's
    // output too.
    EXPECT_EQ(schemaFindings(golden), "");
    dmtFreeDiscMeta(d);
}

TEST_F(ListXmlTest, DiscKeyFrameByVersion) {
    DmtDiscMeta* d = discRecord();
    DmtKeyFrame& k = *d->discKeyFrame;
    k.clipNumber = 3;
    k.uri = metaAllocText("C0003.MXF#t=1&x", 15);
    // Turns the stored 300 frames into 600 from version 110 on, while version 100 keeps 300 and
    // leaves out umid and uri.
    k.frameCountDouble = 2;
    struct Case {
        std::int32_t version;
        const char* line;
    } cases[] = {
        {200, "\t<DiscKeyFrame clipId=\"C0003\" umid=\""},
        {200, "uri=\"C0003.MXF#t=1&amp;x\" frameCount=\"600\"/>\n"},
        {110, "frameCount=\"600\"/>\n"},
        {100, "\t<DiscKeyFrame clipId=\"C0003\" frameCount=\"300\"/>\n"},
    };
    for (const Case& c : cases) EXPECT_TRUE(has(discText(d, c.version, 0), c.line)) << c.version << ": " << c.line;
    EXPECT_FALSE(has(discText(d, 0, 0), "DiscKeyFrame")) << "no key frame below 1.10 but at 1.00";
    EXPECT_TRUE(has(discText(d, 100, 0), "<DiscMeta xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.1.00\" "
                                          "xmlns:lib=\"urn:schemas-lumbraMedia:lib\">"));
    // At version 100 the clip number is all that identifies the frame, so without it the element
    // disappears.
    k.clipNumber = 0;
    EXPECT_FALSE(has(discText(d, 100, 0), "DiscKeyFrame"));
    // Five digits do not fit the clip id, so the document is refused although the buffer is large
    // enough.
    k.clipNumber = 10000;
    std::vector<char> buffer(4096, 'x');
    std::int32_t length = -1;
    EXPECT_EQ(dmtSrlzDiscmetaWithVersion(buffer.data(), 4096, d, &length, 200, 200), META_OUTOFMEMORY);
    EXPECT_EQ(buffer[0], 0);
    dmtFreeDiscMeta(d);
}

TEST_F(ListXmlTest, DiscMetadataStoresOnlyExplicitVersionsAndEscapesItsValues) {
    DmtDiscMeta* d = discRecord();
    // Called only for its effect on the record: INT32_MAX must leave both stored versions at 200.
    discText(d, INT32_MAX, INT32_MAX);
    EXPECT_EQ(d->discMetaNamespaceVersion, 200);
    EXPECT_EQ(d->libNamespaceVersion, 200);
    // Only the disc version is explicit here, so 110 is stored and the lib version stays 200.
    EXPECT_TRUE(has(discText(d, 110, INT32_MAX), "discMeta:ver.1.10\""));
    EXPECT_EQ(d->discMetaNamespaceVersion, 110);
    EXPECT_EQ(d->libNamespaceVersion, 200);
    // The new values are shorter than the ones in place, so they can be copied over them.
    std::strcpy(d->qarinIdRef, "<id>");
    std::strcpy(d->initializedDate, "\"now\"");
    std::strcpy(d->userSpecificDate->value, "1&2");
    const std::string text = discText(d);
    for (const char* piece : {"<QarinIdRef value=\"&lt;id&gt;\"/>", "<InitializedDate value=\"&quot;now&quot;\"/>",
                              "value=\"1&amp;2\"/>"})
        EXPECT_TRUE(has(text, piece)) << piece;
    std::int32_t length = 0;
    char small[8];
    // Unlike the alias list, this writer has no measuring mode and refuses a null buffer.
    EXPECT_EQ(dmtSrlzDiscmetaWithVersion(nullptr, 8, d, &length, 200, 200), META_INVALIDARG);
    EXPECT_EQ(dmtSrlzDiscmetaWithVersion(small, -1, d, &length, 200, 200), META_INVALIDARG);
    dmtFreeDiscMeta(d);
}

// ---- SMIL edit list ----

SmiEditItem* addItem(SmiEditlist* list, SmiEditItem* after, std::uint32_t flags, std::uint32_t kind,
                     std::uint32_t clipBegin, std::uint32_t clipEnd, std::uint32_t begin, std::uint32_t duration) {
    SmiEditItem* it = nullptr;
    EXPECT_EQ(idxInsertEntry(&list->items, after, &it), META_OK);
    it->flags = flags;
    // All three kinds start out equal, which gives a list the writer accepts; a test changes
    // single ones afterwards.
    it->clipBeginKind = it->clipEndKind = it->beginKind = kind;
    it->clipBegin = clipBegin, it->clipEnd = clipEnd, it->begin = begin, it->duration = duration;
    fill(it->umid, 0x10);
    return it;
}

void level(SmiEditItem* it, std::uint32_t unit, std::int32_t whole, std::int32_t hundredths) {
    it->soundLevel = static_cast<SmiSoundLevel*>(xmlMemAlloc(sizeof(SmiSoundLevel)));
    *it->soundLevel = {unit, whole, hundredths};
}

TEST_F(ListXmlTest, EditListIsTheGoldenTextAndValid) {
    SmiEditlist* list = nullptr;
    ASSERT_EQ(smiAllocEditlist(&list), META_OK);
    // At 25 frames a second, 90000 frames are one hour and 250 are ten seconds. The duration
    // equals the clip's length, so no end is written, and the level of 100% is left out as the
    // default.
    SmiEditItem* a = addItem(list, nullptr, SMI_FLAG_WHOLE_CLIP, 3, 90000, 90250, 0, 250);
    a->title = metaAllocText("T&1", 3);
    a->id = metaAllocText("i1", 2);
    level(a, 1, 100, 0);
    // The clip has 100 frames but lasts only 50, so the end is written: 250 + 50 = 300 frames, or
    // 12 seconds. The two flags give a video and an audio element.
    SmiEditItem* b = addItem(list, a, SMI_FLAG_VIDEO | 0x03, 3, 0, 100, 250, 50);
    // Swaps two channels, which is why this item has a trackDst and the next one does not.
    b->channelMap[0] = 2, b->channelMap[1] = 1;
    b->alt = metaAllocText("alt", 3);
    level(b, 2, 3, 50);
    // Three flags give three elements: audio, metastream, and audio with its tracks. Kind 6 is
    // written as smpte-50, and the 100 clip frames move its clock on by 4 seconds.
    SmiEditItem* c = addItem(list, b, SMI_FLAG_ALL_AUDIO | SMI_FLAG_METASTREAM | 0x01, 6, 90000, 90100, 150, 100);
    c->channelMap[0] = 1;
    c->beginKind = 3;  // a clip range at 50 frames placed on the list's 25-frame time line
    level(c, 1, 80, 0);
    const std::string src = "urn:smpte:umid:060A2B34010101050101" + hex22(0x10);
    std::uint8_t own[kIdxUmidSize];
    fill(own, 0x40);
    const std::string golden =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<smil umid=\"060A2B34010101050101" + hex22(0x40) + "\" xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.00:editList\">\n"
        "\t<body>\n"
        "\t\t<par>\n"
        "\t\t\t<ref src=\"" + src + "\" clipBegin=\"smpte-25=01:00:00:00\" clipEnd=\"smpte-25=01:00:10:00\" "
        "begin=\"smpte-25=00:00:00:00\" title=\"T&amp;1\" id=\"i1\"/>\n"
        "\t\t\t<video src=\"" + src + "\" clipBegin=\"smpte-25=00:00:00:00\" clipEnd=\"smpte-25=00:00:04:00\" "
        "begin=\"smpte-25=00:00:10:00\" end=\"smpte-25=00:00:12:00\" alt=\"alt\"/>\n"
        "\t\t\t<audio src=\"" + src + "\" clipBegin=\"smpte-25=00:00:00:00\" clipEnd=\"smpte-25=00:00:04:00\" "
        "begin=\"smpte-25=00:00:10:00\" end=\"smpte-25=00:00:12:00\" soundLevel=\"3.50dB\" trackSrc=\"CH2;CH1\" "
        "trackDst=\"CH1;CH2\"/>\n"
        "\t\t\t<audio src=\"" + src + "\" clipBegin=\"smpte-50=01:00:00:00\" clipEnd=\"smpte-50=01:00:04:00\" "
        "begin=\"smpte-25=00:00:06:00\" soundLevel=\"80%\"/>\n"
        "\t\t\t<metastream src=\"" + src + "\" clipBegin=\"smpte-50=01:00:00:00\" clipEnd=\"smpte-50=01:00:04:00\" "
        "begin=\"smpte-25=00:00:06:00\"/>\n"
        "\t\t\t<audio src=\"" + src + "\" clipBegin=\"smpte-50=01:00:00:00\" clipEnd=\"smpte-50=01:00:04:00\" "
        "begin=\"smpte-25=00:00:06:00\" soundLevel=\"80%\" trackSrc=\"CH1\"/>\n"
        "\t\t</par>\n"
        "\t</body>\n"
        "</smil>\n";
    EXPECT_EQ(written([&](char* buf, std::int32_t n, std::int32_t* l) { return smiSrlzEditlist(buf, n, list, own, l); }),
              golden);
    EXPECT_EQ(schemaFindings(golden), "");
    list->listKind = 2;
    EXPECT_TRUE(has(written([&](char* buf, std::int32_t n, std::int32_t* l) { return smiSrlzEditlist(buf, n, list, own, l); }),
                    "xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.00:takeInfo\">"));
    // A list that leaves its one time line, or a clip range counted in two time bases, is
    // refused: its reader would refuse the text.
    std::vector<char> buffer(8192);
    std::int32_t length = 0;
    c->beginKind = 6;
    EXPECT_EQ(smiSrlzEditlist(buffer.data(), 8192, list, own, &length), META_FORMAT_ERROR);
    // Puts the time line right again, so that the next refusal can only come from the clip range.
    c->beginKind = 3;
    // The clip now begins in kind 6 and ends in kind 3.
    c->clipEndKind = 3;
    EXPECT_EQ(smiSrlzEditlist(buffer.data(), 8192, list, own, &length), META_FORMAT_ERROR);
    smiFreeEditlist(&list);
}

TEST_F(ListXmlTest, SoundLevelTexts) {
    // Covers the defaults 100% and 0 dB, which are left out, the padding of 5 hundredths to 05,
    // and the levels whose sign sits in the whole part or in the hundredths.
    struct Case {
        std::uint32_t unit;
        std::int32_t whole, hundredths;
        const char* text;  // null: not written
    } cases[] = {
        {1, 100, 0, nullptr}, {2, 0, 0, nullptr}, {2, 3, 50, "3.50dB"}, {1, 80, 0, "80%"},
        {1, 99, 5, "99.05%"}, {2, -12, 0, "-12dB"}, {1, 0, 0, "0%"},
        // Below one dB the hundredths carry the sign.
        {2, 0, -50, "-0.50dB"}, {2, 0, -5, "-0.05dB"}, {2, -3, 50, "-3.50dB"}, {2, 0, 50, "0.50dB"},
    };
    SmiEditlist* list = nullptr;
    ASSERT_EQ(smiAllocEditlist(&list), META_OK);
    // Clip length and duration are both 25, so no end attribute is written.
    SmiEditItem* it = addItem(list, nullptr, SMI_FLAG_WHOLE_CLIP, 3, 0, 25, 0, 25);
    // Allocates the level once; the loop then overwrites it for each case.
    level(it, 1, 0, 0);
    for (const Case& c : cases) {
        *it->soundLevel = {c.unit, c.whole, c.hundredths};
        char attrs[512];
        // Turns the title attributes off with 1 and the sound level on with 2.
        std::int32_t n = smiSrlzEditItemAttr(it, attrs, sizeof attrs, 1, 2);
        ASSERT_GT(n, 0);
        std::string text(attrs, static_cast<std::size_t>(n));
        if (c.text)
            EXPECT_TRUE(has(text, std::string(" soundLevel=\"") + c.text + "\"")) << c.text;
        else
            EXPECT_FALSE(has(text, "soundLevel")) << c.whole;
    }
    char tiny[16];
    // Sixteen bytes cannot even hold the src attribute, and this function reports that as -1
    // instead of a status code.
    EXPECT_EQ(smiSrlzEditItemAttr(it, tiny, sizeof tiny, 1, 2), -1);
    std::uint8_t own[kIdxUmidSize] = {};
    std::int32_t length = 0;
    // The same small buffer gives META_OUTOFMEMORY for a whole document, while a null UMID is
    // refused before any writing starts.
    EXPECT_EQ(smiSrlzEditlist(tiny, sizeof tiny, list, own, &length), META_OUTOFMEMORY);
    EXPECT_EQ(smiSrlzEditlist(tiny, sizeof tiny, list, nullptr, &length), META_INVALIDARG);
    smiFreeEditlist(&list);
}

}  // namespace
