/*
 * Drives a handler with reports and compares what arrives at a recording relay, call by call: the
 * summary if there is one, then the detail line. Handlers made in one test share one relay, so
 * calls gather there until the test clears them. A second fixture puts the real relay between the
 * handler and a recording caller, to show which summaries it merges and how a stop answer travels
 * back. Two tests use a plain logger for its locator stack and highest level. The language is set
 * outside the handler, so both fixtures set it before a test and reset it after.
 */
#include "core/api/validator_handler.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "core/api/VeridaneCallBack.h"
#include "core/api/catalogue.h"
#include "core/api/message_ids.h"

using namespace velk::veridane;

namespace {

// A type of its own, so that a test can tell the relay's stop from the handler's fatal exception.
struct StopAsked {};

// Records what reaches the relay, in order; results as "R<level> <text>", lines as "M <text>".
class RecordingRelay : public CallBackRelay {
public:
    bool isCancelled() const override { return cancelled; }
    void result(CheckResult::Enum level, const util::uuid& id, const std::string& text) override {
        // The number is the enumerator's value: a refusal reads "R1" and a warning "R3" in the
        // expected calls.
        calls.push_back("R" + std::to_string(level) + " " + text);
        ids.push_back(id);
    }
    // Recorded like a plain result, so the expected calls do not tell the two apart.
    void resultNoThrow(CheckResult::Enum level, const util::uuid& id, const std::string& text) override {
        result(level, id, text);
    }
    void message(const std::string& text) override {
        calls.push_back("M " + text);
        // The line is recorded before the throw, so a stopped report still shows in the calls.
        if (stopOnMessage) throw StopAsked();
    }
    // Ignores stopOnMessage. The handler sends its counts of left-out lines this way.
    void messageNoThrow(const std::string& text) override { calls.push_back("M " + text); }

    bool cancelled = false;
    bool stopOnMessage = false;
    std::vector<std::string> calls;
    // One entry for each result, in step with the "R" entries and not with calls as a whole;
    // clearing calls leaves these in place.
    std::vector<util::uuid> ids;
};

// Gives the handler a chosen resolution class; nullopt stands for a file without one, which the
// handler routes through the HD table.
class FixedResolution : public ResolutionClassSource {
public:
    explicit FixedResolution(std::optional<std::uint32_t> value) : m_value(value) {}
    std::optional<std::uint32_t> resolutionClass() const override { return m_value; }

private:
    std::optional<std::uint32_t> m_value;
};

// The logger hands back the address of the locator it was given, so a Position has to outlive the
// reports made with it.
class Position : public truv::Locator {
public:
    explicit Position(std::streamoff offset) : m_pos(offset) {}
    const std::streampos& streampos() const override { return m_pos; }

private:
    std::streampos m_pos;
};

constexpr std::uint32_t kHD = 1;
// Has to equal the class the handler compares with, or the 4K tables are not consulted; another
// value, such as kHD, leads to the HD table.
constexpr std::uint32_t k4K = 2;

class Routing : public ::testing::Test {
protected:
    // Most expected texts are English. With the language reset they come out in Japanese, which
    // some tests below do on purpose.
    void SetUp() override { setLanguage(English); }
    void TearDown() override { resetLanguageForTests(); }

    // Replaces the handler of the previous call: line counts, highest level, locator and the flag
    // for the first named error start afresh, while the relay keeps its calls. A reference from an
    // earlier call is dangling after the next one.
    ValidatorHandler& handler(std::optional<std::uint32_t> resolution = kHD, std::uint32_t format4K = 0) {
        // Of the three options the routing reads just the last; with a 4K class, 1 puts the deck's
        // index table in front of the 4K table.
        m_handler = std::make_unique<ValidatorHandler>(relay, std::make_shared<FixedResolution>(resolution),
                                                       CheckOptions{7, 3, format4K});
        return *m_handler;
    }

    std::shared_ptr<RecordingRelay> relay = std::make_shared<RecordingRelay>();
    std::unique_ptr<ValidatorHandler> m_handler;
};

using Calls = std::vector<std::string>;

TEST_F(Routing, DetailLinesOfEachLevel) {
    const Position at123(123);
    // The two blanks after a name come from two places: the format puts one behind the name, and
    // locatedText puts one before the text or the "@". The third blank after
    // E_XMLVALIDATOR_NRT_DEPRECATED therefore belongs to the name itself. Levels outside 0 to 3
    // have no format, so they send an empty line.
    const struct {
        util::uuid id;
        int level;
        bool located;
        const char* line;
    } cases[] = {
        {E_KLV_KEY, 1, true, "WARN: E_KLV_KEY  @ 123, bad key"},
        {E_KLV_KEY, 1, false, "WARN: E_KLV_KEY  bad key"},
        {E_KLV_KEY, 2, true, "ERROR: E_KLV_KEY  @ 123, bad key"},
        {util::uuid(), 0, false, "INFO: bad key"},
        {util::uuid(), 0, true, "INFO: @ 123, bad key"},
        {util::uuid(), 1, false, "WARN: Unknown Error  bad key"},
        {util::uuid::parse("4c4a0002-95d8-11e1-bbb2-109add4ac68c"), 2, false,
         "ERROR: 4c4a0002-95d8-11e1-bbb2-109add4ac68c  bad key"},
        {E_XMLVALIDATOR_NRT_DEPRECATED, 1, false, "WARN: E_XMLVALIDATOR_NRT_DEPRECATED   bad key"},
        {E_KLV_KEY, 4, true, ""},
        {E_KLV_KEY, -1, false, ""},
    };
    for (const auto& c : cases) {
        // A new handler for each case, so that a locator set for one does not show in the next.
        ValidatorHandler& h = handler();
        if (c.located) h.setLocator(at123);
        h.report(c.id, c.level, "bad key");
        ASSERT_FALSE(relay->calls.empty());
        // Only the last call is compared, because an error sends a summary ahead of its line.
        EXPECT_EQ(relay->calls.back(), std::string("M ") + c.line);
        relay->calls.clear();
    }
}

TEST_F(Routing, PositionMinusOneIsNotShown) {
    ValidatorHandler& h = handler();
    // With -1 the whole "@" part is left out, and the text keeps just its leading blank.
    const Position unknown(-1);
    h.setLocator(unknown);
    h.warning(E_KLV_KEY, "x");
    h.info("y");
    EXPECT_EQ(relay->calls, (Calls{"M WARN: E_KLV_KEY  x", "M INFO: y"}));
}

TEST_F(Routing, NamesAndFormatsFollowTheLanguage) {
    // Undoes the English of SetUp. The level words and identifier names stay as they are; the name
    // of the nil identifier and the summary are translated.
    resetLanguageForTests();
    handler().warning(util::uuid(), "x");
    handler().error(E_MXFVALIDATOR_INCORRECT_GC_KEY, "y");
    EXPECT_EQ(relay->calls,
              (Calls{"M WARN: 未知のエラー  x", "R1 データ本体部分に問題があります", "M ERROR: E_MXFVALIDATOR_INCORRECT_GC_KEY  y"}));
}

TEST_F(Routing, SummaryTableChoice) {
    // A row flagged "always" gives its status at any level, other rows only at Error or Fatal: on
    // 4K the GC key identifier gives nothing at 1 but status 4 at 2 and 3. With the deck option
    // its index table is asked first, and the 4K table answers when that gives nothing, as for
    // E_MXF_RIP with 12.
    const struct {
        const char* what;
        std::optional<std::uint32_t> resolution;
        std::uint32_t format4K;
        util::uuid id;
        int level;
        std::optional<std::uint32_t> status;
    } cases[] = {
        {"HD always row at warning", kHD, 0, E_MXFVALIDATOR_INCORRECT_GC_KEY, 1, 11},
        {"no class counts as HD", std::nullopt, 1, E_MXFVALIDATOR_INCORRECT_GC_KEY, 1, 11},
        {"4K row without flag at warning", k4K, 0, E_MXFVALIDATOR_INCORRECT_GC_KEY, 1, std::nullopt},
        {"4K row without flag at error", k4K, 0, E_MXFVALIDATOR_INCORRECT_GC_KEY, 2, 4},
        {"4K row without flag at fatal", k4K, 0, E_MXFVALIDATOR_INCORRECT_GC_KEY, 3, 4},
        {"4K row at info", k4K, 0, E_KLV_KEY, 0, std::nullopt},
        {"deck index row at warning", k4K, 1, E_MXFVALIDATOR_INVALID_INDEX_STRUCTURE, 1, 25},
        {"server lacks the index row", k4K, 0, E_MXFVALIDATOR_INVALID_INDEX_STRUCTURE, 1, std::nullopt},
        {"deck row without flag at warning", k4K, 1, E_MXFVALIDATOR_INCORRECT_INDEX_ENTRY_FLAGS, 1, std::nullopt},
        {"deck row without flag at error", k4K, 1, E_MXFVALIDATOR_INCORRECT_INDEX_ENTRY_FLAGS, 2, 25},
        {"deck falls through to 4K", k4K, 1, E_MXF_RIP, 2, 12},
        {"deck table only for 4K", kHD, 1, E_MXFVALIDATOR_INVALID_INDEX_STRUCTURE, 3, std::nullopt},
        {"HD lacks the 4K rows", kHD, 0, E_MXF_RIP, 3, std::nullopt},
    };
    // Asks for the status directly, so nothing is sent to the relay and no count or flag changes.
    for (const auto& c : cases) EXPECT_EQ(handler(c.resolution, c.format4K).summaryStatus(c.id, c.level), c.status) << c.what;
}

TEST_F(Routing, SummaryComesBeforeItsDetailLineWithTheReportsId) {
    // The deck table gives status 25 even at warning level, and the summary text is looked up from
    // that number.
    handler(k4K, 1).warning(E_MXFVALIDATOR_INVALID_INDEX_STRUCTURE, "segment");
    EXPECT_EQ(relay->calls, (Calls{"R1 Illegal Index Table", "M WARN: E_MXFVALIDATOR_INVALID_INDEX_STRUCTURE  segment"}));
    // The result carries the identifier of the report, not the status it was routed to.
    EXPECT_EQ(relay->ids, std::vector<util::uuid>{E_MXFVALIDATOR_INVALID_INDEX_STRUCTURE});
}

TEST_F(Routing, FatalIsReportedThenThrown) {
    ValidatorHandler& h = handler(k4K);
    try {
        h.fatalError(E_MXF_KEY, "truncated");
        // FAIL returns from the test, so the checks after the catch run only when the fatal
        // exception was caught.
        FAIL() << "no exception";
    } catch (const ErrorLogger::FatalErrorException& e) {
        // The exception holds the bare text, without the level word, name or position that the
        // detail line adds.
        EXPECT_STREQ(e.what(), "truncated");
    }
    EXPECT_EQ(relay->calls, (Calls{"R1 Unsuitable MXF File Structure", "M FATAL: E_MXF_KEY  truncated"}));
    EXPECT_EQ(h.highestLevel(), 3);
}

TEST_F(Routing, AStopFromTheRelayWinsOverTheFatalThrow) {
    // The relay throws while the line is being sent, which is before the fatal exception would be
    // raised, so the code above sees the stop instead.
    relay->stopOnMessage = true;
    EXPECT_THROW(handler().fatalError(E_MXF_KEY, "x"), StopAsked);
}

TEST_F(Routing, NothingReachesACancelledRelay) {
    relay->cancelled = true;
    ValidatorHandler& h = handler(k4K);
    h.error(E_MXF_KEY, "x");
    h.info("y");
    // Cancelling silences the relay but does not turn a fatal error into a normal return: the code
    // that reported it must still be unwound.
    EXPECT_THROW(h.fatalError(E_MXF_KEY, "z"), ErrorLogger::FatalErrorException);
    EXPECT_TRUE(relay->calls.empty());
}

// Findings the tables give no summary, whose errors leave the file at Warning at best.
TEST_F(Routing, DamagedHeaderMetadataAndCompanionCheckErrorsGiveAWarningSummary) {
    const std::string header = "R3 MXF header metadata is damaged";
    const std::string nrt = "R3 The clip's non-real-time metadata disagrees with the clip";
    const std::string companion = "R3 A companion file of the clip cannot be read";
    // The routing table is asked before the fixed lists, so an unresolved reference refuses the
    // file on 4K (R1) but only warns on HD (R3). Identifiers in neither, such as the ProRes one,
    // fall through to the summary that quotes the error's text.
    const struct {
        const char* what;
        std::optional<std::uint32_t> resolution;
        util::uuid id;
        int level;
        std::string summary;  // empty: none
    } cases[] = {
        {"unresolved reference", kHD, E_MXFMETADATA_RESOLVED_REFERENCE, 2, header},
        {"repeated local tag", kHD, E_MXF_ITEM_UNIQUE, 2, header},
        {"primer", kHD, E_MXF_PRIMER_VALUE, 3, header},
        {"repetition of the header", kHD, E_MXFVALIDATOR_INCONSISTENT_REPEAT, 2, header},
        {"a warning of the header", kHD, E_MXFVALIDATOR_INCONSISTENT_REPEAT, 1, ""},
        {"an index segment's value", kHD, E_MXF_ITEM_VALUE, 2, "R3 The check found an error in the file: x"},
        {"the 4K table's own status wins", k4K, E_MXFMETADATA_RESOLVED_REFERENCE, 2, "R1 MXF Syntax error"},
        {"NRT against the clip", kHD, E_XMLVALIDATOR_NRT_INCONSISTENT, 2, nrt},
        {"NRT value", k4K, E_XMLVALIDATOR_NRT_INVALID, 2, nrt},
        {"an NRT warning", kHD, E_XMLVALIDATOR_NRT_INCONSISTENT, 1, ""},
        {"a schema error of the NRT", kHD, E_XMLVALIDATOR_XSD_VALIDATION, 2, nrt},
        {"the NRT's schema finding", kHD, E_XML_SCHEMA, 2, nrt},
        {"the NRT does not parse", kHD, E_XML_PARSER, 3, nrt},
        {"a proxy that cannot be read", kHD, E_XMLVALIDATOR_FILE_READ, 2, companion},
        {"a proxy the media profile may not name", kHD, E_XMLVALIDATOR_MEDIAPRO_REFERRAL_INTEGRITY, 2, companion},
        {"an edit list's media object", kHD, E_XMLVALIDATOR_EDL_INVALID, 2, companion},
        {"a movie's atom", kHD, E_MOV_ATOM_SIZE, 2, companion},
        {"a movie's real-time metadata", kHD, E_MP4_INVALID_REALTIME_DATA, 2, companion},
        {"a warning about a companion file", kHD, E_XMLVALIDATOR_FILE_READ, 1, ""},
        {"ProRes pictures of the clip itself", kHD, E_MOVVALIDATOR_PRORES_BITSTREAM_ERROR, 2,
         "R3 The check found an error in the file: x"},
    };
    for (const auto& c : cases) {
        // report relays level 3 without throwing, unlike finding, so the fatal cases need no
        // catch. The new handler matters too: an error named by an earlier case would suppress the
        // quoted summary of a later one.
        handler(c.resolution).report(c.id, c.level, "x");
        Calls expected;
        if (!c.summary.empty()) expected.push_back(c.summary);
        // This call replaces the handler that made the report. The line depends only on
        // identifier, level, text and locator, so a fresh HD handler builds the same one for the
        // 4K cases.
        expected.push_back(handler().detailLine(c.id, c.level, "x").insert(0, "M "));
        EXPECT_EQ(relay->calls, expected) << c.what;
        relay->calls.clear();
    }
    resetLanguageForTests();
    handler().error(E_MXFMETADATA_ITEM_VALUE, "x");
    handler().error(E_XMLVALIDATOR_NRT_MISSING, "x");
    handler().error(E_XMLVALIDATOR_FILE_READ, "x");
    // Each of the three errors sends a summary and then its line, so the summaries stand at 0, 2
    // and 4.
    EXPECT_EQ(relay->calls[0], "R3 MXF ヘッダーメタデータが破損しています");
    EXPECT_EQ(relay->calls[2], "R3 クリップの非リアルタイムメタデータがクリップと一致しません");
    EXPECT_EQ(relay->calls[4], "R3 クリップの関連ファイルを読み込めません");
}

// An error that no table routes leaves the file at Warning: the first such error names itself in
// the summary (its text's first line), also after errors that had summaries of their own; later
// ones give none. Warnings and infos give none.
TEST_F(Routing, ErrorsWithoutASummaryRowGiveOneWarningNamingTheFirst) {
    ValidatorHandler& h = handler(kHD);
    // Neither this warning nor the info uses up the one summary, although the warning has the same
    // identifier as the error that follows.
    h.warning(E_MXF_INDEX_CONSISTENT, "a warning");
    h.info("a step");
    // The summary stops at the line break, while the detail line keeps the whole text.
    h.error(E_MXF_INDEX_CONSISTENT, "Index table segments out of order\nsecond line");
    h.error(E_MXF_PARTITION_FOOTER_OFFSET, "another error");
    // The flag set by the first error holds for fatal ones as well, so this sends a line but no
    // result.
    EXPECT_THROW(h.fatalError(E_KLV_LENGTH, "a fatal one"), ErrorLogger::FatalErrorException);
    // Keeps the results only; the detail lines are not the subject here.
    const Calls results = [&] {
        Calls r;
        for (const auto& c : relay->calls)
            if (c[0] == 'R') r.push_back(c);
        return r;
    }();
    EXPECT_EQ(results, Calls{"R3 The check found an error in the file: Index table segments out of order"});
    EXPECT_EQ(relay->ids.front(), E_MXF_INDEX_CONSISTENT);

    // Errors with rows of their own first, a refusal and a Warning: the first error without one
    // still names itself.
    relay->calls.clear();
    // The flag starts unset in the new handler, and h must not be used from here on.
    ValidatorHandler& routed = handler(kHD);
    // This error has an HD row and the next is in the non-real-time list. Both are settled before
    // the branch that sets the flag, so the index error is still the first to name itself, and the
    // footer error gets a line only.
    routed.error(E_MXFVALIDATOR_MPEG2_BITSTREAM_SEQUENCE_END_CODE, "end");
    routed.error(E_XMLVALIDATOR_NRT_INCONSISTENT, "nrt");
    routed.error(E_MXF_INDEX_CONSISTENT, "index");
    routed.error(E_MXF_PARTITION_FOOTER_OFFSET, "footer");
    EXPECT_EQ(relay->calls, (Calls{"R1 Illegal Video Data Stream",
                                   "M ERROR: E_MXFVALIDATOR_MPEG2_BITSTREAM_SEQUENCE_END_CODE  end",
                                   "R3 The clip's non-real-time metadata disagrees with the clip",
                                   "M ERROR: E_XMLVALIDATOR_NRT_INCONSISTENT  nrt",
                                   "R3 The check found an error in the file: index", "M ERROR: E_MXF_INDEX_CONSISTENT  index",
                                   "M ERROR: E_MXF_PARTITION_FOOTER_OFFSET  footer"}));

    relay->calls.clear();
    resetLanguageForTests();
    // The sentence around it is translated, the quoted error text is not.
    handler(k4K).error(E_MXF_INDEX_CONSISTENT, "expected full index in body partition packs");
    EXPECT_EQ(relay->calls.front(), "R3 ファイルにエラーが見つかりました: expected full index in body partition packs");
}

// A finding of a picture the clip cannot hold is an illegal video stream in every resolution class,
// whatever its identifier and text; the same identifiers reported plainly keep their routing (the
// 4K table has rows of its own for the bitstream's errors).
TEST_F(Routing, PicturesTheClipCannotHoldAreAnIllegalVideoStream) {
    const std::string illegal = "R1 Illegal Video Data Stream";
    const auto named = [](const std::string& text) { return "R3 The check found an error in the file: " + text; };
    const util::uuid& parse = E_MXFVALIDATOR_MPEG2_BITSTREAM_ERROR;
    const util::uuid& value = E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS;
    const util::uuid& header = E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA;
    const util::uuid& avc = E_MXFVALIDATOR_UNEXPECTED_AVC_BITSTREAM_PARAMETERS;
    using truv::FindingKind;
    // The kind is looked at before any table, so IllegalPicture refuses the file even at warning
    // level. Reported as Plain, the unexpected value at level 2 has a row on 4K but none on HD,
    // where its text is quoted; the inconsistent header at level 1 gives no summary in either
    // class.
    const struct {
        FindingKind kind;
        util::uuid id;
        int level;
        std::string text;
        std::string hd, fourK;  // the summary in each class; empty: none
    } cases[] = {
        {FindingKind::IllegalPicture, parse, 2, "any words", illegal, illegal},
        {FindingKind::IllegalPicture, value, 2, "reworded", illegal, illegal},
        {FindingKind::IllegalPicture, header, 1, "a warning of a picture", illegal, illegal},
        {FindingKind::IllegalPicture, avc, 1, "an access unit", illegal, illegal},
        {FindingKind::Plain, value, 2, "unexpected coded frame size value", named("unexpected coded frame size value"),
         illegal},
        {FindingKind::Plain, header, 1, "chroma_format inconsistent with header metadata PictureDescriptor.Subsampling",
         "", ""},
        {FindingKind::Plain, parse, 2, "x", named("x"), illegal},
    };
    for (const auto& c : cases) {
        for (const auto resolution : {kHD, k4K}) {
            // The cases stop at level 2, because finding throws once a fatal one has been sent.
            handler(resolution).finding(c.id, c.level, c.text, c.kind);
            const std::string& summary = resolution == kHD ? c.hd : c.fourK;
            Calls expected;
            if (!summary.empty()) expected.push_back(summary);
            // Makes another handler just to build the expected line; the calls compared next were
            // recorded in the shared relay before that.
            expected.push_back(handler(resolution).detailLine(c.id, c.level, c.text).insert(0, "M "));
            EXPECT_EQ(relay->calls, expected) << c.text << " " << resolution;
            relay->calls.clear();
        }
    }
}

// A run of like findings told at once: sent as lines while they still would be, then counted,
// with their summary and level as if each had been reported.
TEST_F(Routing, ARunOfFindingsCountedAtOnceEndsInTheSameCountLine) {
    ValidatorHandler& h = handler(kHD);
    // One short of the limit of 100: the next line would still be shown, and the one after that
    // would not.
    for (int i = 0; i < 99; ++i) h.error(E_MXF_INDEX_CONSISTENT, "x");
    EXPECT_TRUE(h.showsNextLine(E_MXF_INDEX_CONSISTENT));
    h.error(E_MXF_INDEX_CONSISTENT, "x");
    EXPECT_FALSE(h.showsNextLine(E_MXF_INDEX_CONSISTENT));
    // An identifier without a count yet has its full allowance; the limit holds for each
    // identifier alone.
    EXPECT_TRUE(h.showsNextLine(E_MXF_RIP));
    // Raises the highest level to 3 without throwing and sends no line. No summary follows either,
    // since the first of the errors above has already named itself. The count is larger than 32
    // bits can hold, so the sum has to be kept in 64.
    h.countLines(E_MXF_INDEX_CONSISTENT, 3, 5000000000);
    EXPECT_EQ(h.highestLevel(), 3);
    h.reportLeftOutLines();
    // One summary, 100 lines and the closing count make 102. The count line gives 100 + 5000000000
    // - 100, the lines past the limit.
    ASSERT_EQ(relay->calls.size(), 102u);
    EXPECT_EQ(relay->calls[0], "R3 The check found an error in the file: x");
    EXPECT_EQ(relay->calls[101], "M E_MXF_INDEX_CONSISTENT: 5000000000 more lines of this finding left out");
}

TEST_F(Routing, AfterAHundredLinesOfOneIdentifierTheRestAreCounted) {
    ValidatorHandler& h = handler(k4K);
    for (int i = 0; i < 250; ++i) h.error(E_MXF_RIP, "rip " + std::to_string(i));
    // Exactly the limit: all 100 are sent, so this identifier gets no line about left-out findings
    // below.
    for (int i = 0; i < 100; ++i) h.warning(E_KLV_KEY, "key");
    // Info lines are not counted, so all 150 pass although they share one identifier.
    for (int i = 0; i < 150; ++i) h.info("step");
    // Every report still counts for the summary and the level; the relay sends each summary once.
    EXPECT_EQ(std::count(relay->calls.begin(), relay->calls.end(), "R1 Problem MXF File Footer"), 250);
    EXPECT_EQ(h.highestLevel(), 2);
    // The summaries are taken out so that the detail lines can be checked by index: 0 to 99 are
    // the first identifier's, 100 to 199 the warnings, the rest the infos.
    relay->calls.erase(std::remove(relay->calls.begin(), relay->calls.end(), "R1 Problem MXF File Footer"),
                       relay->calls.end());
    ASSERT_EQ(relay->calls.size(), 100u + 100u + 150u);
    EXPECT_EQ(relay->calls[99], "M ERROR: E_MXF_RIP  rip 99");
    EXPECT_EQ(relay->calls[100], "M WARN: E_KLV_KEY  key");
    relay->calls.clear();
    h.reportLeftOutLines();
    // 250 reports less the 100 lines sent leaves 150.
    EXPECT_EQ(relay->calls, Calls{"M E_MXF_RIP: 150 more lines of this finding left out"});
    relay->calls.clear();
    relay->cancelled = true;
    h.reportLeftOutLines();
    EXPECT_TRUE(relay->calls.empty());
}

// Each end steps back one locator, from inner to outer to none, and one end more leaves it at
// none.
TEST(ErrorLogger, LocatorStackFollowsStreamNesting) {
    ErrorLogger logger;
    const Position outer(1), inner(2);
    EXPECT_EQ(logger.locator(), nullptr);
    logger.setLocator(outer);
    logger.startStream();
    logger.setLocator(inner);
    logger.startStream();
    EXPECT_EQ(logger.locator(), &inner);
    logger.endStream();
    EXPECT_EQ(logger.locator(), &outer);
    logger.endStream();
    EXPECT_EQ(logger.locator(), nullptr);
    logger.endStream();
    EXPECT_EQ(logger.locator(), nullptr);
    logger.setLocator(inner);
    logger.endStream();  // popping an empty stack also drops the current locator
    EXPECT_EQ(logger.locator(), nullptr);
}

TEST(ErrorLogger, KeepsTheHighestLevel) {
    ErrorLogger logger;
    // -1 lies below Info, which is 0, so a first report of any level raises it. The reports that
    // follow go down from 2 to 0 and must not lower it.
    EXPECT_EQ(logger.highestLevel(), -1);
    logger.error(E_KLV_KEY, "a");
    logger.warning(E_KLV_KEY, "b");
    logger.info("c");
    EXPECT_EQ(logger.highestLevel(), 2);
}

// The caller's side of a check: every call it receives, and the answer it gives to messages.
class RecordingCallback : public CheckCallback {
public:
    // Answers true whatever comes, so in these tests a stop can only come from a message.
    bool reportResult(const char* file, CheckResult::Enum level, const util::uuid*, const char* text) override {
        calls.push_back(std::string(file) + " R" + std::to_string(level) + " " + text);
        return true;
    }
    bool reportMessage(const char* file, const char* text) override {
        calls.push_back(std::string(file) + " M " + text);
        // False asks for a stop, which the relay turns into its cancel exception.
        return answerToMessages;
    }
    bool reportProgress(const char*, std::uint64_t, std::uint64_t) override { return true; }

    bool answerToMessages = true;
    Calls calls;
};

class RoutingToTheCaller : public ::testing::Test {
protected:
    void SetUp() override {
        setLanguage(English);
        // The relay gets a bare pointer, so the caller has to live as long as reports can arrive.
        relay->setCallback(&caller);
        relay->setFileName("a.mxf");
    }
    void TearDown() override { resetLanguageForTests(); }

    // The order of these members matters: the handler is built from the relay, and the caller,
    // declared first, is destroyed last.
    RecordingCallback caller;
    std::shared_ptr<VeridaneCallBack> relay = std::make_shared<VeridaneCallBack>();
    ValidatorHandler handler{relay, std::make_shared<FixedResolution>(k4K), CheckOptions{7, 3, 0}};
};

TEST_F(RoutingToTheCaller, OneSummaryPerLevelAndTextOneLinePerReportAndTheLowestLevel) {
    // Sent first with the text the errors below also lead to. Level and text together decide what
    // counts as a repeat, so the refusal with the same words still goes out, once for both errors.
    relay->result(CheckResult::Warning, checkErrorId, "Syntax error MXF File Body");
    handler.error(E_MXFGC_KEY, "first");
    handler.error(E_MXFSDTICP_KEY, "second");
    handler.warning(E_MXFGC_KEY, "third");
    EXPECT_THROW(handler.fatalError(E_MXF_KEY, "fourth"), ErrorLogger::FatalErrorException);
    EXPECT_EQ(caller.calls, (Calls{
                                "a.mxf R3 Syntax error MXF File Body",
                                "a.mxf R1 Syntax error MXF File Body",
                                "a.mxf M ERROR: E_MXFGC_KEY  first",
                                "a.mxf M ERROR: E_MXFSDTICP_KEY  second",
                                "a.mxf M WARN: E_MXFGC_KEY  third",
                                "a.mxf R1 Unsuitable MXF File Structure",
                                "a.mxf M FATAL: E_MXF_KEY  fourth",
                            }));
    // Lowest by number: a refusal (1) lies below a warning (3).
    EXPECT_EQ(relay->lowestLevel(), CheckResult::Refused);
}

TEST_F(RoutingToTheCaller, AStopAnswerEndsTheReportAndSilencesTheRest) {
    caller.answerToMessages = false;
    // The summary has already gone out when the line is answered with false, so both are recorded,
    // and the cancel exception takes the place of the fatal one.
    EXPECT_THROW(handler.fatalError(E_MXF_KEY, "x"), VeridaneCallBack::CancelCheckException);
    // The caller would now agree to go on, but the relay remembers the stop and lets nothing more
    // through.
    caller.answerToMessages = true;
    handler.error(E_MXF_KEY, "y");
    handler.info("z");
    // With the relay cancelled nothing is sent that could raise the stop again, so the fatal
    // exception is the one that comes out.
    EXPECT_THROW(handler.fatalError(E_MXF_KEY, "w"), ErrorLogger::FatalErrorException);
    EXPECT_EQ(caller.calls, (Calls{"a.mxf R1 Unsuitable MXF File Structure", "a.mxf M FATAL: E_MXF_KEY  x"}));
}

}  // namespace
