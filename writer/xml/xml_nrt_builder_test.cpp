/*
 * Feeds generated XML documents to the NRT metadata parser and compares the result code, the
 * status and line it reports, and the record it builds. Tests that work on the record take
 * document(), insert or swap text in it, and pass it to run(), which also checks that both memory
 * pools are back to their earlier level. A test that reads the record asks run() to keep it and
 * must free it itself. Two tests call the Parse entries directly, for refused arguments, a busy
 * work buffer and a foreign root. The last test needs no document: it runs plain status numbers
 * through the three result mappings.
 */
#include "writer/xml/xml_nrt_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/xml/xml_nrt_test_support.h"

namespace {

using nrttest::basicTable;
using nrttest::document;
using nrttest::kUmid;
using nrttest::parse;
using nrttest::Parsed;
using nrttest::replaced;

// Both callbacks drop their message and return 0, so the many faulty documents below do not flood
// the test output.
std::int32_t quietDebug(const char*, va_list) { return 0; }
std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }

// Shared set-up for the parsing tests. gtest builds a new fixture object for each test, so no test
// sees pool memory used by another.
class NrtBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaDebugCallbacks cb{nullptr, quietError, quietDebug};
        metaSetDebugCallbacks(&cb);
    }
    // Every parse, failed ones included, leaves both pools as they were once its record is freed.
    Parsed run(const std::string& text, bool keep = false) {
        // With keep set, the record comes back in p.meta and belongs to the caller, who ends it
        // with nrtFreeNrtMeta. Tests that compare just status and result leave keep false.
        Parsed p = parse(text, nrttest::standInHandlers(), keep);
        // The failure message shows the first 200 characters, enough to tell the document apart;
        // some of the documents run past 200000.
        EXPECT_EQ(p.sharedLeft, 0) << text.substr(0, 200);
        EXPECT_EQ(p.workLeft, 0) << text.substr(0, 200);
        return p;
    }
    // The area spans 4 << 20 = 4194304. As a member it is constructed before SetUp installs the
    // callbacks and is destroyed with the fixture, after the test body has freed its records.
    MetaLibArea area_{4 << 20};
};

// A faultless document parses to META_OK at each of the five suffixes. That includes 2.10, which
// the later tests treat as newer than the known versions, and no suffix at all, which is stored as
// 0. The version by itself therefore raises nothing.
TEST_F(NrtBuilderTest, MinimalDocumentFillsTheRecordAtEveryVersion) {
    struct Case {
        const char* suffix;
        std::int32_t version;
    } cases[] = {{":ver.1.30", 130}, {":ver.1.40", 140}, {":ver.2.00", 200}, {":ver.2.10", 210}, {"", 0}};
    for (const Case& c : cases) {
        Parsed p = run(document("", c.suffix), true);
        ASSERT_EQ(p.result, META_OK) << c.suffix << " status " << p.status << " line " << p.line;
        ASSERT_NE(p.meta, nullptr);
        const NrtMeta& m = *p.meta;
        EXPECT_STREQ(m.lastUpdate, "2016-01-25T10:00:00+09:00");
        EXPECT_EQ(m.nrtNamespaceVersion, c.version) << c.suffix;
        EXPECT_EQ(m.libNamespaceVersion, 200);
        EXPECT_EQ(m.duration, 250u);
        EXPECT_EQ(m.targetMaterialStatus, 2);
        // The UMID is written as 64 hex digits and stored as 32 bytes, so indexes 0 and 31 check
        // its first and last pair.
        EXPECT_EQ(m.targetMaterialUmidRef[0], 0x06);
        EXPECT_EQ(m.targetMaterialUmidRef[31], 0xC1);
        EXPECT_STREQ(m.creationDate, "2016-01-25T10:00:00+09:00");
        const LtcChangeTable& ltc = m.ltcChangeTable;
        EXPECT_EQ(ltc.tcFps, 25u);
        EXPECT_EQ(ltc.halfStep, 1u);
        ASSERT_EQ(ltc.count, 2u);
        EXPECT_EQ(ltc.first->frameCount, 0u);
        EXPECT_EQ(ltc.first->value, 0x10u);
        EXPECT_EQ(ltc.first->status, 1u);
        // Duration is 250 and frames count from 0, so the end entry has to sit at 249.
        EXPECT_EQ(ltc.last->frameCount, 249u);
        // The digits are taken over pair by pair, with frames first and seconds next: at 25 frames
        // per second, 249 = 9 * 25 + 24, which gives 24 and then 09. The trailing 0010 is the same
        // as in the first entry.
        EXPECT_EQ(ltc.last->value, 0x24090010u);
        EXPECT_EQ(ltc.last->status, 3u);
        // Entries are linked both ways. With two of them, the one before the last has to be the
        // first.
        EXPECT_EQ(ltc.last->prev, ltc.first);
        EXPECT_EQ(m.bodyUmidBasicChangeTable, nullptr);
        nrtFreeNrtMeta(p.meta);
    }
}

// Newer documents turn a vocabulary fault into "unsupported" instead of a format error.
TEST_F(NrtBuilderTest, VersionClassDecidesBetweenFormatErrorAndUnsupported) {
    // Newer documents reach META_UNSUPPORTED in two ways. An unknown element keeps status 5 and
    // the result mapping turns it by version class, while a duplicate or stray text is already
    // recorded as 245 instead of 7 or 8.
    struct Case {
        const char* suffix;
        const char* body;
        std::int32_t status, result;
    } cases[] = {
        {":ver.1.40", "<Bogus/>\n", 5, META_FORMAT_ERROR},
        {":ver.2.10", "<Bogus/>\n", 5, META_UNSUPPORTED},
        {":ver.1.40", "<Duration value=\"250\"/>\n", 7, META_FORMAT_ERROR},
        {":ver.2.10", "<Duration value=\"250\"/>\n", 245, META_UNSUPPORTED},
        {":ver.1.40", "text\n", 8, META_FORMAT_ERROR},
        {":ver.2.10", "text\n", 245, META_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        Parsed p = run(document(c.body, c.suffix));
        EXPECT_EQ(p.status, c.status) << c.suffix << " " << c.body;
        EXPECT_EQ(p.result, c.result) << c.suffix << " " << c.body;
    }
}

// Each faulty document: the finding that survives, its line, the result, and whether the record
// came back to the caller.
TEST_F(NrtBuilderTest, FaultyDocumentsGiveTheirStatusLineAndResult) {
    const std::string base = document("");
    struct Case {
        const char* name;
        // The replaced text is chosen to hit one place. A date followed by a quote and > is the
        // root's lastUpdate, because CreationDate ends in a quote and />.
        std::string text;
        // One status can lead to different results. Here 33 comes from the root or the LTC table,
        // stops the parse and gives META_FAIL, whereas 33 from a body UMID or KLV table gives
        // META_FORMAT_ERROR in the next test.
        std::int32_t status, line, result;
        // The record survives faults that let the parse go on, such as an unknown element. It is
        // gone after a fault that stops the parse, such as a missing CreationDate.
        bool kept;
    } cases[] = {
        {"unknown element", document("<Bogus/>\n"), 5, 10, META_FORMAT_ERROR, true},
        {"duplicate element", document("<Duration value=\"250\"/>\n"), 7, 11, META_FORMAT_ERROR, true},
        {"tcFps out of range", replaced(base, "tcFps=\"25\"", "tcFps=\"29\""), 33, 5, META_FAIL, false},
        {"tcFps with a blank", replaced(base, "tcFps=\"25\"", "tcFps=\"25 \""), 33, 5, META_FAIL, false},
        {"tcFps missing", replaced(base, "tcFps=\"25\" ", ""), 4, 5, META_FAIL, false},
        {"missing CreationDate", replaced(base, "<CreationDate value=\"2016-01-25T10:00:00+09:00\"/>\n", ""), 7, 9,
         META_FAIL, false},
        {"malformed timecode", replaced(base, "24090010", "2409001G"), 33, 7, META_FAIL, false},
        {"timecode past its rate", replaced(base, "24090010", "24090025"), 33, 7, META_FAIL, false},
        {"first change not at 0", replaced(base, "frameCount=\"0\"", "frameCount=\"5\""), 33, 6, META_FAIL, false},
        {"last change not at the end", replaced(base, "frameCount=\"249\"", "frameCount=\"248\""), 33, 8, META_FAIL,
         false},
        {"last change not an end", replaced(base, "status=\"end\"", "status=\"increment\""), 33, 8, META_FAIL, false},
        {"two changes at one frame", replaced(base, "frameCount=\"249\"", "frameCount=\"0\""), 33, 7, META_FAIL,
         false},
        {"11 101 body UMIDs", document(basicTable(11101), ":ver.2.00", "11200"), 7, 11112, META_FORMAT_ERROR, true},
        {"wrong root", "<Other xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta\"/>", 9, 1, META_FAIL, false},
        {"root in no namespace", "<NonRealTimeMeta lastUpdate=\"2016-01-25T10:00:00Z\"/>", 9, 1, META_FAIL, false},
        {"root without lastUpdate", replaced(base, " lastUpdate=\"2016-01-25T10:00:00+09:00\"", ""), 4, 2, META_FAIL,
         false},
        {"lastUpdate in month 13", replaced(base, "2016-01-25T10:00:00+09:00\">", "2016-13-25T10:00:00+09:00\">"), 33, 2,
         META_FAIL, false},
        {"undeclared prefix", document("<x:Bogus/>\n"), 246, 10, META_WARNING, true},
        {"unknown namespace", document("<Description xmlns:o=\"urn:other\"/>\n"), 18, 10, META_WARNING, true},
        {"prefix of 32 characters",
         document("<Description xmlns:" + std::string(32, 'p') + "=\"urn:schemas-lumbraMedia:lib\"/>\n"), 246, 10,
         META_WARNING, true},
        {"prefix of 31 characters",
         document("<Description xmlns:" + std::string(31, 'p') + "=\"urn:schemas-lumbraMedia:lib\"/>\n"), 0, 0,
         META_OK, true},
        {"unknown ExtendedContents child",
         document("<ExtendedContents><Anything/></ExtendedContents>\n"), 0, 0, META_OK, true},
        {"children of an element not taken", document("<Bogus><Other/></Bogus>\n"), 5, 10, META_FORMAT_ERROR, true},
        {"parser fatal error", document("<a></b>\n"), 1, 10, META_FAIL, false},
        {"parser out of memory", document("<Bogus v=\"" + std::string(200000, 'v') + "\"/>\n"), 241, 0,
         META_OUTOFMEMORY, false},
        {"attribute on a table", document(replaced(basicTable(1), "Table>", "Table a=\"1\">")), 6, 10,
         META_FORMAT_ERROR, true},
    };
    for (const Case& c : cases) {
        Parsed p = run(c.text, true);
        EXPECT_EQ(p.status, c.status) << c.name;
        EXPECT_EQ(p.line, c.line) << c.name;
        EXPECT_EQ(p.result, c.result) << c.name;
        EXPECT_EQ(p.meta != nullptr, c.kept) << c.name;
        if (p.meta) nrtFreeNrtMeta(p.meta);
    }
}

// Change tables: what each entry becomes, or what drops it.
TEST_F(NrtBuilderTest, ChangeTableEntriesAreConvertedCheckedAndDropped) {
    // 32 hex digits make the 16 bytes of a KLV key.
    const std::string klvKey = "060E2B34010101050301020A02000000";
    auto klv = [&](const std::string& frame, const std::string& status, const std::string& lv) {
        std::string s = "<KlvPacket frameCount=\"" + frame + "\" status=\"" + status + "\"";
        // An empty lv leaves out key and lengthValue together, which is the form the "none"
        // entries use.
        if (!lv.empty()) s += " key=\"" + klvKey + "\" lengthValue=\"" + lv + "\"";
        return s + "/>\n";
    };
    auto klvTable = [](const std::string& entries) { return "<KlvPacketTable>\n" + entries + "</KlvPacketTable>\n"; };
    // The length comes first and the value after it: 05, then the five bytes of "Hello".
    const std::string five = "0548656C6C6F";
    const std::string when = "<BodyUmidWhenChangeTable><BodyUmidWhenChange frameCount=\"0\" status=\"irregular\"/>"
                             "</BodyUmidWhenChangeTable>\n";
    // Each row puts one body into the standard document and looks at the table that results. The
    // frames have to fit the default duration of 250, so 249 is the last one allowed.
    struct Case {
        const char* name;
        std::string body;
        std::int32_t status, result;
        std::function<void(const NrtMeta&)> check;
    } cases[] = {
        {"basic entry", basicTable(2), 0, META_OK,
         [](const NrtMeta& m) {
             // A failing ASSERT inside one of these lambdas returns from the lambda alone, so the
             // loop below still frees the record.
             ASSERT_NE(m.bodyUmidBasicChangeTable, nullptr);
             EXPECT_EQ(m.bodyUmidBasicChangeTable->count, 2u);
             auto* e = static_cast<BodyUmidBasicChange*>(m.bodyUmidBasicChangeTable->last);
             EXPECT_EQ(e->frameCount, 1u);
             EXPECT_EQ(e->status, 2u);
             EXPECT_EQ(e->value[31], 0xC1);
         }},
        {"63-digit UMID drops the basic table and the others at the end",
         replaced(basicTable(1), kUmid, std::string(kUmid).substr(1)) + when, 33, META_FORMAT_ERROR,
         [](const NrtMeta& m) {
             // The "when" table is well formed, yet it goes too: the other body UMID tables need a
             // basic table beside them and are dropped without one.
             EXPECT_EQ(m.bodyUmidBasicChangeTable, nullptr);
             EXPECT_EQ(m.bodyUmidWhenChangeTable, nullptr);
         }},
        {"when without basic is dropped", when, 7, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.bodyUmidWhenChangeTable, nullptr); }},
        {"irregular without value is all FF", basicTable(1) + when, 0, META_OK,
         [](const NrtMeta& m) {
             // An irregular entry has no value attribute, and its value bytes are filled with FF
             // instead of being left at zero.
             ASSERT_NE(m.bodyUmidWhenChangeTable, nullptr);
             auto* e = static_cast<BodyUmidWhenChange*>(m.bodyUmidWhenChangeTable->first);
             for (std::uint8_t b : e->value) EXPECT_EQ(b, 0xFF);
         }},
        {"UMID past the duration", replaced(basicTable(1), "frameCount=\"0\"", "frameCount=\"250\""), 33,
         META_FORMAT_ERROR, [](const NrtMeta& m) { EXPECT_EQ(m.bodyUmidBasicChangeTable, nullptr); }},
        {"UMID entries out of order", replaced(basicTable(2), "frameCount=\"1\"", "frameCount=\"0\""), 33,
         META_FORMAT_ERROR, [](const NrtMeta& m) { EXPECT_EQ(m.bodyUmidBasicChangeTable, nullptr); }},
        {"empty table", "<BodyUmidBasicChangeTable/>\n", 7, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.bodyUmidBasicChangeTable, nullptr); }},
        {"short and long KLV lengths store alike", klvTable(klv("0", "start", five) + klv("3", "spot", "8105" + five.substr(2))),
         0, META_OK,
         [](const NrtMeta& m) {
             // The first entry gives its length as 05. The second uses the long form, 81 for one
             // length byte and then 05.
             ASSERT_NE(m.klvPacketTable, nullptr);
             ASSERT_EQ(m.klvPacketTable->count, 2u);
             for (auto* e = static_cast<KlvPacket*>(m.klvPacketTable->first); e; e = e->next) {
                 ASSERT_NE(e->value, nullptr);
                 // Both forms are stored with the short length: one length byte and five value
                 // bytes make 6, so a reader never meets the 81.
                 EXPECT_EQ(e->length, 6u);
                 EXPECT_EQ(std::memcmp(e->value, "\x05Hello", 6), 0);
                 EXPECT_EQ(e->key[0], 0x06);
             }
         }},
        {"equal KLV frames and a none after start",
         klvTable(klv("2", "start", five) + klv("2", "spot", five) + klv("3", "start", five) + klv("4", "none", "")), 0,
         META_OK, [](const NrtMeta& m) { EXPECT_EQ(m.klvPacketTable->count, 4u); }},
        {"none after spot is removed", klvTable(klv("0", "spot", five) + klv("1", "none", "")), 33, META_FORMAT_ERROR,
         [](const NrtMeta& m) {
             // A KLV table loses just the offending entry and keeps the earlier ones, unlike a
             // body UMID table, which is dropped whole. The equal ends show that the removed entry
             // was unlinked properly.
             ASSERT_NE(m.klvPacketTable, nullptr);
             EXPECT_EQ(m.klvPacketTable->count, 1u);
             EXPECT_EQ(m.klvPacketTable->first, m.klvPacketTable->last);
         }},
        {"KLV going back is removed", klvTable(klv("5", "spot", five) + klv("4", "spot", five)), 33,
         META_FORMAT_ERROR, [](const NrtMeta& m) { EXPECT_EQ(m.klvPacketTable->count, 1u); }},
        {"200-byte KLV value is not stored",
         klvTable(klv("0", "spot", "81C8" + std::string(400, 'A'))), 246, META_WARNING,
         [](const NrtMeta& m) {
             // 81C8 announces 0xC8 = 200 bytes, and 400 digits supply them. The entry stays in the
             // list without its value and the document gets a warning. At 82012C, which is 0x012C
             // = 300 bytes, the entry itself goes, and the emptied table with it.
             auto* e = static_cast<KlvPacket*>(m.klvPacketTable->first);
             EXPECT_EQ(e->value, nullptr);
         }},
        {"300-byte KLV value leaves an empty table", klvTable(klv("0", "spot", "82012C" + std::string(600, 'A'))), 33,
         META_FORMAT_ERROR, [](const NrtMeta& m) { EXPECT_EQ(m.klvPacketTable, nullptr); }},
        {"bad KLV after start becomes its end",
         klvTable(klv("0", "start", five) + klv("6", "spot", "0699")), 33, META_FORMAT_ERROR,
         [](const NrtMeta& m) {
             // 0699 announces six bytes but brings one. Since a packet has been started, the entry
             // is not removed: it stays as an end, with status 1 and with key and value cleared,
             // so the start does not remain open.
             auto* e = static_cast<KlvPacket*>(m.klvPacketTable->last);
             EXPECT_EQ(e->status, 1u);
             EXPECT_EQ(e->value, nullptr);
             EXPECT_EQ(e->key[0], 0);
         }},
        {"unknown entry status", replaced(basicTable(1), "\"start\"", "\"begin\""), 33, META_FORMAT_ERROR,
         [](const NrtMeta& m) { EXPECT_EQ(m.bodyUmidBasicChangeTable, nullptr); }},
        {"where and who entries",
         "<BodyUmidBasicChangeTable><BodyUmidBasicChange frameCount=\"0\" status=\"none\"/></BodyUmidBasicChangeTable>"
         "<BodyUmidWhereChangeTable><BodyUmidWhereChange frameCount=\"0\" value=\"00112233445566778899AABB\" "
         "status=\"start\"/></BodyUmidWhereChangeTable><BodyUmidWhoChangeTable><BodyUmidWhoChange frameCount=\"1\" "
         "value=\"FFEEDDCCBBAA998877665544\" status=\"start\"/></BodyUmidWhoChangeTable>\n",
         0, META_OK,
         [](const NrtMeta& m) {
             // Where and who share one record type and differ by kind, 2 and 1. The basic table
             // ahead of them holds a single "none" entry without a value, and that is enough for
             // them to be kept.
             auto* where = static_cast<BodyUmidWreWhoChange*>(m.bodyUmidWhereChangeTable->first);
             auto* who = static_cast<BodyUmidWreWhoChange*>(m.bodyUmidWhoChangeTable->first);
             EXPECT_EQ(where->kind, 2u);
             EXPECT_EQ(where->value[11], 0xBB);
             EXPECT_EQ(who->kind, 1u);
             EXPECT_EQ(who->frameCount, 1u);
         }},
    };
    for (const Case& c : cases) {
        Parsed p = run(document(c.body), true);
        EXPECT_EQ(p.status, c.status) << c.name << " line " << p.line;
        EXPECT_EQ(p.result, c.result) << c.name;
        if (p.meta) {
            // The check runs while the record is still owned here; the pointers it follows end
            // with the free below.
            c.check(*p.meta);
            nrtFreeNrtMeta(p.meta);
        } else {
            // Every row expects a record, even those with META_FORMAT_ERROR, so its absence is a
            // failure of its own.
            ADD_FAILURE() << c.name << ": no record";
        }
    }
}

// Rules of the LTC table that depend on the clip's duration, on element order and on the document
// version.
TEST_F(NrtBuilderTest, LtcEdgeCases) {
    // A one-frame clip whose only change is its end.
    const std::string oneFrame = replaced(
        replaced(document("", ":ver.2.00", "1"), "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>\n",
                 ""),
        "frameCount=\"0\" value=\"24090010\"", "frameCount=\"0\" value=\"00000010\"");
    // With a duration of 1 the only entry meets both rules at once: it is the first, at frame 0,
    // and the last, at 1 - 1 = 0.
    EXPECT_EQ(run(oneFrame).result, META_OK);
    // Before Duration the duration is still 0, so no end fits.
    const std::string beforeDuration =
        replaced(replaced(document(""), "<Duration value=\"250\"/>\n", ""), "<CreationDate",
                 "<Duration value=\"250\"/>\n<CreationDate");
    Parsed p = run(beforeDuration);
    EXPECT_EQ(p.status, 33);
    EXPECT_EQ(p.result, META_FAIL);
    // The last change of a newer document that is no end.
    p = run(replaced(document("", ":ver.2.10"), "status=\"end\"", "status=\"increment\""));
    // The same replacement in the table of faulty documents gives 33 and META_FAIL. In a newer
    // document it is recorded as 245 and counts as unsupported.
    EXPECT_EQ(p.status, 245);
    EXPECT_EQ(p.result, META_UNSUPPORTED);
    // halfStep that is no boolean stops a known version; a newer one takes it as unsupported.
    p = run(replaced(document(""), "halfStep=\"false\"", "halfStep=\"1\""));
    EXPECT_EQ(p.status, 33);
    EXPECT_EQ(p.result, META_FAIL);
    p = run(replaced(document("", ":ver.2.10"), "halfStep=\"false\"", "halfStep=\"1\""));
    EXPECT_EQ(p.status, 245);
    EXPECT_EQ(p.result, META_UNSUPPORTED);
}

// LTC values are checked at the table's rate: frame limits, and the drop-frame flag only at 30.
TEST_F(NrtBuilderTest, LtcValuesAreCheckedAtTheTablesRate) {
    // The leading pair holds the frame number, which has to stay below the rate: 24 passes at 25
    // and fails at 24, and 29 passes at 30. The value is not compared with frameCount, as 29090010
    // is accepted at frame 249 although 9 * 30 + 29 = 299.
    const struct {
        const char* rate;
        // A leading 40 sets the drop-frame flag on frame 00. Drop-frame counting skips frames 00
        // and 01 in each minute that is not a multiple of ten, so at 30 minute 01 fails and minute
        // 10 passes. At 25 the flag has no such effect.
        const char* last;  // the end entry's value
        bool accepted;
    } rows[] = {
        {"25", "24090010", true},  {"25", "25090010", false}, {"25", "40000110", true},
        {"30", "29090010", true},  {"30", "30090010", false}, {"30", "40000110", false},
        {"30", "40001010", true},  {"24", "24090010", false}, {"24", "23090010", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.rate) + " " + row.last);
        std::string text = replaced(document(""), "value=\"24090010\"", std::string("value=\"") + row.last + "\"");
        text = replaced(text, "tcFps=\"25\"", std::string("tcFps=\"") + row.rate + "\"");
        const Parsed p = run(text);
        // Acceptance is compared as a yes or no, since a refused value is covered with its exact
        // status elsewhere.
        EXPECT_EQ(p.result == META_OK, row.accepted) << p.result << " status " << p.status;
    }
}

TEST_F(NrtBuilderTest, EntryLimitSkipsAndCountsTheRest) {
    // The duration of 11200 keeps the frames of all 11101 entries inside the clip, so the entry
    // limit is the only rule they break.
    Parsed p = run(document(basicTable(11101), ":ver.2.00", "11200"), true);
    ASSERT_NE(p.meta, nullptr);
    ASSERT_NE(p.meta->bodyUmidBasicChangeTable, nullptr);
    // The first 11100 entries are kept and the extra one is skipped, so the limit does not cost
    // the table.
    EXPECT_EQ(p.meta->bodyUmidBasicChangeTable->count, 11100u);
    nrtFreeNrtMeta(p.meta);
    p = run(document(basicTable(11101), ":ver.2.10", "11200"));
    // The status stays 7 in a newer document; the result mapping is what turns it into
    // META_UNSUPPORTED.
    EXPECT_EQ(p.status, 7);
    EXPECT_EQ(p.result, META_UNSUPPORTED);
    // Exactly 11100 entries are still within the limit.
    p = run(document(basicTable(11100), ":ver.2.00", "11200"));
    EXPECT_EQ(p.result, META_OK);
}

// A table dropped for a bad entry may be taken again; the new copy starts empty and links none
// of its entries to the dropped one, also when the document breaks off inside the copy.
TEST_F(NrtBuilderTest, ATableTakenAgainStartsItsOwnList) {
    using FirstFrame = std::uint32_t (*)(const NrtChgTable&);
    // One row for each body UMID table, with a value of the length its entries take: 32, 8, 12 and
    // 12 bytes.
    const struct {
        const char* entry;
        std::string value;
        const char* status;
        // Selects the table's pointer within the record, so one loop body can check four different
        // members.
        NrtChgTable* NrtMeta::*slot;
        // The list head is untyped, so each row supplies the cast to its own entry type. The
        // lambdas capture nothing, which is what lets them convert to this function pointer.
        FirstFrame firstFrame;
    } tables[] = {
        {"BodyUmidBasicChange", kUmid, "start", &NrtMeta::bodyUmidBasicChangeTable,
         [](const NrtChgTable& t) { return static_cast<const BodyUmidBasicChange*>(t.first)->frameCount; }},
        {"BodyUmidWhenChange", "0001020304050607", "increment", &NrtMeta::bodyUmidWhenChangeTable,
         [](const NrtChgTable& t) { return static_cast<const BodyUmidWhenChange*>(t.first)->frameCount; }},
        {"BodyUmidWhereChange", "00112233445566778899AABB", "start", &NrtMeta::bodyUmidWhereChangeTable,
         [](const NrtChgTable& t) { return static_cast<const BodyUmidWreWhoChange*>(t.first)->frameCount; }},
        {"BodyUmidWhoChange", "FFEEDDCCBBAA998877665544", "start", &NrtMeta::bodyUmidWhoChangeTable,
         [](const NrtChgTable& t) { return static_cast<const BodyUmidWreWhoChange*>(t.first)->frameCount; }},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.entry);
        const std::string name = t.entry;
        // Builds one entry on its own line. The status comes from the row because the entry types
        // do not share one vocabulary for it.
        auto entry = [&](int frame, const std::string& value) {
            return "<" + name + " frameCount=\"" + std::to_string(frame) + "\" value=\"" + value + "\" status=\"" +
                   t.status + "\"/>\n";
        };
        const std::string open = "<" + name + "Table>\n", close = "</" + name + "Table>\n";
        // The when, where and who tables are dropped without a basic table, so they get one placed
        // ahead. The basic table is itself under test and gets none.
        const std::string basic = name == "BodyUmidBasicChange" ? "" : basicTable(1);
        // The first copy is dropped for its short second value.
        const std::string first = open + entry(0, t.value) + entry(1, "00") + close;

        Parsed p = run(document(basic + first + open + entry(2, t.value) + entry(3, t.value) + close), true);
        // The finding from the dropped first copy stays with the document even though the second
        // copy is accepted.
        EXPECT_EQ(p.status, 33);
        ASSERT_NE(p.meta, nullptr);
        const NrtChgTable* kept = p.meta->*t.slot;
        ASSERT_NE(kept, nullptr);
        // A list that carried on from the first copy would count more than 2 and begin at frame 0
        // rather than 2.
        EXPECT_EQ(kept->count, 2u);
        ASSERT_NE(kept->first, nullptr);
        EXPECT_EQ(t.firstFrame(*kept), 2u);
        nrtFreeNrtMeta(p.meta);

        // The copy breaks off with a syntax error: the parse frees what it built.
        p = run(document(basic + first + open + entry(2, t.value) + "<" + name + " frameCount=\"3\" status=<\n"));
        // The syntax error falls after the second copy has taken one entry. A link left over from
        // the dropped copy would show in the pool checks of run(), as memory lost or released
        // twice.
        EXPECT_NE(p.result, META_OK);
        EXPECT_EQ(p.meta, nullptr);
    }
}

// Arguments are refused with META_INVALIDARG, while a busy work buffer is reported as
// META_OUTOFMEMORY.
TEST_F(NrtBuilderTest, ArgumentsAndTheHeldWorkBufferAreRefused) {
    MetaParserHandle* handle = metaCreateParserHandle();
    ASSERT_NE(handle, nullptr);
    MetaErrorInfo info{};
    NrtMeta* meta = nullptr;
    const std::string text = document("");
    const auto n = static_cast<std::int32_t>(text.size());
    // Each call spoils one argument and leaves the others usable: text, record pointer, limit,
    // handle and error info in turn.
    EXPECT_EQ(ParseNrtMeta(nullptr, n, &meta, 0, handle, &info), META_INVALIDARG);
    EXPECT_EQ(ParseNrtMeta(text.data(), n, nullptr, 0, handle, &info), META_INVALIDARG);
    EXPECT_EQ(ParseNrtMeta(text.data(), n, &meta, -1, handle, &info), META_INVALIDARG);
    EXPECT_EQ(ParseNrtMeta(text.data(), n, &meta, 0, nullptr, &info), META_INVALIDARG);
    EXPECT_EQ(ParseNrtMeta(text.data(), n, &meta, 0, handle, nullptr), META_INVALIDARG);

    // Another thread holds the work buffer: the parse answers at once.
    const std::uint32_t shared0 = nrttest::sharedPoolInUse();
    // 0 means not yet held, 1 held by the other thread, and 2 asks it to let go. The two threads
    // take turns by this value alone.
    std::atomic<int> phase{0};
    std::thread holder([&] {
        EXPECT_EQ(xmlEntryWorkBuf(), 0);
        phase = 1;
        while (phase != 2) std::this_thread::yield();
        xmlReleaseWorkBuf();
    });
    while (phase != 1) std::this_thread::yield();
    // A parse that waited for the buffer would hang here, because phase becomes 2 only after it
    // has returned.
    EXPECT_EQ(ParseNrtMeta(text.data(), n, &meta, kNrtEntryLimit, handle, &info), META_OUTOFMEMORY);
    EXPECT_EQ(meta, nullptr);
    // The refused parse must not leave a half-built record behind.
    EXPECT_EQ(nrttest::sharedPoolInUse(), shared0);
    phase = 2;
    holder.join();
    metaDestroyParserHandle(handle);
}

// The other entries run the same road: a foreign root fails them.
TEST_F(NrtBuilderTest, OtherParseEntriesRefuseAForeignRoot) {
    MetaParserHandle* handle = metaCreateParserHandle();
    const std::uint32_t shared0 = nrttest::sharedPoolInUse();
    const std::string doc = "<Any/>";
    const auto n = static_cast<std::int32_t>(doc.size());
    MetaIndexErrorInfo indexInfo{};
    MetaErrorInfo info{};
    // Starts as a non-null pointer that is no index, so the check for nullptr below proves that
    // the entry clears its output on failure.
    IdxIndex* index = reinterpret_cast<IdxIndex*>(&info);
    EXPECT_EQ(ParseIndex(doc.data(), n, &index, handle, &indexInfo), META_FAIL);
    EXPECT_EQ(index, nullptr);
    // A foreign root is status 3 in these entries, where the NRT entry reports 9.
    EXPECT_EQ(indexInfo.status, 3);
    EXPECT_EQ(indexInfo.line, 1);
    DmtDiscMeta* disc = nullptr;
    EXPECT_EQ(ParseDiscMeta(doc.data(), n, &disc, handle, &info), META_FAIL);
    EXPECT_EQ(info.status, 3);
    EXPECT_EQ(disc, nullptr);
    SmiEditlist* edl = nullptr;
    EXPECT_EQ(ParseEditlist(doc.data(), n, &edl, handle, &info), META_FAIL);
    EXPECT_EQ(info.status, 3);
    EXPECT_EQ(edl, nullptr);
    IdxIndex* target = nullptr;
    // ParseAliasList works on an index the caller already has and returns no new one, so a target
    // is allocated here.
    ASSERT_EQ(idxAllocIndex(&target), META_OK);
    EXPECT_EQ(ParseAliasList(doc.data(), n, target, handle, &info), META_FAIL);
    EXPECT_EQ(info.status, 3);
    EXPECT_EQ(ParseAliasList(doc.data(), n, nullptr, handle, &info), META_INVALIDARG);
    EXPECT_EQ(ParseIndex(nullptr, n, &index, handle, &indexInfo), META_INVALIDARG);
    // A document the parser refuses fails like any fatal error.
    EXPECT_EQ(ParseDiscMeta("<a>", 3, &disc, handle, &info), META_FAIL);
    // Status 1 tells a document the XML parser itself rejects, here an element without an end tag,
    // from a readable one with the wrong root.
    EXPECT_EQ(info.status, 1);
    // The target is still the caller's after the failed parses and has to go before the pool is
    // compared.
    idxFreeIndex(target);
    EXPECT_EQ(nrttest::sharedPoolInUse(), shared0);
    metaDestroyParserHandle(handle);
}

// Runs the three mappings on bare numbers, which is why it uses no fixture and no memory area.
// They differ in places: status 33 without a stop is a format error for the index and NRT entries
// but a warning for the alias list.
TEST(MetaParseResult, StatusMappingsOfTheEntries) {
    struct Case {
        std::int32_t status;
        // Stopping matters apart from the status: 33 becomes META_FAIL when stopped, and 245 keeps
        // its result but asks for the record to be freed. With 246 the record stays even after a
        // stop.
        bool stopped;
        // 1 stands for a known document version and 2 for a newer one, which turns status 5 from a
        // format error into unsupported.
        std::int32_t versionClass;
        std::int32_t index, alias, nrt;
        bool freed;  // the index-like and NRT record
    } cases[] = {
        {0, false, 1, META_OK, META_OK, META_OK, false},
        {66, false, 1, META_FORMAT_ERROR, META_OK, META_FORMAT_ERROR, false},
        {18, false, 1, META_WARNING, META_WARNING, META_WARNING, false},
        {246, true, 1, META_WARNING, META_WARNING, META_WARNING, false},
        {241, true, 1, META_OUTOFMEMORY, META_OUTOFMEMORY, META_OUTOFMEMORY, true},
        {245, false, 2, META_UNSUPPORTED, META_UNSUPPORTED, META_UNSUPPORTED, false},
        {245, true, 2, META_UNSUPPORTED, META_UNSUPPORTED, META_UNSUPPORTED, true},
        {65, false, 1, META_FORMAT_ERROR, META_FAIL, META_FORMAT_ERROR, false},
        {33, true, 1, META_FAIL, META_FAIL, META_FAIL, true},
        {2, false, 2, META_UNSUPPORTED, META_FORMAT_ERROR, META_FORMAT_ERROR, false},
        {5, false, 2, META_UNSUPPORTED, META_UNSUPPORTED, META_UNSUPPORTED, false},
        {5, false, 1, META_FORMAT_ERROR, META_FORMAT_ERROR, META_FORMAT_ERROR, false},
        {7, false, 2, META_FORMAT_ERROR, META_FORMAT_ERROR, META_UNSUPPORTED, false},
        {33, false, 1, META_FORMAT_ERROR, META_WARNING, META_FORMAT_ERROR, false},
    };
    for (const Case& c : cases) {
        // The mappings free nothing themselves; they tell the caller through this flag whether to
        // do so.
        bool freeIt = false;
        EXPECT_EQ(metaResultOfIndexLike(c.status, c.stopped, c.versionClass, &freeIt), c.index) << c.status;
        EXPECT_EQ(freeIt, c.freed) << c.status;
        EXPECT_EQ(metaResultOfAlias(c.status, c.stopped, c.versionClass, &freeIt), c.alias) << c.status;
        // The flag may still be true from the index mapping, so the alias mapping has to write
        // false itself. An alias list works on the caller's own index, and a failed parse must not
        // ask for that to be freed.
        EXPECT_FALSE(freeIt);
        EXPECT_EQ(metaResultOfNrt(c.status, c.stopped, c.versionClass, &freeIt), c.nrt) << c.status;
        EXPECT_EQ(freeIt, c.freed) << c.status;
    }
}

}  // namespace
