/*
 * Builds small SMIL documents as text, parses them with ParseEditlist and checks the result code,
 * the status in the error info and the items of the list. The fixture owns the parser handle and
 * the current list, and its parse() drops the previous list before each new one. The first tests
 * pin single fields and the outcome of faulty input. The last one goes the other way: it builds
 * lists in memory, serializes them, parses the text and compares both lists field by field.
 */
#include "writer/xml/xml_smil_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "writer/metalib/meta_edl_ops.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_list_xml.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_test_support.h"

namespace {

// Both callbacks swallow their message and report 0, so the many documents that fail on purpose
// leave the test output readable.
std::int32_t quietDebug(const char*, va_list) { return 0; }
std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }

// 64 hex digits, read into 32 bytes: the first test expects 0x06 at index 0 and 0x66 at index 31.
const std::string kOwnUmid = "060A2B340101010501010D431300000011223344556677889900112233445566";
// Once parsed, an item holds this umid without its first ten bytes, so its copy begins with 0x0D
// and still ends in 0x99.
const std::string kSrc = "urn:smpte:umid:060A2B340101010501010D4313000000AABBCCDDEEFF00112233445566778899";

// Puts the items into one par in one body. The root text is pasted straight behind the xmlns
// attribute, so it has to begin with a space.
std::string edl(const std::string& items, const std::string& ns = "urn:schemas-lumbraMedia:edl:ver.2.00:editList",
                const std::string& root = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<smil umid=\"" + kOwnUmid + "\" xmlns=\"" + ns + "\"" + root +
           ">\n<body>\n<par>\n" + items + "</par>\n</body>\n</smil>\n";
}

// The extra text follows the closing quote of begin directly, so it too needs a leading space.
// Clocks are passed with their time base, as in smpte-25=00:00:01:00.
std::string item(const std::string& name, const std::string& clipBegin, const std::string& clipEnd,
                 const std::string& begin, const std::string& extra = "") {
    return "<" + name + " src=\"" + kSrc + "\" clipBegin=\"" + clipBegin + "\" clipEnd=\"" + clipEnd +
           "\" begin=\"" + begin + "\"" + extra + "/>\n";
}

// Two seconds of clip at 25 frames per second: frames 25 to 75, placed at 0.
std::string ref25(const std::string& extra = "") {
    return item("ref", "smpte-25=00:00:01:00", "smpte-25=00:00:03:00", "smpte-25=00:00:00:00", extra);
}

// Walks the next links and dereferences the list, so a caller must know that it is not null.
int count(const SmiEditlist* l) {
    int n = 0;
    for (const SmiEditItem* i = l->items; i; i = i->next) ++n;
    return n;
}

// gtest makes a new fixture for each test, so no handle, list or error info passes from one test
// to the next.
class SmilBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the handle is created, so nothing from the first call on reaches the default
        // output.
        MetaDebugCallbacks cb{nullptr, quietError, quietDebug};
        metaSetDebugCallbacks(&cb);
        handle_ = metaCreateParserHandle();
    }
    void TearDown() override {
        // The list goes before the handle, and both go before area_, whose destructor runs after
        // TearDown.
        if (list_) smiFreeEditlist(&list_);
        metaDestroyParserHandle(handle_);
    }
    std::int32_t parse(const std::string& text) {
        // ParseEditlist writes a new pointer into list_, so the list of an earlier parse has to be
        // released first or it would be lost.
        if (list_) smiFreeEditlist(&list_);
        return ParseEditlist(text.data(), static_cast<std::int32_t>(text.size()), &list_, handle_, &info_);
    }
    // The bound of 4194304 matters to HostileDocumentsEndWithACode, which needs 40000 items to run
    // out of memory. A larger value may let that document through.
    MetaLibArea area_{4 << 20};
    MetaParserHandle* handle_ = nullptr;
    SmiEditlist* list_ = nullptr;
    MetaErrorInfo info_{};
};

// Checks the smallest accepted document field by field, then the same item as take info, and last
// a take-info document whose elements carry a prefix.
TEST_F(SmilBuilderTest, MinimalEditListAndTakeInfo) {
    ASSERT_EQ(parse(edl(ref25(" title=\"T\" id=\"i\" alt=\"a\""))), META_OK) << info_.status << " line " << info_.line;
    ASSERT_EQ(count(list_), 1);
    const SmiEditItem& it = *list_->items;
    // Without an end attribute the duration is the clip range: 75 - 25 = 50 frames.
    EXPECT_EQ(it.duration, 50u);
    EXPECT_EQ(it.clipBegin, 25u);
    EXPECT_EQ(it.clipEnd, 75u);
    EXPECT_EQ(it.clipBeginKind, 3u);
    EXPECT_EQ(it.flags, static_cast<std::uint32_t>(SMI_FLAG_WHOLE_CLIP));
    EXPECT_EQ(it.umid[0], 0x0D);
    EXPECT_EQ(it.umid[kIdxUmidSize - 1], 0x99);
    // A ref without track lists maps each of the eight channels to itself.
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(it.channelMap[n - 1], n);
    EXPECT_STREQ(it.title, "T");
    EXPECT_STREQ(it.id, "i");
    EXPECT_STREQ(it.alt, "a");
    EXPECT_EQ(list_->umid[0], 0x06);
    EXPECT_EQ(list_->umid[31], 0x66);
    EXPECT_NE(list_->listKind, 2u);
    // The ver.2.00 in the namespace is stored as the number 200.
    EXPECT_EQ(list_->edlNamespaceVersion, 200);

    // Only the last part of the namespace differs from the edit list above, and that alone turns
    // listKind into 2.
    ASSERT_EQ(parse(edl(ref25(), "urn:schemas-lumbraMedia:edl:ver.2.00:takeInfo")), META_OK) << info_.status;
    EXPECT_EQ(list_->listKind, 2u);
    EXPECT_EQ(count(list_), 1);
    // A prefixed take-info document with a library declaration beside it.
    const std::string prefixed = "<t:smil xmlns:t=\"urn:schemas-lumbraMedia:edl:ver.2.00:takeInfo\" "
                                 "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\" umid=\"" + kOwnUmid +
                                 "\"><t:body><t:par><t:switch><t:par systemComponent=\"x\"/>" +
                                 item("t:ref", "smpte-30=00:00:00:00", "smpte-30=00:00:01:00",
                                      "smpte-30=00:00:00:00", " systemComponent=\"y\"") +
                                 "</t:switch></t:par></t:body></t:smil>";
    // The prefix is bound to the take-info namespace, the switch holds a par and a ref with
    // systemComponent, and the extra lib declaration raises no warning. One second at 30 frames
    // per second gives the 30 frames checked below.
    ASSERT_EQ(parse(prefixed), META_OK) << info_.status << " line " << info_.line;
    EXPECT_EQ(list_->listKind, 2u);
    EXPECT_EQ(list_->items->duration, 30u);
}

// Six items in one par, checked in document order by stepping through next, so a lost or reordered
// item shifts every check behind it.
TEST_F(SmilBuilderTest, AudioTracksSoundLevelsAndEnd) {
    // At 25 frames per second a is frame 0 and b is frame 100.
    const std::string a = "smpte-25=00:00:00:00", b = "smpte-25=00:00:04:00";
    const std::string items =
        item("audio", a, b, a, " trackSrc=\"CH2;CH1\" trackDst=\"CH1;CH2\" soundLevel=\"3.50dB\"") +
        item("audio", a, b, a, " trackSrc=\"CH3\" soundLevel=\"-12dB\"") +
        item("audio", a, b, a, " soundLevel=\"80%\" end=\"smpte-25=00:00:02:00\"") +
        item("audio", a, b, a, " trackSrc=\"CH1;CH1\" trackDst=\"CH1;CH2\"") +
        item("video", a, b, "smpte-25=00:00:02:00") + item("metastream", a, b, a);
    ASSERT_EQ(parse(edl(items)), META_OK) << info_.status << " line " << info_.line;
    ASSERT_EQ(count(list_), 6);
    const SmiEditItem* it = list_->items;
    // For audio, bit n - 1 of the flags stands for source channel n. Sources CH2 and CH1 give 0x02
    // | 0x01 = 0x03.
    EXPECT_EQ(it->flags, 0x03u);
    // The index is the destination and the value is the source: CH1 receives channel 2, CH2
    // receives channel 1.
    EXPECT_EQ(it->channelMap[0], 2);
    EXPECT_EQ(it->channelMap[1], 1);
    ASSERT_NE(it->soundLevel, nullptr);
    // Unit 2 is dB and unit 1, further down, is percent. The fraction is held apart in hundredths,
    // so 3.50 becomes 3 and 50.
    EXPECT_EQ(it->soundLevel->unit, 2u);
    EXPECT_EQ(it->soundLevel->whole, 3);
    EXPECT_EQ(it->soundLevel->hundredths, 50);
    it = it->next;
    EXPECT_EQ(it->flags, 0x04u);
    // With trackSrc alone the destination equals the source: CH3 fills slot 2 with 3, and slot 0
    // stays 0.
    EXPECT_EQ(it->channelMap[2], 3);
    EXPECT_EQ(it->channelMap[0], 0);
    EXPECT_EQ(it->soundLevel->whole, -12);
    it = it->next;
    EXPECT_EQ(it->flags, static_cast<std::uint32_t>(SMI_FLAG_ALL_AUDIO));
    // Here end decides, not the clip: 50 - 0 = 50 frames, though the clip range has 100.
    EXPECT_EQ(it->duration, 50u);
    EXPECT_EQ(it->soundLevel->unit, 1u);
    EXPECT_EQ(it->soundLevel->whole, 80);
    it = it->next;
    // One source feeding two destinations sets a single flag bit, while both map slots name
    // channel 1. Repeating a source is accepted here because trackDst is given; the table in the
    // next test has the refused form without it.
    EXPECT_EQ(it->flags, 0x01u);
    EXPECT_EQ(it->channelMap[0], 1);
    EXPECT_EQ(it->channelMap[1], 1);
    it = it->next;
    EXPECT_EQ(it->flags, static_cast<std::uint32_t>(SMI_FLAG_VIDEO));
    // begin is kept in frames of its own time base: two seconds at 25 make 50. A video item leaves
    // the channel map at zero.
    EXPECT_EQ(it->begin, 50u);
    EXPECT_EQ(it->channelMap[0], 0);
    EXPECT_EQ(it->next->flags, static_cast<std::uint32_t>(SMI_FLAG_METASTREAM));
}

// Table of faulty or unusual documents, each with the code, the status and the number of items
// that must survive.
TEST_F(SmilBuilderTest, FindingsAndTheirResults) {
    const std::string a = "smpte-25=00:00:00:00", b = "smpte-25=00:00:04:00";
    const std::string ref = ref25();
    const std::string head = "<head><metadata><NonRealTimeMeta><ref/></NonRealTimeMeta></metadata></head>";
    const std::string body = "<body><par>" + ref + "</par></body>";
    // Used where the head or body itself varies, since edl() fixes both. The default attributes
    // hold the umid; passing an empty string drops it.
    auto rooted = [](const std::string& inner, const std::string& attrs = std::string(" umid=\"") + kOwnUmid + "\"") {
        return "<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.00:editList\"" + attrs + ">" + inner + "</smil>";
    };
    // The result tells how far a finding reaches. Rows with META_WARNING, META_FORMAT_ERROR or
    // META_UNSUPPORTED keep their items, while rows with META_FAIL leave no list. One clock in
    // another time base is recorded and both items stay, but a second such value ends the parse.
    // An end of 00:00:05:00 asks for 125 frames from a clip of 100 and fails at once. Frame 25
    // does not exist at 25 frames per second, so 00:00:00:25 is unreadable, which is a recorded
    // error.
    struct Case {
        const char* what;
        std::string text;
        std::int32_t result;
        // Several rows share a status but not a result, as 33 does for both a kept and a freed
        // list, so neither column can stand in for the other.
        std::int32_t status;
        int items;  // -1: the record is freed
    } cases[] = {
        {"a head is tolerated with a warning", rooted(head + body), META_WARNING, 246, 1},
        {"animate is tolerated", edl("<ref src=\"" + kSrc + "\" clipBegin=\"" + a + "\" clipEnd=\"" + b +
                                     "\" begin=\"" + a + "\"><animate/></ref>"),
         META_WARNING, 246, 1},
        {"unknown namespace declaration", edl(ref, "urn:schemas-lumbraMedia:edl:ver.2.00:editList",
                                              " xmlns:x=\"urn:unknown\""),
         META_WARNING, 18, 1},
        {"end - begin longer than the clip range", edl(item("ref", a, b, a, " end=\"smpte-25=00:00:05:00\"")),
         META_FAIL, 33, -1},
        {"clip begin equal to clip end", edl(item("ref", b, b, a)), META_FAIL, 50, -1},
        {"begin not below end", edl(item("ref", a, b, b, " end=\"" + b + "\"")), META_FAIL, 50, -1},
        {"different time bases go on", edl(ref + item("ref", a, b, "smpte-30=00:00:09:00")), META_FORMAT_ERROR, 33,
         2},
        {"then a further bad value stops",
         edl(ref + item("ref", a, b, "smpte-30=00:00:09:00") + item("ref", a, b, "smpte-30=00:00:09:00")), META_FAIL,
         33, -1},
        {"clip begin and end in different bases", edl(item("ref", a, "smpte-30=00:00:04:00", a)), META_FORMAT_ERROR,
         33, 1},
        {"audio with 2 sources and 1 destination", edl(item("audio", a, b, a, " trackSrc=\"CH1;CH2\" trackDst=\"CH1\"")),
         META_FAIL, 33, -1},
        {"trackSrc alone naming a channel twice", edl(item("audio", a, b, a, " trackSrc=\"CH1;CH1\"")), META_FAIL, 33,
         -1},
        {"trackDst without trackSrc", edl(item("audio", a, b, a, " trackDst=\"CH1\"")), META_FAIL, 7, -1},
        {"bad track token", edl(item("audio", a, b, a, " trackSrc=\"CH9\"")), META_FORMAT_ERROR, 33, 1},
        {"missing clipEnd", edl("<ref src=\"" + kSrc + "\" clipBegin=\"" + a + "\" begin=\"" + a + "\"/>"), META_FAIL,
         7, -1},
        {"src with a wrong prefix", edl("<ref src=\"urn:smpte:umid:" + std::string(64, '0') + "\" clipBegin=\"" + a +
                                        "\" clipEnd=\"" + b + "\" begin=\"" + a + "\"/>"),
         META_FORMAT_ERROR, 33, 1},
        {"unreadable clock", edl(item("ref", "smpte-25=00:00:00:25", b, a)), META_FORMAT_ERROR, 33, 1},
        {"title too long is kept out", edl(ref25(" title=\"" + std::string(128, 't') + "\"")), META_FORMAT_ERROR, 33,
         1},
        {"title on audio is ignored", edl(item("audio", a, b, a, " title=\"t\"")), META_WARNING, 246, 1},
        {"sound level on video", edl(item("video", a, b, a, " soundLevel=\"80%\"")), META_WARNING, 246, 1},
        {"sound level out of range", edl(ref25(" soundLevel=\"1000%\"")), META_FORMAT_ERROR, 33, 1},
        {"sound level of another unit", edl(ref25(" soundLevel=\"50x\"")), META_FORMAT_ERROR, 33, 1},
        {"unknown attribute", edl(ref25(" speed=\"2\"")), META_FORMAT_ERROR, 6, 1},
        {"unknown element", edl(ref + "<seq/>"), META_FORMAT_ERROR, 5, 1},
        {"text in par", edl(ref + "words"), META_FORMAT_ERROR, 8, 1},
        {"par in par", edl("<par>" + ref + "</par>"), META_FAIL, 2, -1},
        {"switch without par", edl("<switch/>"), META_FAIL, 7, -1},
        {"systemComponent outside switch", edl(ref25(" systemComponent=\"x\"")), META_FORMAT_ERROR, 6, 1},
        {"no umid", rooted(body, ""), META_FORMAT_ERROR, 4, 1},
        {"umid of the wrong length", rooted(body, " umid=\"0A\""), META_FAIL, 33, -1},
        {"second head", rooted(head + head + body), META_FAIL, 7, -1},
        {"no body", rooted(""), META_FAIL, 7, -1},
        {"two pars", rooted("<body><par>" + ref + "</par><par/></body>"), META_FAIL, 7, -1},
        {"wrong root", "<smile xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.00:editList\"/>", META_FAIL, 3, -1},
        {"root outside the namespace", "<smil umid=\"" + kOwnUmid + "\"/>", META_FAIL, 3, -1},
        {"empty local name", edl("<x:/>", "urn:schemas-lumbraMedia:edl:ver.2.00:editList",
                                 " xmlns:x=\"urn:schemas-lumbraMedia:edl\""),
         META_FAIL, 255, -1},
        {"newer version", edl(ref + "<seq/>", "urn:schemas-lumbraMedia:edl:ver.2.10:editList"), META_UNSUPPORTED, 5,
         1},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the checks below have the same line for all
        // rows.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse(c.text), c.result);
        EXPECT_EQ(info_.status, c.status);
        if (c.items < 0) {
            EXPECT_EQ(list_, nullptr);
        } else {
            // An assertion rather than an expectation, because count() would dereference the null
            // list. A failure here also skips the remaining rows.
            ASSERT_NE(list_, nullptr);
            EXPECT_EQ(count(list_), c.items);
        }
    }
}

// Oversized, unclosed and empty input must come back with a code, and with no list left behind
// where the parse stops.
TEST_F(SmilBuilderTest, HostileDocumentsEndWithACode) {
    std::string many;
    for (int i = 0; i < 40000; ++i) many += ref25();
    // Running out of memory midway frees the items already read, so the caller gets a null list
    // and not a partial one.
    EXPECT_EQ(parse(edl(many)), META_OUTOFMEMORY);
    EXPECT_EQ(info_.status, 241);
    EXPECT_EQ(list_, nullptr);

    std::string deep;
    for (int i = 0; i < 30000; ++i) deep += "<x>";
    // The 30000 open elements are never closed. The exact code is left open; what counts is that
    // it is not META_OK and that the list is gone.
    EXPECT_NE(parse(edl(ref25() + deep)), META_OK);
    EXPECT_EQ(list_, nullptr);

    // An alt of 600 characters is recorded as an error but not stored, and the item itself is kept
    // with a null alt.
    EXPECT_EQ(parse(edl(ref25(" alt=\"" + std::string(600, 'a') + "\" trackSrc=\"" + std::string(4000, ';') +
                              "\""))),
              META_FORMAT_ERROR);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->items->alt, nullptr);

    // Nine tokens for eight channels make the list unreadable, a recorded error. That differs from
    // CH1;CH1 in the table above, which reads well but names a channel twice and fails outright.
    EXPECT_EQ(parse(edl(item("audio", "smpte-25=00:00:00:00", "smpte-25=00:00:01:00", "smpte-25=00:00:00:00",
                             " trackSrc=\"CH1;CH2;CH3;CH4;CH5;CH6;CH7;CH8;CH1\""))),
              META_FORMAT_ERROR);
    EXPECT_EQ(info_.status, 33);
    // An empty string still passes a valid pointer with length 0 and counts as a failed document.
    // A null pointer is refused as an argument.
    EXPECT_EQ(parse(""), META_FAIL);
    EXPECT_EQ(ParseEditlist(nullptr, 0, &list_, handle_, &info_), META_INVALIDARG);
}

// ---- every edit list the serializer writes reads back equal ----

struct Shape {
    const char* what;
    std::uint32_t flags;
    // Copied to the clip begin, clip end and begin clocks alike, so each shape uses a single time
    // base.
    std::uint32_t kind;
    std::uint32_t clipBegin, clipEnd, begin, duration;
    // Slots left out of the initializer are zero, which means an unused destination.
    std::uint8_t map[8];
    // Null also leaves out id and alt, so one field switches all three texts.
    const char* title;
    SmiSoundLevel level;  // unit 0: none
    std::uint32_t listKind;
};

// A null after is used for the first item of an empty list. The ASSERT macros return from this
// helper only, so the calling test goes on after a failure in here.
void addShape(SmiEditlist* list, SmiEditItem* after, const Shape& s, std::uint8_t seed) {
    SmiEditItem* it = nullptr;
    ASSERT_EQ(idxInsertEntry(&list->items, after, &it), META_OK);
    it->flags = s.flags;
    it->clipBeginKind = it->clipEndKind = it->beginKind = s.kind;
    it->clipBegin = s.clipBegin, it->clipEnd = s.clipEnd, it->begin = s.begin, it->duration = s.duration;
    std::memcpy(it->channelMap, s.map, sizeof s.map);
    // Counts up from the seed. The two items of a list use 0x10 and 0x40, so swapped items would
    // show up as different umids.
    for (int i = 0; i < kIdxUmidSize; ++i) it->umid[i] = static_cast<std::uint8_t>(seed + i);
    if (s.title) {
        it->title = metaAllocText(s.title, static_cast<std::uint32_t>(std::strlen(s.title)));
        it->id = metaAllocText("id-1", 4);
        it->alt = metaAllocText("alt text", 8);
    }
    if (s.level.unit) {
        ASSERT_EQ(smiSetSoundLevelCore(it, s.level.unit, s.level.whole, s.level.hundredths), META_OK);
    }
}

// Compares the fields one by one, so that a failure names the field; pointers are followed, never
// compared.
void expectSame(const SmiEditItem& a, const SmiEditItem& b) {
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.clipBeginKind, b.clipBeginKind);
    EXPECT_EQ(a.clipEndKind, b.clipEndKind);
    EXPECT_EQ(a.beginKind, b.beginKind);
    EXPECT_EQ(a.clipBegin, b.clipBegin);
    EXPECT_EQ(a.clipEnd, b.clipEnd);
    EXPECT_EQ(a.begin, b.begin);
    EXPECT_EQ(a.duration, b.duration);
    EXPECT_EQ(std::memcmp(a.umid, b.umid, kIdxUmidSize), 0);
    EXPECT_EQ(std::memcmp(a.channelMap, b.channelMap, 8), 0);
    // Treats a null text and an empty one as equal.
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    EXPECT_EQ(text(a.title), text(b.title));
    EXPECT_EQ(text(a.id), text(b.id));
    EXPECT_EQ(text(a.alt), text(b.alt));
    // A level of 100.00 percent is the default and comes back as no record at all, so the original
    // counts as having none in that case.
    const bool levelA = a.soundLevel && !(a.soundLevel->unit == 1 && a.soundLevel->whole == 100 &&
                                          a.soundLevel->hundredths == 0);
    // Stops here on a mismatch, because the checks below dereference both records.
    ASSERT_EQ(levelA, b.soundLevel != nullptr);
    if (levelA) {
        EXPECT_EQ(a.soundLevel->unit, b.soundLevel->unit);
        EXPECT_EQ(a.soundLevel->whole, b.soundLevel->whole);
        EXPECT_EQ(a.soundLevel->hundredths, b.soundLevel->hundredths);
    }
}

// Round trip: memory to text and back to memory, with two items per shape so that the links and
// the order are covered too.
TEST_F(SmilBuilderTest, SerializedEditListsReadBackEqual) {
    // Most durations equal the clip range, as in 90250 - 90000 = 250. Where they are shorter, as
    // with 40 frames of a range of 100 - 10 = 90, the value can come back only through an end
    // attribute.
    const Shape shapes[] = {
        {"ref", SMI_FLAG_WHOLE_CLIP, 3, 90000, 90250, 0, 250, {1, 2, 3, 4, 5, 6, 7, 8}, "T&<1>", {1, 80, 0}, 0},
        {"ref with end, 24", SMI_FLAG_WHOLE_CLIP, 2, 10, 100, 5, 40, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr, {2, 3, 50}, 0},
        {"ref at the default level", SMI_FLAG_WHOLE_CLIP, 4, 0, 30, 0, 30, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr,
         {1, 100, 0}, 0},
        {"video, 30 drop", SMI_FLAG_VIDEO, 5, 1800, 3600, 18000, 1800, {}, "title", {}, 0},
        {"metastream", SMI_FLAG_METASTREAM, 3, 0, 25, 100, 25, {}, nullptr, {}, 0},
        {"audio of every channel", SMI_FLAG_ALL_AUDIO, 3, 0, 25, 0, 25, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr,
         {2, -12, 0}, 0},
        {"audio swapped", 0x03, 3, 0, 25, 0, 20, {2, 1}, nullptr, {}, 0},
        {"audio of channel 3", 0x04, 3, 0, 25, 0, 25, {0, 0, 3}, nullptr, {1, 99, 5}, 0},
        {"audio mono to two", 0x01, 3, 0, 25, 0, 25, {1, 1}, nullptr, {}, 0},
        {"take info", SMI_FLAG_WHOLE_CLIP, 3, 0, 25, 0, 25, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr, {}, 2},
        {"50p, stored halved", SMI_FLAG_VIDEO, 6, 500, 1000, 0, 500, {}, nullptr, {}, 0},
        {"59.94p drop, stored halved", SMI_FLAG_VIDEO, 8, 9000, 9300, 30, 300, {}, nullptr, {}, 0},
    };
    std::uint8_t own[kIdxUmidSize];
    for (int i = 0; i < kIdxUmidSize; ++i) own[i] = static_cast<std::uint8_t>(0x80 + i);
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.what);
        SmiEditlist* list = nullptr;
        ASSERT_EQ(smiAllocEditlist(&list), META_OK);
        list->listKind = s.listKind;
        addShape(list, nullptr, s, 0x10);
        Shape second = s;
        // Places the second item right behind the first: begin 5 and duration 40 give 45. It
        // carries no texts, so items with and without them are written by the same run.
        second.begin = s.begin + s.duration;
        second.title = nullptr;
        addShape(list, list->items, second, 0x40);
        std::vector<char> text(8192);
        std::int32_t length = 0;
        ASSERT_EQ(smiSrlzEditlist(text.data(), static_cast<std::int32_t>(text.size()), list, own, &length), META_OK);
        // Passes the written length and not the size of the buffer, whose remaining bytes are
        // zeros and no part of the document.
        ASSERT_EQ(ParseEditlist(text.data(), length, &list_, handle_, &info_), META_OK)
            << info_.status << " line " << info_.line << "\n" << text.data();
        // The 50 and 60 kinds are written doubled and read as written; the 720p step halves them.
        if (s.kind >= 6) {
            // Kind 6 passes 5, and kind 8, the other one in the table that gets here, passes 6.
            // Both items are compared afterwards, so the step has to reach the whole list and not
            // just the item it is given.
            ASSERT_EQ(smi720pEncodeFrame(list_->items, s.kind == 6 ? 5 : 6), 0);
        }
        // Compares only whether both are take info, since the value for a plain edit list is not
        // fixed by these tests.
        EXPECT_EQ(list_->listKind == 2, s.listKind == 2);
        // The serializer received just the shorter umid, so the ten leading bytes in the parsed
        // list were added on the way.
        EXPECT_EQ(std::memcmp(list_->umid, "\x06\x0A\x2B\x34\x01\x01\x01\x05\x01\x01", 10), 0);
        EXPECT_EQ(std::memcmp(list_->umid + 10, own, kIdxUmidSize), 0);
        ASSERT_EQ(count(list_), 2);
        expectSame(*list->items, *list_->items);
        expectSame(*list->items->next, *list_->items->next);
        // Both lists are released in every round, because this loop calls ParseEditlist directly
        // and so skips the release in parse().
        smiFreeEditlist(&list);
        smiFreeEditlist(&list_);
    }
}

}  // namespace
