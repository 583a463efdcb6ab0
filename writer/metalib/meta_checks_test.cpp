/*
 * Exercises the format checks and the SMPTE clock conversions through tables of inputs with
 * expected results, plus direct calls for error paths. The TESK test changes process-wide settings
 * and the reference-id test builds up one bit map, so the order of the calls inside those two
 * matters. The clock tests cover frames to text and text to frames separately, with values around
 * the end of a day and the numbers skipped in drop-frame minutes.
 */
#include "writer/metalib/meta_checks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "writer/metalib/meta_result.h"
#include "writer/metalib/meta_smil_clock.h"
#include "writer/metalib/meta_test_support.h"

namespace {

// Each pair is put through both functions, since metaIsSameFpsFamily reports 2 for a mixture as
// well as for a conflict. The last two rows have a outside 2..8, which must give 0 there and
// META_FAIL from idxChkFpsMixed.
TEST(MetaChecks, FrameRateFamilies) {
    struct Case {
        std::int32_t a, b, mixed, same;
    } cases[] = {
        {2, 7, 0, 1},  {7, 2, 0, 1},  {3, 8, 0, 1}, {4, 4, 0, 1}, {5, 5, 0, 1}, {6, 6, 0, 1},
        {5, 2, META_MIX_FORMAT, 2},   {2, 5, META_MIX_FORMAT, 2}, {6, 3, META_MIX_FORMAT, 2},
        {3, 6, META_MIX_FORMAT, 2},   {8, 6, META_MIX_FORMAT, 2}, {3, 2, META_FAIL, 2},
        {4, 8, META_FAIL, 2},         {6, 5, META_FAIL, 2},       {9, 9, META_FAIL, 0},
        {1, 2, META_FAIL, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idxChkFpsMixed(c.a, c.b), c.mixed) << c.a << " vs " << c.b;
        EXPECT_EQ(metaIsSameFpsFamily(c.a, c.b), c.same) << c.a << " vs " << c.b;
    }
}

TEST(MetaChecks, CodecGroupsAndChannelMixes) {
    EXPECT_EQ(idxChkVideoCodecGroup(9, 16), 0);
    EXPECT_EQ(idxChkVideoCodecGroup(20, 21), 0);
    EXPECT_EQ(idxChkVideoCodecGroup(24, 27), 0);
    EXPECT_EQ(idxChkVideoCodecGroup(6, 7), META_MIX_FORMAT);
    EXPECT_EQ(idxChkVideoCodecGroup(23, 68), META_MIX_FORMAT);
    // Codec 12 has a picture size in metaGetVHLine but belongs to no group, so the check fails
    // although 9 is known.
    EXPECT_EQ(idxChkVideoCodecGroup(12, 9), META_FAIL);
    struct Case {
        std::int32_t c, r, codec, result;
    } cases[] = {
        {8, 2, 20, 0}, {2, 8, 21, 0}, {2, 8, 9, META_MIX_FORMAT}, {2, 4, 9, META_MIX_FORMAT},
        {4, 4, 9, 0},  {8, 8, 23, 0}, {3, 3, 9, META_FAIL},       {0, 2, 20, META_FAIL},
    };
    for (const Case& c : cases) EXPECT_EQ(idxChkChannelMix(c.c, c.r, c.codec), c.result) << c.c << "/" << c.r;
}

TEST(MetaChecks, VideoLinesAndLineClasses) {
    struct Case {
        std::int32_t codec, fps, pixels, lines, cls;
    } cases[] = {
        {3, 3, 720, 480, 1},  {5, 2, 720, 576, 1},   {7, 3, 720, 512, 1},   {8, 2, 720, 608, 1},
        {13, 2, 1440, 1080, 3}, {15, 2, 1440, 540, 3}, {29, 3, 1920, 1080, 3}, {21, 4, 1920, 540, 3},
        {27, 5, 1280, 720, 2},
    };
    for (const Case& c : cases) {
        std::int32_t p = 0, l = 0;
        ASSERT_EQ(metaGetVHLine(c.codec, c.fps, &p, &l), 0) << c.codec;
        EXPECT_EQ(p, c.pixels);
        EXPECT_EQ(l, c.lines);
        EXPECT_EQ(metaGetLineClass(c.codec, c.fps), c.cls);
    }
    std::int32_t p = 0, l = 0;
    EXPECT_EQ(metaGetVHLine(6, 4, &p, &l), META_INVALIDARG);
    EXPECT_EQ(metaGetVHLine(30, 2, &p, &l), META_INVALIDARG);
    EXPECT_EQ(metaGetLineClass(68, 5), 0);
}

TEST(MetaChecks, HexTextAndFourDigits) {
    std::uint8_t out[3] = {9, 9, 9};
    EXPECT_EQ(metaHexStrToBin("0aFf10", 3, out), 0);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0x10);
    EXPECT_EQ(metaHexStrToBin("1G22", 2, out), -1);
    EXPECT_EQ(out[0], 0x10);
    EXPECT_EQ(out[1], 0x22);
    // out[2] still holds 0x10 from the first call, so the 0 expected next proves that the tail is
    // cleared.
    EXPECT_EQ(metaHexStrToBin("12", 3, out), -1) << "a short text must not be read past its end";
    EXPECT_EQ(out[2], 0);
    char d[5];
    EXPECT_EQ(metaNumTo4Digits(7, d), 0);
    EXPECT_STREQ(d, "0007");
    EXPECT_EQ(metaNumTo4Digits(12345, d), -1);
    EXPECT_STREQ(d, "9999");
}

TEST(MetaChecks, TeskSettingsRefuseOtherValues) {
    ScopedTeskSettings restore;
    // This expects the initial value 1, so a test that left the setting changed would break it.
    EXPECT_EQ(idxGetTESK19201080Enable(), 1);
    idxSetTESK19201080Enable(2);
    idxSetTESK19201080Enable(3);
    EXPECT_EQ(idxGetTESK19201080Enable(), 2);
    idxSetTESK1280720Enable(0);
    EXPECT_EQ(idxGetTESK1280720Enable(), 1);
}

TEST(MetaChecks, ReferenceIdBits) {
    std::uint8_t bits[14] = {};
    std::uint16_t count = 0;
    MetaReferIdMap map{bits, &count};
    EXPECT_EQ(metaReferIdOn(map, 100), META_INVALIDARG);
    EXPECT_EQ(metaReferIdOn(map, 0), META_INVALIDARG);
    EXPECT_EQ(metaReferIdOn(map, 10004), META_INVALIDARG);
    EXPECT_EQ(metaReferIdOn(map, 10002), 0);
    // Id 10002 is bit 2 of byte 13 and 99 is (99 - 1) % 8 = 2 in byte 12, so both bytes hold 0x04.
    EXPECT_EQ(bits[13], 0x04);
    EXPECT_EQ(metaReferIdOn(map, 99), 0);
    EXPECT_EQ(bits[12], 0x04);
    EXPECT_EQ(metaReferIdOn(map, 99), 0);
    EXPECT_EQ(count, 2) << "a bit already set is not counted again";
    EXPECT_EQ(metaReferIdExist(bits, 99), 2);
    EXPECT_EQ(metaReferIdExist(bits, 98), 1);
    EXPECT_EQ(metaReferIdExist(bits, 5000), 1);
}

TEST(SmilClock, WritesEachKindAndDoublesTheHalvedOnes) {
    // Kinds 6, 7 and 8 are doubled before formatting: 90000 frames of kind 6 are 180000 at 50 per
    // second, one hour. In the drop kinds minute one starts at frame 02 or 04, because the lower
    // numbers are skipped. 2160000 - 1 doubles to 4319998, two short of a day, hence frame 48.
    struct Case {
        std::int32_t kind;
        std::uint32_t frames;
        const char* text;
    } cases[] = {
        {3, 90000, "smpte-25=01:00:00:00"},       {6, 90000, "smpte-50=01:00:00:00"},
        {2, 24, "smpte-24=00:00:01:00"},          {5, 1800, "smpte-30-drop=00:01:00:02"},
        {8, 1800, "smpte-60-drop=00:01:00:04"},   {7, 30, "smpte-60=00:00:01:00"},
        {4, 2592000 - 1, "smpte-30=23:59:59:29"}, {6, 2160000 - 1, "smpte-50=23:59:59:48"},
    };
    for (const Case& c : cases) {
        char out[32];
        ASSERT_EQ(smiFrmCntToSmpteStr(out, c.kind, c.frames), META_OK);
        EXPECT_STREQ(out, c.text);
    }
    char out[32];
    EXPECT_EQ(smiFrmCntToSmpteStr(out, 9, 0), META_FAIL);
    // A day or more has no clock value: refused rather than wrapped to an early time.
    EXPECT_EQ(smiFrmCntToSmpteStr(out, 4, 2592000), META_FAIL);
    EXPECT_EQ(smiFrmCntToSmpteStr(out, 4, 2592000 + 31), META_FAIL);
    EXPECT_EQ(smiFrmCntToSmpteStr(out, 6, 2160000), META_FAIL);  // doubled, a whole day at 50
    // A drop-frame day has 144 ten-minute blocks of 17982 frames, 2589408 in all, which is less
    // than the 2592000 of kind 4.
    EXPECT_EQ(smiFrmCntToSmpteStr(out, 5, 2589408), META_FAIL);
    EXPECT_EQ(smiFrmCntToSmpteStr(out, 3, 0xFFFFFFFFu), META_FAIL);
    EXPECT_EQ(smiFrmCntToSmpteStr(nullptr, 3, 0), META_INVALIDARG);
}

TEST(SmilClock, ParsesWellFormedValuesOnly) {
    // Parsing does not halve: kind 6 at 00:00:01:49 is 50 + 49 = 99 frames. Ten drop-frame minutes
    // are 18000 - 9 * 2 = 17982, and times naming a skipped number, such as 00:01:00:00, are
    // refused.
    struct Case {
        const char* text;
        std::int32_t result, kind;
        std::uint32_t frames;
    } cases[] = {
        {"smpte-25=01:00:00:00", META_OK, 3, 90000},   {"smpte-30-drop=00:10:00:00", META_OK, 5, 17982},
        {"smpte-50=00:00:01:49", META_OK, 6, 99},      {"smpte-30-drop=00:01:00:00", META_FAIL, 0, 0},
        {"smpte-60-drop=00:01:00:03", META_FAIL, 0, 0}, {"smpte-25=00:00:00:25", META_FAIL, 0, 0},
        {"smpte-25=24:00:00:00", META_FAIL, 0, 0},     {"smpte-25=00:60:00:00", META_FAIL, 0, 0},
        {"smpte-25=00:00:00:0", META_FAIL, 0, 0},      {"smpte-25=00:00:00:001", META_FAIL, 0, 0},
        {"smpte-25=00-00:00:00", META_FAIL, 0, 0},     {"smpte-26=00:00:00:00", META_FAIL, 0, 0},
        {"smpte-2", META_FAIL, 0, 0},                  {"00:00:00:00", META_FAIL, 0, 0},
    };
    for (const Case& c : cases) {
        std::int32_t kind = 0;
        std::uint32_t frames = 0;
        EXPECT_EQ(smiSmpteStrToFrmCnt(c.text, static_cast<std::int32_t>(std::strlen(c.text)), &kind, &frames), c.result)
            << c.text;
        // kind and frames are compared for accepted texts only; a refused one is judged by its
        // result alone.
        if (c.result == META_OK) {
            EXPECT_EQ(kind, c.kind) << c.text;
            EXPECT_EQ(frames, c.frames) << c.text;
        }
    }
}

}  // namespace
