/*
 * Checks the value helpers with literal tables and hand-built byte batches. RecordingHandler
 * stands in for the error handler and keeps the reports for comparison, while assertionText turns
 * a thrown assertion into its message so that failures can be compared like values. The label and
 * batch builders feed the stream tests, where the label's last byte tells the items apart.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "core/mxf/mxf_value_helpers.h"
#include "core/util/assertion.h"
#include "core/util/vector_istream.h"

using namespace velk::veridane;

namespace {

// Puts a severity letter before each text and keeps all reports in one list, so a single
// comparison covers level, wording and order. The ids are dropped and therefore not checked.
class RecordingHandler : public truv::ErrorHandler {
public:
    void setLocator(const truv::Locator&) override {}
    void startStream() override {}
    void endStream() override {}
    void warning(const util::uuid&, const std::string& text) override { calls.push_back("W " + text); }
    void error(const util::uuid&, const std::string& text) override { calls.push_back("E " + text); }
    void fatalError(const util::uuid&, const std::string& text) override { calls.push_back("F " + text); }
    std::vector<std::string> calls;
};

const util::uuid kId = util::uuid::parse("1aa00a01-4acf-11e2-bb4c-0800274531c1");

// Labels built here differ only in byte 15, which makes label(1) and label(2) distinct under the
// version-blind comparison too.
truv::KLVKey label(std::uint8_t last) {
    truv::KLVKey k = truv::keyFromString("06.0e.2b.34.04.01.01.01.0d.01.08.01.03.01.00.00");
    k.bytes[15] = last;
    return k;
}

// An empty result means that nothing was thrown. Exceptions of other types are not caught and fail
// the calling test.
std::string assertionText(const std::function<void()>& f) {
    try {
        f();
    } catch (const util::assertion_failure& e) {
        return e.what();
    }
    return "";
}

TEST(ValueHelpers, LabelsIgnoreOnlyTheVersionByte) {
    truv::KLVKey other = label(0);
    other.bytes[7] = 0x0d;
    EXPECT_TRUE(equalsIgnoringVersion(label(0), other));
    EXPECT_FALSE(equalsIgnoringVersion(label(0), label(1)));
}

TEST(ValueHelpers, TimestampsDifferInAnyField) {
    const truv::MXFTimestamp a{2024, 5, 6, 7, 8, 9, 10};
    truv::MXFTimestamp b = a;
    EXPECT_FALSE(timestampsDiffer(a, b));
    // Only the finest field changes, from 10 to 11, so a comparison that stopped at seconds would
    // miss it.
    b.quarterMilliseconds = 11;
    EXPECT_TRUE(timestampsDiffer(a, b));
}

TEST(ValueHelpers, ConditionalReports) {
    RecordingHandler handler;
    EXPECT_TRUE(reportErrorUnless(true, kId, "kept quiet", &handler));
    EXPECT_FALSE(reportErrorUnless(false, kId, "an error", &handler));
    EXPECT_FALSE(reportWarningUnless(false, kId, "a warning", &handler));
    // Without a handler the result is still false, and nothing may reach the list compared at the
    // end, which expects three entries from six calls.
    EXPECT_FALSE(reportErrorUnless(false, kId, "nobody hears", nullptr));
    reportError(kId, "plain error", &handler);
    reportError(kId, "lost", nullptr);
    EXPECT_EQ((std::vector<std::string>{"E an error", "W a warning", "E plain error"}), handler.calls);
}

TEST(ValueHelpers, HighFrameRatesAreComparedAsFractions) {
    struct Case {
        truv::MXFRational rate;
        bool high;
    };
    // 100/2 must match because it equals 50/1. 100/1 and 120000/1001 are faster than the listed
    // rates yet not high by this test, and 0/0 must equal none of them.
    const Case cases[] = {{{48000, 1001}, true}, {{48, 1}, true},     {{50, 1}, true},
                          {{100, 2}, true},      {{60000, 1001}, true}, {{60, 1}, true},
                          {{25, 1}, false},      {{100, 1}, false},  {{120000, 1001}, false},
                          {{0, 0}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.high, isHighFrameRateEditRate(c.rate)) << c.rate.numerator << "/" << c.rate.denominator;
}

TEST(ValueHelpers, RoundedTimecodeBase) {
    struct Case {
        truv::MXFRational rate;
        std::uint16_t base;
        std::uint8_t multiplier;
    };
    // 120 shows that 30 is tried before 24, the 1001 rows show the rounding up to a whole rate,
    // and 0/1 shows that a zero rate gets a base with multiplier 0.
    const Case cases[] = {{{50, 1}, 25, 2},      {{60, 1}, 30, 2},         {{120, 1}, 30, 4},
                          {{48, 1}, 24, 2},      {{30000, 1001}, 30, 1},   {{24000, 1001}, 24, 1},
                          {{25, 1}, 25, 1},      {{0, 1}, 30, 0}};
    for (const Case& c : cases) {
        // The 99 matches no row, so a call that left the multiplier unwritten would show.
        std::uint8_t multiplier = 99;
        EXPECT_EQ(c.base, roundedTimecodeBase(c.rate, multiplier)) << c.rate.numerator;
        EXPECT_EQ(c.multiplier, multiplier) << c.rate.numerator;
        EXPECT_EQ(c.base, roundedTimecodeBase(c.rate));
    }
    EXPECT_EQ("assertion failure: non-zero edit rate denominator", assertionText([] { roundedTimecodeBase({25, 0}); }));
    // 23 leaves a remainder with 30, 25 and 24 alike. The numerator 0x7fffffff below becomes 65535
    // in 16 bits, which leaves 15, 10 and 15.
    EXPECT_EQ("assertion failure: valid roundedTiemcodeBase", assertionText([] { roundedTimecodeBase({23, 1}); }));
    // A hostile numerator is an assertion, not an overflow.
    EXPECT_EQ("assertion failure: valid roundedTiemcodeBase", assertionText([] { roundedTimecodeBase({0x7fffffff, 1}); }));
}

TEST(ValueHelpers, TimestampFromBrokenDownTime) {
    std::tm tm{};
    // Year 124 and month 0 must come out as 2024 and 1, while the day is already counted from 1
    // and must stay 31.
    tm.tm_year = 124;
    tm.tm_mon = 0;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
    const truv::MXFTimestamp expected{2024, 1, 31, 23, 59, 58, 0};
    EXPECT_FALSE(timestampsDiffer(expected, timestampFromTm(tm)));
    // The clock cannot be fixed here, so only a lower bound is checked: 124 stands for 2024.
    EXPECT_GE(currentUtcTime().tm_year, 124);
}

TEST(ValueHelpers, TimecodeFieldsOfAFrameCount) {
    const auto calculator = truv::createTimecodeCalculator(25, false, false);
    const TimecodeFields tenHours = makeTimecodeFields(10, 0, 1, 5, 0);
    // At 25 frames a second ten hours are 900000 frames; the other 30 are one second and five
    // frames, which gives 10:00:01:05.
    EXPECT_TRUE(timecodeFieldsEqual(tenHours, timecodeFields(10 * 3600 * 25 + 30, *calculator)));
    EXPECT_FALSE(timecodeFieldsEqual(tenHours, makeTimecodeFields(10, 0, 1, 5, 1)));
}

TEST(ValueHelpers, WideTextComparesWholeCodePointsAndLength) {
    // AS1 and AS11 appear in both orders so that a comparison of the common prefix alone would
    // fail. The null row must equal empty text, and the last row differs only above the low 16
    // bits of its middle character.
    const struct {
        const wchar_t* text;
        std::wstring other;
        bool equal;
    } cases[] = {
        {L"AS11", L"AS11", true},
        {L"AS11", L"AS1", false},
        {L"AS1", L"AS11", false},
        {L"AS11", L"AS12", false},
        {L"", L"", true},
        {nullptr, L"", true},
        {L"\U0001F600", L"\U0001F600", true},
        {L"\U0001F600", L"\uF600", false},   // the same low 16 bits
        {L"\U0010FFFF", L"\uFFFF", false},
        {L"a\U0001D11Eb", L"a\U0001D11Eb", true},
        {L"a\U0001D11Eb", L"a\U0002D11Eb", false},
    };
    int row = 0;
    for (const auto& c : cases) EXPECT_EQ(wideTextEquals(c.text, c.other), c.equal) << "row " << row++;
}

// The count in the header and the number of items written are separate arguments, so a batch can
// claim more than it holds. Lengths above 16 are filled up with 0xee; shorter ones still get a
// whole 16-byte label.
std::vector<std::uint8_t> batch(std::uint32_t count, std::uint32_t itemLength, std::size_t items) {
    std::vector<std::uint8_t> bytes;
    // Both header fields go out highest byte first, the order read_uint32_be expects.
    for (std::uint32_t v : {count, itemLength})
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    for (std::size_t i = 0; i < items; ++i) {
        const truv::KLVKey k = label(static_cast<std::uint8_t>(i + 1));
        bytes.insert(bytes.end(), k.bytes.begin(), k.bytes.end());
        bytes.resize(bytes.size() + (itemLength > 16 ? itemLength - 16 : 0), 0xee);
    }
    return bytes;
}

TEST(ValueHelpers, LabelBatchSkipsTheRestOfEachItem) {
    std::vector<std::uint8_t> bytes = batch(2, 20, 2);
    // This byte lies after the batch, so the final position of 48 differs from the end of the data
    // at 49 and proves that the reader stops at the last item.
    bytes.push_back(0x42);
    util::vector_istream in(bytes);
    // The label already in the list must be gone afterwards, or the size would be 3.
    std::vector<truv::KLVKey> labels{label(9)};
    readLabelBatch(in, labels);
    ASSERT_EQ(2u, labels.size());
    EXPECT_EQ(label(1), labels[0]);
    EXPECT_EQ(label(2), labels[1]);
    EXPECT_EQ(std::streamoff(8 + 2 * 20), std::streamoff(in.tellg()));
}

TEST(ValueHelpers, MalformedLabelBatches) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* failure;
    };
    // Each row stops at a different check. Length 12 gives a skip of -4; a count of 3 with two
    // items fails on the third read; three bytes cannot fill the first header field. In the last
    // row the label is read whole, but the seek goes to 48 in a batch cut to 44 bytes.
    const Case cases[] = {
        {"item shorter than a label", batch(2, 12, 2), "assertion failure: valid external length"},
        {"items cut short", batch(3, 16, 2), "assertion failure: successful read()"},
        {"hostile count", batch(0xffffffff, 16, 1), "assertion failure: successful read()"},
        {"no header", {0, 0, 0}, "assertion failure: successful get()"},
        {"item runs past the end", [] {
             auto b = batch(1, 40, 1);
             b.resize(b.size() - 4);
             return b;
         }(), "assertion failure: successful seekg()"},
    };
    for (const Case& c : cases) {
        util::vector_istream in(c.bytes);
        std::vector<truv::KLVKey> labels;
        EXPECT_EQ(c.failure, assertionText([&] { readLabelBatch(in, labels); })) << c.name;
    }
}

TEST(ValueHelpers, DarkPropertyLabels) {
    truv::MetadataRoot preface;
    const truv::KLVKey property = truv::keyFromString("06.0e.2b.34.01.01.01.01.0d.01.08.01.01.01.00.00");
    // Items of exactly 16 bytes leave nothing to skip, the smallest length the reader accepts.
    preface.setDarkProperty(property, batch(2, 16, 2));
    EXPECT_EQ((std::vector<truv::KLVKey>{label(1), label(2)}), darkPropertyLabels(preface, property));
}

}  // namespace
