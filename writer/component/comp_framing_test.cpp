/*
 * Runs correctBodyLengthDuration over a table of bodies that covers the rate codes, both duration
 * limits and the refusals. For each row the return code, the duration and the body length are
 * compared.
 */
#include "writer/component/comp_framing.h"

#include <gtest/gtest.h>

namespace {

using NorlWriter::ComponentFraming;
using NorlWriter::correctBodyLengthDuration;

TEST(ComponentFraming, WholeFramesAndLimits) {
    struct Case {
        const char* name;
        std::int32_t fps, bits;
        std::int64_t dataLength, maxFrames;
        std::int32_t rc;
        std::int64_t duration, bodyLength;
    };
    // Rows refused for their duration still expect computed results, because the limits are
    // checked after the framing. Rows refused for the rate or the sample size expect zeros,
    // because nothing has been written by then. In the 23.98p row the 3 extra bytes make one
    // sample and an odd byte, and both are cut.
    const Case cases[] = {
        // 48 000 samples at 25p make 25 frames: a second, below the two-second minimum.
        {"25p 16-bit 96 000 bytes", 6, 16, 96000, 100000, -1, 25, 96000},
        {"25p 16-bit two seconds and a half frame", 6, 16, 2 * 96000 + 1920, 100000, 0, 50, 192000},
        // 4 806 samples: totals 1602, 3203, 4805 lie below, so three frames of 4 805 samples.
        {"59.94i 24-bit 4 806 samples", 2, 24, 3 * 4806, 100000, -1, 3, 4805 * 3},
        {"59.94p two full sequences", 5, 16, 2 * 8008, 100000, -1, 10, 2 * 8008},
        {"59.94p 120 frames", 5, 16, 24 * 4004 * 2, 100000, 0, 120, 24 * 4004 * 2},
        {"29.97p sequence remainder", 7, 16, (12 * 8008 + 1601) * 2, 100000, 0, 60, 12 * 8008 * 2},
        {"23.98p", 3, 16, 48 * 2002 * 2 + 3, 100000, 0, 48, 48 * 2002 * 2},
        {"50p", 4, 24, 100 * 960 * 3, 100000, 0, 100, 100 * 960 * 3},
        {"above the maximum", 1, 16, 100 * 3840, 99, -1, 100, 100 * 3840},
        {"24p is never recorded", 8, 16, 96000, 100000, -1, 0, 0},
        {"undetermined rate", 0, 16, 96000, 100000, -1, 0, 0},
        {"sample size below a byte", 1, 4, 96000, 100000, -1, 0, 0},
        {"unknown code left alone", 9, 16, 96000, 100000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh object for each row, so the zeros expected on refusal are its defaults and not
        // left from the row before.
        ComponentFraming f;
        f.fps = c.fps;
        f.quantizationBits = c.bits;
        f.dataLength = c.dataLength;
        f.maxRecordableFrames = c.maxFrames;
        EXPECT_EQ(correctBodyLengthDuration(f), c.rc) << c.name;
        EXPECT_EQ(f.duration, c.duration) << c.name;
        EXPECT_EQ(f.bodyLength, c.bodyLength) << c.name;
    }
}

}  // namespace
