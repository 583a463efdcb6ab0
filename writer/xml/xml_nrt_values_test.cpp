/*
 * Checks the attribute value parsers with tables of texts. Each test passes the text with its
 * explicit length and compares the verdict. Outputs that count only on success are compared only
 * then, while the CDL parsers also have their failure values checked. The tests share no state and
 * can run in any order.
 */
#include "writer/xml/xml_nrt_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
// A leading sign counts as no digits at all, so "-1" is Empty rather than OutOfRange. The 23-digit
// text must be OutOfRange even with the largest 64-bit maximum, which shows that the parser
// notices overflow instead of wrapping.
TEST(NrtValues, DecimalNumbers) {
    struct Case {
        const char* text;
        std::uint64_t min, max;
        NrtNumber result;
        std::uint64_t value;
    } cases[] = {
        {"4", 0, 8, NrtNumber::Ok, 4},          {"65535", 0, 65535, NrtNumber::Ok, 65535},
        {"70000", 0, 65535, NrtNumber::OutOfRange, 0}, {"0", 1, 10, NrtNumber::OutOfRange, 0},
        {"12x", 0, 99, NrtNumber::Trailing, 0}, {"", 0, 9, NrtNumber::Empty, 0},
        {"-1", 0, 9, NrtNumber::Empty, 0},      {"99999999999999999999999", 0, ~0ull, NrtNumber::OutOfRange, 0},
    };
    for (const Case& c : cases) {
        std::uint64_t v = 0;
        EXPECT_EQ(nrtParseDecimal(c.text, static_cast<std::int32_t>(std::strlen(c.text)), c.min, c.max, &v),
                  c.result)
            << c.text;
        if (c.result == NrtNumber::Ok) {
            // The value is promised only for Ok, so the zeros in the other rows are placeholders.
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Up to three digits may stand before the point, and a point needs two after it: "123.45" passes,
// "1234.56" and "59.9" do not. The word "variable" is eight characters and fills the buffer up to
// its terminator.
TEST(NrtValues, RateTexts) {
    struct Case {
        const char* text;
        bool capture;  // the last character is the scan and is not examined
        bool ok;
        const char* number;
    } cases[] = {
        {"59.94i", true, true, "59.94"}, {"variable", true, true, "variable"}, {"59.9i", true, false, ""},
        {"25p", true, true, "25"},       {"i", true, true, ""},                {"1000p", true, false, ""},
        {"23.98", false, true, "23.98"}, {"23.98p", false, false, ""},         {"5.", false, false, ""},
        {".94", false, false, ""},       {"1234.56", false, false, ""},        {"123.45", false, true, "123.45"},
    };
    for (const Case& c : cases) {
        std::int32_t len = static_cast<std::int32_t>(std::strlen(c.text));
        char out[kNrtRateNumberMax + 1];
        // A capture rate leaves its last character out of n, so "59.94i" is checked as "59.94" and
        // "i" as an empty number, which is accepted.
        EXPECT_EQ(nrtChkRateText(c.text, len, c.capture ? len - 1 : len, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_STREQ(out, c.number) << c.text;
        }
    }
}

// Two digits, then optionally "-0" or "-1". A wrong digit is Invalid, while text after a good
// suffix, as in "12-10", is TooLong.
TEST(NrtValues, FramePhases) {
    struct Case {
        const char* text;
        NrtPhase result;
    } cases[] = {{"12", NrtPhase::Ok},         {"12-1", NrtPhase::Ok},      {"12-0", NrtPhase::Ok},
                 {"12-2", NrtPhase::Invalid},  {"1", NrtPhase::Invalid},    {"123", NrtPhase::Invalid},
                 {"", NrtPhase::Invalid},      {"1a", NrtPhase::Invalid},   {"12+1", NrtPhase::Invalid},
                 {"12-10", NrtPhase::TooLong}};
    for (const Case& c : cases)
        EXPECT_EQ(nrtChkFramePhase(c.text, static_cast<std::int32_t>(std::strlen(c.text))), c.result) << c.text;
}

TEST(NrtValues, CdlTriplesAndSaturation) {
    struct Case {
        const char* text;
        CdlRange range;
        CdlText result;
        double first;
        std::int32_t places;
    } cases[] = {
        {"1.0 1.0 1.0", CdlRange::NotNegative, CdlText::Ok, 1.0, 1},
        {" 1.0000\t0.5 2 ", CdlRange::NotNegative, CdlText::Ok, 1.0, 4},
        {"1 1", CdlRange::NotNegative, CdlText::Invalid, -1.0, 0},
        {"-0.5 1 1", CdlRange::NotNegative, CdlText::OutOfRange, -1.0, 0},
        {"-0.5 1 1", CdlRange::Any, CdlText::Ok, -0.5, 1},
        {"+0.25 1 1", CdlRange::Any, CdlText::Ok, 0.25, 2},
        {"1.0 0 1.0", CdlRange::Positive, CdlText::OutOfRange, -1.0, 0},
        {"1 1 1 1", CdlRange::Any, CdlText::OutOfRange, -1.0, 0},
        {"1. 1 1", CdlRange::Any, CdlText::Invalid, -1.0, 0},
        {"1,0 1 1", CdlRange::Any, CdlText::Invalid, -1.0, 0},
        {"", CdlRange::Any, CdlText::Invalid, -1.0, 0},
    };
    for (const Case& c : cases) {
        double v[3];
        std::int32_t p[3];
        EXPECT_EQ(cdlParseTriple(c.text, static_cast<std::int32_t>(std::strlen(c.text)), c.range, v, p), c.result)
            << c.text;
        // The arrays start uninitialised, so a failed parse must itself set the first value to
        // -1.0 and its places to 0. "1.0 0 1.0" shows this even though its first number was good.
        EXPECT_DOUBLE_EQ(v[0], c.first) << c.text;
        EXPECT_EQ(p[0], c.places) << c.text;
    }
    double v = 0;
    std::int32_t places = 0;
    EXPECT_TRUE(cdlParseSaturation(" 1.25 ", 6, &v, &places));
    EXPECT_DOUBLE_EQ(v, 1.25);
    EXPECT_EQ(places, 2);
    // Saturation takes no sign, not even a plus, and a refusal replaces the earlier 1.25 with
    // -1.0.
    EXPECT_FALSE(cdlParseSaturation("+1.2", 4, &v, &places));
    EXPECT_DOUBLE_EQ(v, -1.0);
    EXPECT_FALSE(cdlParseSaturation("1 2", 3, &v, &places));
}
}  // namespace
