/*
 * Checks the timecode conversions against known values, over whole days and with bad input, then
 * the LTC helpers and the clock. Error messages reach g_errors through recordError, which a test
 * installs as a debug callback and removes at its end so that later tests do not record into it.
 */
#include "writer/metalib/meta_timecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/writeraccess/metalib_access.h"
#include "writer/metalib/meta_test_support.h"

namespace {

std::vector<std::string> g_errors;
std::int32_t recordError(const char* msg, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) {
    g_errors.emplace_back(msg);
    return 0;
}

// Each pair is checked in both directions. The kind 2 cases 1799 and 1800 sit on either side of a
// minute that skips numbers 0 and 1.
TEST(MetaTimecode, FrameCountsOfKnownTimecodes) {
    struct Case {
        std::int32_t kind;
        std::uint32_t tc;
        std::int32_t frames;
    } cases[] = {
        {2, 0x00010002, 1800},  {2, 0x00005929, 1799}, {2, 0x00100000, 17982}, {6, 0x00010004, 3600},
        {3, 0x01000000, 86400}, {0, 0x23595924, 2159999}, {1, 0x00000000, 0},  {5, 0x10000000, 2160000},
        {4, 0x00000149, 99},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(metaTcToFrmCnt(c.kind, c.tc), c.frames) << c.kind << " " << std::hex << c.tc;
        EXPECT_EQ(metaFrmCntToTc(c.kind, c.frames), c.tc) << c.kind << " " << c.frames;
    }
}

TEST(MetaTimecode, CountsWrapIntoOneDay) {
    EXPECT_EQ(metaFrmCntToTc(0, -1), 0x23595924u);
    EXPECT_EQ(metaFrmCntToTc(0, 2160000), 0u);
    EXPECT_EQ(metaFrmCntToTc(2, 2589408 + 1800), 0x00010002u);
}

TEST(MetaTimecode, EveryFrameOfADropFrameDayRoundTrips) {
    // A round trip proves only that the two conversions agree; the known values above pin the
    // actual numbers.
    for (std::int32_t kind : {2, 6}) {
        std::int32_t perDay = kind == 2 ? 2589408 : 5178816;
        std::int32_t bad = 0;
        // Mismatches are counted and checked once, instead of running millions of assertions.
        for (std::int32_t f = 0; f < perDay; ++f)
            if (metaTcToFrmCnt(kind, metaFrmCntToTc(kind, f)) != f) ++bad;
        EXPECT_EQ(bad, 0) << kind;
    }
}

TEST(MetaTimecode, BadKindsAndDigitsGiveTheErrorValue) {
    g_errors.clear();
    // An earlier bad kind would have used up the single report, and the count of two below would
    // fail.
    MetaLibTestAccess::resetTimecode();
    MetaDebugCallbacks cb{nullptr, recordError, nullptr};
    metaSetDebugCallbacks(&cb);
    EXPECT_EQ(metaTcToFrmCnt(7, 0), -1);
    EXPECT_EQ(metaTcToFrmCnt(-1, 0), -1);
    EXPECT_EQ(metaFrmCntToTc(7, 0), 0xFFFFFFFFu);
    EXPECT_EQ(g_errors.size(), 2u);  // once per conversion
    // Each word spoils a different field: hours, minute tens, minute units, seconds, frames.
    for (std::uint32_t tc : {0x0A000000u, 0x00A00000u, 0x000A0000u, 0x00003A00u, 0x000000FFu})
        EXPECT_EQ(metaTcToFrmCnt(0, tc), -1) << std::hex << tc;
    metaSetDebugCallbacks(nullptr);
}

TEST(MetaTimecode, LtcNormalisation) {
    struct Case {
        std::int32_t rate;
        std::uint32_t in, out;
    } cases[] = {
        {0, 0x00050040u, 0x00050042u},  // drop-frame number 0 at minute 5 becomes 2, flag kept
        {0, 0x00100040u, 0x00100040u},  // a tenth minute keeps frame 0
        {1, 0x0000001Au, 0x00000019u},
        {1, 0x24000030u, 0x23000024u},  // clamped hours and frames
        {2, 0xFF0080FFu, 0xE3000023u},  // flags of 24 frames kept, bit 15 dropped
        {0, 0x00008000u, 0x00000000u},  // polarity bit dropped at 30 frames
    };
    for (const Case& c : cases)
        EXPECT_EQ(metaNormalizeLtc(c.rate, c.in), c.out) << c.rate << " " << std::hex << c.in;
    // With all bits set in the word, the result shows exactly which bit is selected.
    EXPECT_EQ(metaGetLtcPolarityBit(0, 0xFFFFFFFFu), 0x8000u);
    EXPECT_EQ(metaGetLtcPolarityBit(1, 0xFFFFFFFFu), 0x80000000u);
    EXPECT_EQ(metaGetLtcPolarityBit(2, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(metaGetFrmPerDay(5), 2160000);
    EXPECT_EQ(metaGetFrmPerDay(8), 2589408);
    EXPECT_EQ(metaGetFrmPerDay(9), 2073600);
}

TEST(MetaTimecode, ClockNeedsItsLock) {
    MetaTime utc{}, local{};
    {
        // The inner scope ends the library's life, so the second clock call finds no lock.
        MetaLibArea area;
        EXPECT_EQ(metaGetLocalTime(&utc, &local), 0);
        // Years count from 1900, so this expects a date after 2000.
        EXPECT_GT(utc.year, 100);
    }
    MetaDebugCallbacks cb{nullptr, recordError, nullptr};
    metaSetDebugCallbacks(&cb);
    EXPECT_EQ(metaGetLocalTime(&utc, &local), -1);  // library not started: no locks
    // utc held a real year from the first call, so 0 shows that the failed call cleared it.
    EXPECT_EQ(utc.year, 0);
    metaSetDebugCallbacks(nullptr);
}

}  // namespace
