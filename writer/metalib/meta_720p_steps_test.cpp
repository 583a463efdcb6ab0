/*
 * Checks the half-step arithmetic and the rate-code test against fixed values. Each time code is
 * stepped once forward and once back, so the table covers moves inside a frame, across frames,
 * over midnight and over dropped numbers.
 */
#include "writer/metalib/meta_720p_steps.h"

#include <gtest/gtest.h>

#include "writer/metalib/meta_result.h"

namespace {
// Each field holds decimal digits written as hex, so 0x59 is 59. Flags share the same bytes: 0x80
// in the hours (25) or seconds (30) is the half step, and 0x40 in the frames is drop frame.
constexpr std::uint32_t ltc(std::uint32_t hh, std::uint32_t mm, std::uint32_t ss, std::uint32_t ff) {
    return ff << 24 | ss << 16 | mm << 8 | hh;
}

TEST(Nrt720pSteps, CodesThatCountInPairs) {
    EXPECT_EQ(idxIsExec720pEncodeFps(5), META_CHANGED);
    EXPECT_EQ(idxIsExec720pEncodeFps(6), META_CHANGED);
    for (std::int32_t code : {2, 3, 4, 7, 13}) EXPECT_EQ(idxIsExec720pEncodeFps(code), META_OK) << code;
    // 1 and 14 lie just outside the accepted range of 2 to 13.
    for (std::int32_t code : {0, 1, 14, -1}) EXPECT_EQ(idxIsExec720pEncodeFps(code), META_INVALIDARG) << code;
}

// In the drop-frame rows 0xD9 is second 59 with the half step and 0x69 is frame 29 with the drop
// flag; the next frame is 00:01:00:02, written 0x42.
TEST(Nrt720pSteps, HalfSteps) {
    struct Case {
        const char* name;
        std::int32_t fps;
        std::uint32_t value, after, before;
    } cases[] = {
        {"25: first half", 25, ltc(0x01, 0, 0, 0x10), ltc(0x81, 0, 0, 0x10), ltc(0x81, 0, 0, 0x09)},
        {"25: second half", 25, ltc(0x81, 0, 0, 0x10), ltc(0x01, 0, 0, 0x11), ltc(0x01, 0, 0, 0x10)},
        {"25: midnight", 25, ltc(0xA3, 0x59, 0x59, 0x24), ltc(0x00, 0, 0, 0x00), ltc(0x23, 0x59, 0x59, 0x24)},
        {"30: second half", 30, ltc(0x01, 0, 0x80, 0x29), ltc(0x01, 0, 0x01, 0x00), ltc(0x01, 0, 0x00, 0x29)},
        {"30 drop: over the dropped numbers", 30, ltc(0x00, 0x00, 0xD9, 0x69), ltc(0x00, 0x01, 0x00, 0x42),
         ltc(0x00, 0x00, 0x59, 0x69)},
        {"30 drop: back over the dropped numbers", 30, ltc(0x00, 0x01, 0x00, 0x42), ltc(0x00, 0x01, 0x80, 0x42),
         ltc(0x00, 0x00, 0xD9, 0x69)},
        {"24 has no half step", 24, ltc(0x01, 0, 0, 0x10), ltc(0x01, 0, 0, 0x11), ltc(0x01, 0, 0, 0x09)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(metaGetAftHalfStepLtc(c.fps, c.value), c.after) << c.name;
        EXPECT_EQ(metaGetPrevHalfStepLtc(c.fps, c.value), c.before) << c.name;
    }
    // A value without a frame count fails.
    EXPECT_EQ(metaGetAftHalfStepLtc(25, ltc(0x81, 0, 0, 0x1A)), 0u);
}

TEST(Nrt720pSteps, DropFrameKind) {
    EXPECT_EQ(metaGetLtcDfKind(30, 0x40000000u), 2);
    EXPECT_EQ(metaGetLtcDfKind(30, 0), 1);
    EXPECT_EQ(metaGetLtcDfKind(25, 0x40000000u), 1);
}
}  // namespace
