// Binder trees both ways: text forms, counted and optional elements, failures and escaping.
#include <cstdlib>
#include <ctime>
#include <string>
#include <gtest/gtest.h>

#include "writer/metafiles/mf_binding.h"
#include "writer/metafiles/mf_store.h"

namespace NorlWriter {
namespace {

using namespace XMLTemplate;

struct Audio {
    std::vector<std::uint32_t> trackDst;
};

struct Klv {
    std::uint8_t key[16] = {};
};

// The initial values matter to the tests: a text that a binder ignores shows up as the field still
// holding the value given here.
struct Clip {
    wchar_t id[6] = L"C0001";
    wchar_t title[64] = L"";
    std::uint8_t umid[22] = {};
    std::uint8_t src[32] = {};
    std::uint64_t duration = 0;
    std::uint8_t playable = 1;
    std::int32_t fps = 1;
    // Equal to the default skip value of OptionalAttribute, so a clip left as it is writes no
    // optional duration.
    std::int32_t status = 1;
    std::int32_t videoCodec = 5;
    std::vector<std::int32_t> fpsList;
    std::vector<std::array<wchar_t, 6>> refs;
    MetaTypeRecord meta;
    DateTime created;
    std::array<Audio, 8> audio;
    // The number of audio entries to write. No attribute of the tree is bound to it, so it does
    // not come back on reading.
    std::uint32_t ch = 0;
    // Receives the number of audio elements found on reading, kept apart from ch.
    std::size_t audioRead = 0;
    std::vector<Klv> klv;
};

struct Table {
    std::vector<Clip> clips;
};

// A small tree over the records above, in the style of the index's clip table.
struct Tree {
    AttributeString<Clip, 6> id{L"id", &Clip::id};
    AttributeString<Clip, 64> title{L"title", &Clip::title};
    AttributeHex<Clip, 22> umid{L"umid", &Clip::umid};
    AttributeStrHex<Clip> src{L"src", &Clip::src};
    AttributeInt64U<Clip> duration{L"dur", &Clip::duration};
    AttributeBool<Clip> playable{L"playable", &Clip::playable};
    AttributeFps<Clip> fps{L"fps", &Clip::fps};
    AttributeEnum<Clip> codec{L"videoType", &Clip::videoCodec, videoCodecText, parseVideoCodec};
    AttributeCodeList<Clip> fpsList{L"fpsList", &Clip::fpsList, fpsText, parseFpsText};
    AttributeReferer<Clip> refs{L"refs", &Clip::refs};
    MetaTypeAttribute<Clip> meta{L"type", &Clip::meta};
    AttributeDate<Clip> created{L"created", &Clip::created};
    FtcAttribute<Clip> ftc{L"ftc", &Clip::fps};
    HalfStepTRUVAttribute<Clip> half{L"halfStep", &Clip::fps};
    AttributeFix<Clip> fix{L"fixed", L"yes"};
    // Not in the clip's attribute list itself; it is reached through optionalDur. It must stay
    // declared before optionalDur, whose constructor asks it for its name, as members are
    // initialised in declaration order.
    AttributeInt64U<Clip> optionalDurInner{L"optDur", &Clip::duration};
    OptionalAttribute<Clip> optionalDur{optionalDurInner, &Clip::status};
    TrackDstAttribute<Audio> trackDst{L"trackDst", &Audio::trackDst};
    ElementArray<Audio, Clip, 8> audio{L"audio", &Clip::audio, &Clip::ch, &Clip::audioRead, {&trackDst}, {}};
    AttributeHex<Klv, 16> key{L"key", &Klv::key};
    ElementV<Klv, Clip> klvPacket{L"KlvPacket", &Clip::klv, {&key}, {}};
    // The last argument false makes the element optional: it is written just when the clip has a
    // packet. The required element below is written although it is empty.
    SelfElement<Clip> klvTable{L"KlvPacketTable", {}, {&klvPacket}, false};
    // The lists hold addresses of the other members, so a Tree must stay where it was built; a
    // copy would still point into the first one. Three of the binders, fps, ftc and half, share
    // the one fps field.
    ElementV<Clip, Table> clip{L"clip",
                               &Table::clips,
                               {&id, &title, &umid, &src, &duration, &optionalDur, &playable, &fps, &codec, &fpsList, &refs,
                                &meta, &created, &ftc, &half, &fix},
                               {&audio, &klvTable}};
    SelfElement<Table> required{L"required", {}, {}};
    RootElement<Table> root{L"clipTable", {}, {&clip, &required}};
};

const Tree& tree() {
    // Built at the first call and then shared by the tests that use it, which works because the
    // binders are const and keep nothing about a record.
    static const Tree t;
    return t;
}

class Binding : public ::testing::Test {
protected:
    // Fixes the zone to UTC so that written dates do not depend on the machine. tzset makes the C
    // library take up the changed variable.
    void SetUp() override { setenv("TZ", "UTC0", 1), tzset(); }
    // Keeps the zone set here, or by the date test, from reaching tests that run later in the same
    // process.
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }

    std::string write(const Table& table) {
        XMLImpl doc;
        doc.createDocument(L"urn:test", L"clipTable");
        // createDocument has already made the root element, so fill works on that element and adds
        // the attributes and children.
        tree().root.fill(*doc.document(), *doc.document()->getDocumentElement(), table, 0);
        SharedByteBuffer out;
        doc.serialize(out, kIndexDocument);
        return std::string(reinterpret_cast<const char*>(out.data()), out.size());
    }
    Table read(const std::string& text) {
        XMLImpl doc;
        doc.parse(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        // A new table for each call, so fields without an attribute in the text show their initial
        // values.
        Table table;
        tree().root.read(*doc.document(), table);
        return table;
    }
    // The body starts inside the clip's start tag and has to close it itself: attributes first,
    // then ">", then any children. The result is the code of the ImplException, or 0 when reading
    // succeeds.
    std::uint32_t readFails(const std::string& clipBody) {
        try {
            read("<clipTable><clip " + clipBody + "</clip></clipTable>");
        } catch (const ImplException& e) {
            return e.code();
        }
        return 0;
    }
};

TEST_F(Binding, ARecordRoundTripsAndEveryTextIsEscaped) {
    Table table;
    Clip clip;
    std::wcscpy(clip.title, L"a\"b<c&d>e'f");
    for (int i = 0; i < 22; ++i) clip.umid[i] = static_cast<std::uint8_t>(0xA0 + i);
    for (int i = 0; i < 32; ++i) clip.src[i] = static_cast<std::uint8_t>(i);
    // The largest 64-bit value, to show that the whole range survives both directions.
    clip.duration = 18446744073709551615ull;
    // Different from the skip value 1, so the optional duration is written next to the plain one.
    clip.status = 2;
    clip.playable = 0;
    clip.fps = 5;
    // 99 has no frame-rate text. It is dropped on writing, so the list reads back as 1 and 5.
    clip.fpsList = {1, 99, 5};
    // The second id is shorter than its array; the zeros behind it must not get into the text.
    clip.refs = {{L'E', L'0', L'0', L'0', L'1', 0}, {L'E', L'2', 0, 0, 0, 0}};
    clip.meta.code = 0;
    std::wcscpy(clip.meta.ownText, L"Vendor");
    clip.ch = 3;
    clip.audio[0].trackDst = {1, 2, 10};
    // An empty list inside the counted range: its element must still appear, with an empty
    // trackDst.
    clip.audio[1].trackDst = {};
    clip.audio[2].trackDst = {4};
    table.clips.push_back(clip);

    const std::string text = write(table);
    // The search text stops before the ">" of the title, so this line says nothing about how that
    // character or the apostrophe is written. The comparison after reading covers the whole title.
    EXPECT_NE(text.find("title=\"a&quot;b&lt;c&amp;d"), std::string::npos) << text;
    EXPECT_EQ(text.find("xmlns=\"\""), std::string::npos) << "children stay in the root's namespace";
    EXPECT_NE(text.find("umid=\"A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5\""), std::string::npos);
    EXPECT_NE(text.find("src=\"urn:smpte:umid:000102030405060708090A0B0C0D0E0F"
                        "101112131415161718191A1B1C1D1E1F\""),
              std::string::npos);
    EXPECT_NE(text.find("trackDst=\"CH1;CH2;CH10\""), std::string::npos);
    EXPECT_NE(text.find("trackDst=\"\""), std::string::npos);
    EXPECT_NE(text.find("fpsList=\"50i 59.94p\""), std::string::npos);
    EXPECT_NE(text.find("refs=\"E0001 E2\""), std::string::npos);
    // Frame-rate code 5 picks the fifth rate, "60", and is also the code for which halfStep is
    // written.
    EXPECT_NE(text.find("ftc=\"smpte-60=00:00:00:00\""), std::string::npos);
    EXPECT_NE(text.find("halfStep=\"true\""), std::string::npos);
    EXPECT_NE(text.find("type=\"Vendor\""), std::string::npos);
    EXPECT_NE(text.find(" dur=\"18446744073709551615\""), std::string::npos);
    EXPECT_NE(text.find("optDur=\"18446744073709551615\""), std::string::npos);

    const Table back = read(text);
    ASSERT_EQ(back.clips.size(), 1u);
    const Clip& c = back.clips[0];
    EXPECT_EQ(std::wstring(c.title), clip.title);
    EXPECT_EQ(std::memcmp(c.umid, clip.umid, 22), 0);
    EXPECT_EQ(std::memcmp(c.src, clip.src, 32), 0);
    EXPECT_EQ(c.duration, clip.duration);
    EXPECT_EQ(c.playable, 0);
    EXPECT_EQ(c.fps, 5);
    EXPECT_EQ(c.fpsList, (std::vector<std::int32_t>{1, 5}));
    EXPECT_EQ(c.refs.size(), 2u);
    EXPECT_EQ(c.meta.code, 0);
    EXPECT_EQ(std::wstring(c.meta.ownText), L"Vendor");
    // Three elements were written because ch was 3, and the empty one among them counts as well.
    EXPECT_EQ(c.audioRead, 3u);
    EXPECT_EQ(c.audio[0].trackDst, (std::vector<std::uint32_t>{1, 2, 10}));
}

TEST_F(Binding, CountedElementsOptionalElementsAndNotWrittenValues) {
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        // Moving on by one after each hit makes the next search start behind the hit; without it
        // the loop would find the same place for ever. Callers pass "<audio" and the like, which
        // end tags do not match, so each element counts once.
        for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
        return n;
    };
    Table table;
    table.clips.resize(2);
    table.clips[0].ch = 3;
    // More than the array's eight entries: the write has to stop at 8, as checked below.
    table.clips[1].ch = 12;
    // Outside the codes 1 to 8 that the ftc binder knows and without a frame-rate text, so fps,
    // ftc and halfStep must all be missing.
    table.clips[1].fps = 9;
    table.clips[1].videoCodec = 23;
    table.clips[1].status = 1;  // the optional duration is skipped
    table.clips[0].klv.resize(1);
    const std::string text = write(table);
    // The blank after the name keeps "<clipTable" from matching. The second search starts one
    // character behind the first hit.
    const std::size_t second = text.find("<clip ", text.find("<clip ") + 1);
    EXPECT_EQ(count(text.substr(0, second), "<audio"), 3u);
    EXPECT_EQ(count(text.substr(second), "<audio"), 8u);
    EXPECT_EQ(count(text, "<KlvPacketTable"), 1u);  // only the clip with a packet
    EXPECT_EQ(count(text, "<required"), 1u);        // required and empty: still written
    // Just the start tag of the second clip, up to its ">", so attributes of its children cannot
    // affect the checks below.
    const std::string tail = text.substr(second, text.find('>', second) - second);
    EXPECT_EQ(tail.find(" fps="), std::string::npos) << tail;
    EXPECT_EQ(tail.find("videoType="), std::string::npos);
    EXPECT_EQ(tail.find("ftc="), std::string::npos);
    EXPECT_EQ(tail.find("halfStep="), std::string::npos);
    EXPECT_EQ(tail.find("optDur="), std::string::npos);
    EXPECT_EQ(tail.find("created="), std::string::npos);  // no date set
    EXPECT_NE(tail.find("fixed=\"yes\""), std::string::npos);
}

TEST_F(Binding, ReadingFailuresCarryTheirCodes) {
    // 44 digits for the 22 bytes of umid. The cases derived from it have 43 digits, 46 digits, or
    // the right length with two characters that are not hexadecimal.
    const std::string hex44(44, 'A');
    // Each row is a body for readFails with the code it must give, 0 meaning that the text is
    // accepted. Accepted and refused texts stand side by side to pin down the limits, such as
    // "C0001" against "C00001" for the six-byte id.
    const struct {
        std::string body;
        std::uint32_t code;
    } cases[] = {
        {"umid=\"" + hex44 + "\">", 0},
        {"umid=\"" + hex44.substr(1) + "\">", kErrHexLength},
        {"umid=\"" + hex44 + "AA\">", kErrHexLength},
        {"umid=\"" + hex44.substr(2) + "GG\">", kErrHexLength},
        {"id=\"C0001\">", 0},
        {"id=\"C00001\">", kErrTextTooLong},
        {"id=\"C\xC3\xA9" "01\">", 0},                // four characters, six bytes with the terminator
        {"id=\"C\xC3\xA9" "001\">", kErrTextTooLong},  // five characters, seven bytes
        {"src=\"000102\">", kErrBindRequired},
        {"src=\"urn:smpte:umid:0001\">", kErrHexLength},
        {"><audio trackDst=\"CH1;CH2;\"/>", kErrBindRequired},
        {"><audio trackDst=\"CH1;ch2\"/>", kErrBindRequired},
        {"><audio trackDst=\"CH1 \"/>", kErrBindRequired},
        {"><audio trackDst=\"\"/>", 0},  // what an empty list writes reads back
        {"refs=\"E0001 E000001\">", kErrTextTooLong},
        {"type=\"" + std::string(32, 'x') + "\">", kErrTextTooLong},
        {"bogus=\"1\"><unknown/><audio/><audio/><audio/><audio/><audio/><audio/><audio/><audio/>", 0},
        {"><audio/><audio/><audio/><audio/><audio/><audio/><audio/><audio/><audio/>", kErrTableFull},
    };
    for (const auto& c : cases) EXPECT_EQ(readFails(c.body), c.code) << c.body;
}

TEST_F(Binding, ScalarTextsReadAsTheirRulesSay) {
    const struct {
        const char* text;
        // "7" becomes 1 because a nonzero number is stored as 1, not as itself.
        std::uint8_t value;
    } booleans[] = {{"true", 1}, {"false", 0}, {"1", 1}, {"0", 0}, {"7", 1}, {"yes", 1}};
    for (const auto& b : booleans) {
        Table t = read(std::string("<clipTable><clip playable=\"") + b.text + "\"/></clipTable>");
        ASSERT_EQ(t.clips.size(), 1u);
        EXPECT_EQ(t.clips[0].playable, b.value) << b.text;  // "yes": left as initialised
    }
    // None of the three texts may change its field: the expected values 1, 0 and 5 are those a new
    // clip starts with.
    const Table t = read("<clipTable><clip fps=\"30p\" dur=\"-5\" videoType=\"DLQ51\"/></clipTable>");
    EXPECT_EQ(t.clips[0].fps, 1);  // unchanged
    EXPECT_EQ(t.clips[0].duration, 0u);
    EXPECT_EQ(t.clips[0].videoCodec, 5);
    const Table other = read("<indexFile><clip id=\"C0009\"/></indexFile>");  // another root: nothing read
    EXPECT_TRUE(other.clips.empty());
}

TEST_F(Binding, DatesAreWrittenInTheMachinesZone) {
    // In these zone strings the sign is the reverse of the usual offset: "JST-9" lies nine hours
    // ahead of UTC. "EST5" lies five hours behind, which moves 01:02:03 back to 20:02:03 of the
    // day before, and "IST-5:30" tests an offset with minutes.
    const struct {
        const char* tz;
        const char* text;
    } zones[] = {{"UTC0", "2014-03-05T01:02:03Z"},
                 {"JST-9", "2014-03-05T10:02:03+09:00"},
                 {"EST5", "2014-03-04T20:02:03-05:00"},
                 {"IST-5:30", "2014-03-05T06:32:03+05:30"}};
    for (const auto& z : zones) {
        setenv("TZ", z.tz, 1);
        // Has to follow each setenv, so that the conversion below uses the new zone and not that
        // of the previous row.
        tzset();
        DateTime utc{2014, 3, 5, 1, 2, 3, 0};
        EXPECT_EQ(toUtf8(localDateText(utc)), z.text) << z.tz;
    }
}

struct Timed {
    TimecodeValue begin;
    std::int32_t rtType = 1;
};

// The SMIL clock values and the real-time metadata type, each through one attribute.
TEST(BindingTimes, ClockValuesAndTheRealTimeMetadataType) {
    const AttributeSmpte<Timed> begin{L"clipBegin", &Timed::begin};
    const RtmetaTypeAttribute<Timed> rtType{L"type", &Timed::rtType};
    XMLImpl doc;
    doc.createDocument(L"", L"ref");
    DOMElement& element = *doc.document()->getDocumentElement();
    // An attribute that is not there reads as an empty string, which is how the checks below
    // recognise that nothing was written.
    auto text = [&](const wchar_t* name) { return toUtf8(fromXmlText(element.getAttribute(toXmlText(name).c_str()))); };
    // Returns the code of the ImplException thrown by the body, or 0. The literal is 0u because
    // both return statements must have the same type for the lambda's result to be deduced.
    auto code = [](auto body) {
        try {
            body();
        } catch (const ImplException& e) {
            return e.code();
        }
        return 0u;
    };

    // For kind 3 the frame 25 * 3600 + 1 is one hour and one frame at 25 a second. For kind 5,
    // frame 1800 is the first one after a full minute at 30 a second; drop-frame counting skips
    // the labels 00 and 01 there, so it is labelled 02. For kind 6, 25 pairs are 50 frames, one
    // second.
    struct Case {
        TimecodeValue value;
        const char* text;  // null: fails with kErrConvert
    } cases[] = {
        {{3, 25 * 3600 + 1}, "smpte-25=01:00:00:01"},
        {{5, 1800}, "smpte-30-drop=00:01:00:02"},
        {{6, 25}, "smpte-50=00:00:01:00"},  // frame pairs, written doubled
        {{8, 30}, "smpte-60-drop=00:00:01:00"},
        {{1, 10}, nullptr},
        {{3, -1}, nullptr},
    };
    for (const Case& c : cases) {
        Timed record;
        record.begin = c.value;
        // The element is shared by the rows, so a text left from an earlier row would otherwise
        // hide a write that failed to happen.
        element.removeAttribute(toXmlText(L"clipBegin").c_str());
        EXPECT_EQ(code([&] { begin.toXML(element, record, 0); }), c.text ? 0u : kErrConvert) << c.value.kind;
        if (!c.text) {
            EXPECT_EQ(text(L"clipBegin"), "") << c.value.kind;
            continue;
        }
        EXPECT_EQ(text(L"clipBegin"), c.text);
        Timed back;
        begin.fromXML(fromUtf8(c.text), back);
        EXPECT_EQ(back.begin.kind, c.value.kind) << c.text;
        EXPECT_EQ(back.begin.frame, c.value.frame) << c.text;
    }
    Timed kept;
    kept.begin = {3, 7};
    // The faults are a missing field, a missing "smpte-" in front, an empty text, and an odd frame
    // number at 50 a second, which cannot be expressed in frame pairs.
    for (const wchar_t* bad : {L"smpte-25=1:00:00", L"25=00:00:00:00", L"", L"smpte-50=00:00:00:01"})
        EXPECT_EQ(code([&] { begin.fromXML(bad, kept); }), kErrBindRequired) << toUtf8(bad);
    // The failed reads must not have touched the value set before the loop.
    EXPECT_EQ(kept.begin.frame, 7);

    Timed rt;
    rtType.fromXML(L"cameraMeta", rt);
    EXPECT_EQ(rt.rtType, 13);
    EXPECT_EQ(code([&] { rtType.fromXML(L"camera", rt); }), kErrTextTooLong);
    // A refused text leaves the code from the successful read above.
    EXPECT_EQ(rt.rtType, 13);
    // A code without a text: the write has to pass without an exception and without setting the
    // attribute.
    rt.rtType = 99;
    rtType.toXML(element, rt, 0);
    EXPECT_EQ(text(L"type"), "");
}

// The index tree's element binders over records shaped as the index keeps them.
struct IxVideo {
    std::uint8_t umid[22] = {};
};
struct IxAudio {
    std::vector<std::uint32_t> trackDst;
};
// The initial values 5, 0 and 2 differ on purpose from the 0, 1 and 0 expected after reading, so
// the test can tell a default set by the element binder from a member initialiser.
struct IxClip {
    std::uint32_t ch = 5;
    std::uint8_t playable = 0;
    std::int32_t aspectRatio = 2;
    IxVideo video, rtMeta;
    std::array<IxAudio, 8> audio;
    std::size_t audioRead = 0;
};
struct IxComponent {
    std::uint32_t ch = 5;
    std::uint8_t playable = 0;
    // Starts with one channel, so that the empty list expected after reading shows that it was
    // cleared.
    IxAudio audio{{3}};
};
struct IxComponentTable {
    // Not empty at the start, so that a document without a component table can be seen to clear
    // it.
    wchar_t path[14] = L"/QARIN/CMPTR/";
    std::vector<IxComponent> components;
};
struct IxEditlist {
    std::int32_t aspectRatio = 2;
};
struct IxData {
    std::vector<IxClip> clips;
    std::vector<IxEditlist> editlists;
    IxComponentTable componentTable;
};

TEST(BindingIndex, NewEntriesStartFromTheirDefaults) {
    const AttributeUInt32<IxClip> ch{L"ch", &IxClip::ch};
    const AttributeHex<IxVideo, 22> umid{L"umid", &IxVideo::umid};
    const VideoElement<IxVideo, IxClip> video{L"video", &IxClip::video, {&umid}, {}};
    const TrackDstAttribute<IxAudio> trackDst{L"trackDst", &IxAudio::trackDst};
    const IndexAudioElement<IxAudio, IxClip> audio{L"audio", &IxClip::audio, &IxClip::ch, &IxClip::audioRead,
                                                     {&trackDst}, {}};
    const ClipElement<IxClip, IxData> clip{L"clip", &IxData::clips, {&ch}, {&video, &audio}};
    // No attributes are bound here, so the aspect ratio of 0 checked below can only come from the
    // element binder.
    const EditlistElement<IxEditlist, IxData> editlist{L"editlist", &IxData::editlists, {}, {}};
    const ComponentElement<IxComponent, IxComponentTable> component{L"component", &IxComponentTable::components,
                                                                       {}, {}};
    const AttributeString<IxComponentTable, 14> path{L"path", &IxComponentTable::path};
    const ComponentTableElement<IxComponentTable, IxData> table{L"componentTable", &IxData::componentTable, {&path},
                                                                  {&component}};
    const RootElement<IxData> root{L"indexFile", {}, {&clip, &editlist, &table}};

    // Reads into the caller's data and lets exceptions through; the last part of the test relies
    // on that.
    auto read = [&](const std::string& text, IxData& data) {
        XMLImpl doc;
        doc.parse(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        root.read(*doc.document(), data);
    };
    IxData data;
    read("<indexFile><clip><audio trackDst=\"CH2\"/></clip><editlist/></indexFile>", data);
    ASSERT_EQ(data.clips.size(), 1u);
    const IxClip& c = data.clips[0];
    EXPECT_EQ(c.ch, 0u);  // no ch attribute: the default, not the record's initial value
    EXPECT_EQ(c.playable, 1);
    EXPECT_EQ(c.aspectRatio, 0);
    EXPECT_EQ(c.audio[0].trackDst, std::vector<std::uint32_t>{2});
    ASSERT_EQ(data.editlists.size(), 1u);
    EXPECT_EQ(data.editlists[0].aspectRatio, 0);
    // No component table in the document: its path is left empty.
    EXPECT_EQ(data.componentTable.path[0], L'\0');

    IxData withTable;
    // The component is an empty element, so each of its values checked below is a default set
    // while reading.
    read("<indexFile><componentTable path=\"/P/\"><component/></componentTable></indexFile>", withTable);
    EXPECT_STREQ(withTable.componentTable.path, L"/P/");
    ASSERT_EQ(withTable.componentTable.components.size(), 1u);
    const IxComponent& p = withTable.componentTable.components[0];
    EXPECT_EQ(p.ch, 0u);
    EXPECT_EQ(p.playable, 1);
    EXPECT_TRUE(p.audio.trackDst.empty());

    // One audio element more than the eight entries of the array, which must end in kErrTableFull
    // and not in a dropped entry.
    std::string nine = "<indexFile><clip>";
    for (int i = 0; i < 9; ++i) nine += "<audio/>";
    IxData tooMany;
    try {
        read(nine + "</clip></indexFile>", tooMany);
        // Reached just when no exception was thrown; without it the test would pass even if the
        // ninth entry were accepted.
        ADD_FAILURE() << "a ninth audio entry was read";
    } catch (const ImplException& e) {
        EXPECT_EQ(e.code(), kErrTableFull);
    }
}

}  // namespace
}  // namespace NorlWriter
