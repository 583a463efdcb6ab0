/*
 * Checks the UMID layout byte by byte and the calendar carries by table. The random half of a UMID
 * can't be compared with fixed values, so the tests look at the fixed prefix, the version bits and
 * the difference between two results. The time tests cover normalisation alone, then rounding that
 * relies on it, then the clock.
 */
#include "core/companion/umid_generation.h"

#include <gtest/gtest.h>
#include <tuple>
#include "core/util/assertion.h"

namespace {

using lumbra::DateTime;

TEST(UmidGeneration, DefaultUmidPrefixAndFreshMaterialNumber) {
    const Umid a = makeDefaultUmid();
    const Umid b = makeDefaultUmid();
    const std::vector<std::uint8_t> prefix = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                                              0x01, 0x01, 0x0F, 0x23, 0x13, 0x00, 0x00, 0x00};
    EXPECT_EQ(a.kind, 0u);
    ASSERT_EQ(a.bytes.size(), 32u);
    EXPECT_EQ(std::vector<std::uint8_t>(a.bytes.begin(), a.bytes.begin() + 16), prefix);
    EXPECT_EQ(std::vector<std::uint8_t>(b.bytes.begin(), b.bytes.begin() + 16), prefix);
    // The prefixes are equal, so the difference must come from the UUID in the last 16 bytes.
    EXPECT_NE(a.bytes, b.bytes);
    // The UUID starts at byte 16, so its version byte 6 lies at 16 + 6 = 22.
    EXPECT_EQ(a.bytes[22] & 0xF0, 0x40);  // UUID version 4
}

TEST(UmidGeneration, ExtendedUmidKeepsItsTail) {
    Umid umid;
    umid.kind = 1;
    // The 0xAA filling shows whether makeUmid writes past byte 31.
    umid.bytes.assign(64, 0xAA);
    makeUmid(umid, 0x05);
    EXPECT_EQ(umid.bytes[10], 0x05);
    EXPECT_EQ(umid.bytes[12], 0x33);
    EXPECT_EQ(umid.bytes[32], 0xAA);
    EXPECT_EQ(umid.bytes[63], 0xAA);

    Umid tooShort;
    tooShort.bytes.assign(16, 0);
    EXPECT_THROW(makeUmid(tooShort, 0x0F), util::assertion_failure);
}

// Takes a calendar year and a month from 1, without range checks, so that a case can hold month
// 13, day 0 or second -1.
std::tm brokenDown(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// The cases cover carries in both directions, leap days and the century rule, by which 2100 has no
// 29 February. Day -400 of March 2021 takes two steps back: plus 365 gives -35 in 2020, plus 366
// gives 331 in 2019, and the month loop ends at 25 January 2020.
TEST(UmidGeneration, NormaliseBrokenDownTime) {
    struct Case {
        std::tm in;
        std::tm out;
    } cases[] = {
        {brokenDown(2020, 3, 0, 0, 0, 0), brokenDown(2020, 2, 29, 0, 0, 0)},
        {brokenDown(2019, 3, 0, 0, 0, 0), brokenDown(2019, 2, 28, 0, 0, 0)},
        {brokenDown(2019, 5, 4, 10, 0, 61), brokenDown(2019, 5, 4, 10, 1, 1)},
        {brokenDown(2020, 1, 1, 0, -1, 0), brokenDown(2019, 12, 31, 23, 59, 0)},
        {brokenDown(2020, 1, 1, 0, 0, -1), brokenDown(2019, 12, 31, 23, 59, 59)},
        {brokenDown(2019, 1, 400, 0, 0, 0), brokenDown(2020, 2, 4, 0, 0, 0)},
        {brokenDown(2019, 13, 1, 0, 0, 0), brokenDown(2020, 1, 1, 0, 0, 0)},
        {brokenDown(2021, 3, -400, 0, 0, 0), brokenDown(2020, 1, 25, 0, 0, 0)},
        {brokenDown(2100, 2, 29, 0, 0, 0), brokenDown(2100, 3, 1, 0, 0, 0)},
    };
    for (auto& c : cases) {
        std::tm t = c.in;
        lumbra::normaliseBrokenDownTime(t);
        // Just the six fields that normalisation handles are compared. The failure text shows raw
        // values, so March 2020 appears as 120/2.
        EXPECT_EQ(std::tie(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec),
                  std::tie(c.out.tm_year, c.out.tm_mon, c.out.tm_mday, c.out.tm_hour, c.out.tm_min,
                           c.out.tm_sec))
            << c.in.tm_year << "/" << c.in.tm_mon << "/" << c.in.tm_mday;
    }
}

// The first case carries from the second right through to the year; the other two fix the
// threshold between 124 and 125.
TEST(UmidGeneration, RoundToSecond) {
    EXPECT_EQ(lumbra::roundDateTimeToSecond(DateTime{2015, 12, 31, 23, 59, 59, 200}),
              (DateTime{2016, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(lumbra::roundDateTimeToSecond(DateTime{2015, 10, 21, 10, 20, 30, 124}),
              (DateTime{2015, 10, 21, 10, 20, 30, 0}));
    EXPECT_EQ(lumbra::roundDateTimeToSecond(DateTime{2015, 10, 21, 10, 20, 30, 125}),
              (DateTime{2015, 10, 21, 10, 20, 31, 0}));
}

TEST(UmidGeneration, CurrentDateTimeIsUtcNow) {
    const std::time_t before = std::time(nullptr);
    const DateTime now = lumbra::makeCurrentDateTime();
    std::tm utc{};
    gmtime_r(&before, &utc);
    EXPECT_EQ(now.year, utc.tm_year + 1900);
    EXPECT_EQ(now.month, utc.tm_mon + 1);
    EXPECT_EQ(now.fraction, 0);
    EXPECT_GE(now.day, 1);
}

}  // namespace
