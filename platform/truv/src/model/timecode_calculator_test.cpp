/*
 * Tests the timecode calculator through its factory functions, by exhaustive round trips and by
 * hand-computed labels. The exhaustive test walks each frame of a day for several base, drop and
 * field settings, using roundTripWholeDay() to check both directions against each other. The
 * remaining tests pin the places where the arithmetic changes: dropped minutes, midnight, negative
 * input and sub-frames.
 */
#include "truv/TimecodeCalculator.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace truv {
namespace {

TimecodeFields tc(int h, int m, int s, int f, int sub = 0) {
    return TimecodeFields{std::uint8_t(h), std::uint8_t(m), std::uint8_t(s), std::uint8_t(f), std::uint8_t(sub)};
}

// Every frame of the day maps to a timecode and back, and successive frames give increasing
// labels (so no label repeats).
void roundTripWholeDay(const TimecodeCalculator& calc) {
    TimecodeFields previous = calc.toTimecode(0);
    EXPECT_EQ(previous, tc(0, 0, 0, 0));
    for (std::int64_t n = 0; n < calc.framesPerDay(); ++n) {
        const auto t = calc.toTimecode(n);
        // ASSERT leaves only this helper, so the caller's loop still goes on to its next case.
        ASSERT_EQ(calc.toFrameNumber(t), n) << n;
        if (n) {
            const auto key = [](const TimecodeFields& f) {
                // Packs a label into one ordered number. Frames stay below 256 and sub-frames
                // below 64, so fields cannot overlap, and a full day stays near 1.42 billion,
                // which fits a 32-bit int.
                return (((f.hours * 60 + f.minutes) * 60 + f.seconds) * 256 + f.frames) * 64 + f.subFrame;
            };
            ASSERT_LT(key(previous), key(t)) << n;
        }
        previous = t;
    }
    EXPECT_EQ(previous.hours, 23);
    EXPECT_EQ(previous.minutes, 59);
    EXPECT_EQ(previous.seconds, 59);
}

TEST(TimecodeCalculator, WholeDayRoundTrips) {
    struct Case {
        std::uint8_t base;
        bool drop;
        bool field;
        std::int64_t perDay;
    };
    const Case cases[] = {
        {30, true, false, 2589408},   // 29.97 drop frame
        {30, true, true, 5178816},    // 59.94 drop frame, field flag
        {24, false, false, 2073600},
        {25, false, false, 2160000},
        {25, false, true, 4320000},   // 50 frames on a 25 timecode
        {30, false, false, 2592000},
    };
    for (const auto& c : cases) {
        // Names the failing case: base 30 with drop and field set shows as 300 + 1 + 100 = 401.
        SCOPED_TRACE(int(c.base) * 10 + c.drop + c.field * 100);
        auto calc = createTimecodeCalculator(c.base, c.drop, c.field);
        EXPECT_EQ(calc->framesPerDay(), c.perDay);
        roundTripWholeDay(*calc);
    }
}

TEST(TimecodeCalculator, DropFrameMinuteBoundaries) {
    auto calc = createTimecodeCalculator(30, true, false);
    EXPECT_EQ(calc->toTimecode(1799), tc(0, 0, 59, 29));
    EXPECT_EQ(calc->toTimecode(1800), tc(0, 1, 0, 2));  // labels ;00 and ;01 are skipped
    EXPECT_EQ(calc->toTimecode(17982), tc(0, 10, 0, 0));  // not at the tenth minute
    EXPECT_EQ(calc->toFrameNumber(tc(0, 10, 0, 0)), 17982);
    // 108000 frames less 2 labels in each of 54 minutes leaves 107892.
    EXPECT_EQ(calc->toFrameNumber(tc(1, 0, 0, 0)), 107892);
    EXPECT_THROW(calc->toFrameNumber(tc(0, 1, 0, 0)), std::range_error);
    EXPECT_THROW(calc->toFrameNumber(tc(0, 1, 0, 1)), std::range_error);

    auto fields = createTimecodeCalculator(30, true, true);
    // With two sub-frames per frame, 3600 is frame 1800 of the boundary above, and 3601 is its
    // second half.
    EXPECT_EQ(fields->toTimecode(3600), tc(0, 1, 0, 2, 0));
    EXPECT_EQ(fields->toTimecode(3601), tc(0, 1, 0, 2, 1));
}

TEST(TimecodeCalculator, MidnightAndNormalisation) {
    auto calc = createTimecodeCalculator(25, false, false);
    EXPECT_EQ(calc->toTimecode(2159999), tc(23, 59, 59, 24));
    EXPECT_EQ(calc->toTimecode(2160000), tc(0, 0, 0, 0));
    EXPECT_EQ(calc->toTimecode(-1), tc(23, 59, 59, 24));
    EXPECT_EQ(calc->normalise(2160000 * 3 + 5), 5);
    // One day and one frame before zero lands on the last frame of the day.
    EXPECT_EQ(calc->normalise(-2160001), 2159999);
    // Takes the fields as separate numbers: 36000 seconds * 25 = 900000.
    EXPECT_EQ(calc->toFrameNumber(10, 0, 0, 0), 900000);
    EXPECT_THROW(calc->toFrameNumber(tc(24, 0, 0, 0)), std::range_error);
    EXPECT_THROW(calc->toFrameNumber(tc(0, 0, 0, 25)), std::range_error);
    // With a factor of 1 the only valid sub-frame is 0.
    EXPECT_THROW(calc->toFrameNumber(tc(0, 0, 0, 0, 1)), std::range_error);
}

TEST(TimecodeCalculator, FieldFlagAndSubFrames) {
    auto calc = createTimecodeCalculator(25, false, true);
    EXPECT_EQ(calc->subFrameFactor(), 2);
    // 49 = 24 * 2 + 1, so frame 24 and sub-frame 1.
    EXPECT_EQ(calc->toTimecode(49), tc(0, 0, 0, 24, 1));
    EXPECT_EQ(calc->toFrameNumber(tc(0, 0, 1, 0, 1)), 51);

    // The cast picks the sub-frame overload; a plain int would fit the bool overload equally well
    // and be ambiguous.
    auto quarter = createTimecodeCalculator(std::uint8_t(30), false, std::uint8_t(4));
    EXPECT_EQ(quarter->framesPerDay(), 2592000 * 4);
    // 7 = 1 * 4 + 3.
    EXPECT_EQ(quarter->toTimecode(7), tc(0, 0, 0, 1, 3));
    EXPECT_THROW(createTimecodeCalculator(std::uint8_t(30), false, std::uint8_t(33)), std::range_error);

    // Drop frame means nothing on a 24 or 25 base; a zero base does not divide by zero.
    EXPECT_FALSE(createTimecodeCalculator(25, true, false)->dropFrame());
    // Base 0 is treated as 1, so each frame lasts a second.
    EXPECT_EQ(createTimecodeCalculator(0, false, false)->toTimecode(5).seconds, 5);
}

}  // namespace
}  // namespace truv
