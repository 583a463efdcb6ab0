/*
 * Checks the parsers by their effects: a codec name goes in with a metadata object, and the tests
 * compare the fields it filled, or the text of the refusal it raised. The object built by
 * metadata() already carries scan and edit rate, because the display height and several bit rates
 * depend on them. Refusals pass through refusal(), which turns the exception into a string that
 * can be compared like any other value. Frame rates, plain numbers, ratios, timecode digits and
 * BER forms are checked the same way, without metadata.
 */
#include "core/movie/video_codec_vocabulary.h"

#include <gtest/gtest.h>
#include "core/essence/avc/avc_intra.h"
#include "core/util/assertion.h"

using namespace lumbra;

namespace {

// The scan and the rate are inputs of interpretVideoCodec, so they must be set before the call;
// the other fields keep what the constructor gave them.
std::shared_ptr<truv::TRUVDefaultMetadata> metadata(bool progressive, truv::MXFRational rate = {25, 1}) {
    auto m = std::make_shared<truv::TRUVDefaultMetadata>(0);
    m->progressive = progressive;
    m->editRate = rate;
    return m;
}

// Only util::assertion_failure is turned into text; another exception type escapes and fails the
// test. The "accepted" result makes a missing refusal show up as a plain string mismatch.
template <typename F>
std::string refusal(F&& f) {
    try {
        f();
    } catch (const util::assertion_failure& e) {
        return e.what();
    }
    return "accepted";
}

// Each call gets a new object, since a refused name can leave fields half written.
std::string refusedCodec(const std::string& name, bool progressive = true) {
    return refusal([&] { interpretVideoCodec(name, metadata(progressive)); });
}

}  // namespace

TEST(VideoCodecVocabulary, AvcIntraNameSetsProfileSizeAndClassRate) {
    auto m = metadata(true);
    interpretVideoCodec("AVC100CBG_1920_1080_H422IP@L41", m);
    EXPECT_EQ(m->essenceFormat, 518u);
    // The high byte is the H.264 profile number, 0x7A = 122 for High 4:2:2, and the low byte is
    // the level, 0x29 = 41 from "L41".
    EXPECT_EQ(m->profileAndLevel, 0x7A29);
    EXPECT_EQ(m->profileConstraint, 0x10);
    EXPECT_EQ(m->maxGOP, 1);
    EXPECT_EQ(m->displaySize, std::make_pair(1920u, 1080u));
    const auto expected = velk::veridane::expectedAvcIntraFrameSize(100, true, {1920, 1080}, {25, 1});
    // Two zeros would also compare equal, so this makes sure a real class rate stands behind the
    // next check.
    EXPECT_NE(expected, 0);
    EXPECT_EQ(m->bitRate, static_cast<std::uint32_t>(expected));

    auto interlaced = metadata(false);
    interpretVideoCodec("AVC100CBG_1920_1080_H422IP@L41", interlaced);
    // Interlaced material reports the height of one field: 1080 / 2 = 540.
    EXPECT_EQ(interlaced->displaySize, std::make_pair(1920u, 540u));
}

TEST(VideoCodecVocabulary, AvcProxyLongGopAndOtherIntraNames) {
    auto proxy = metadata(true);
    // A value set beforehand shows that a proxy name leaves the bit rate alone.
    proxy->bitRate = 7;
    interpretVideoCodec("AVC_Proxy_1280_720_MP@L31", proxy);
    EXPECT_EQ(proxy->displaySize, std::make_pair(1280u, 720u));
    EXPECT_EQ(proxy->profileAndLevel, 0x4D1F);
    EXPECT_EQ(proxy->bitRate, 7u);

    auto longGop = metadata(true);
    interpretVideoCodec("AVC50_1920_1080_HP@L4", longGop);
    // A one-digit level counts in whole steps: "L4" becomes 40 = 0x28, while "L31" above becomes
    // 31 = 0x1F. The high byte is 100 = 0x64 for HP.
    EXPECT_EQ(longGop->profileAndLevel, 0x6428);
    EXPECT_EQ(longGop->bitRate, 49999872u);
    // Without an intra marking the name does not get the GOP length of 1 that the CBG name above
    // gets.
    EXPECT_EQ(longGop->maxGOP, 0);

    auto h10 = metadata(true);
    interpretVideoCodec("AVC50CBG_1440_1080_H10IP@L4", h10);
    EXPECT_EQ(h10->profileAndLevel, 0x6E28);
    EXPECT_EQ(h10->profileConstraint, 0x10);

    // Intra names outside the class table count bytes per frame at the rounded-up rate.
    auto uhd = metadata(true, {60000, 1001});
    interpretVideoCodec("AVC480I_3840_2160_H422IP@L52", uhd);
    // 60000/1001 is about 59.94 and counts as 60, so the rate is 60 * 1999872 bytes * 8 =
    // 959938560 bits per second.
    EXPECT_EQ(uhd->bitRate, 60u * 1999872u * 8u);
    // A zero denominator must give a bit rate of 0, not a division by zero.
    auto noRate = metadata(true, {25, 0});
    interpretVideoCodec("AVC300I_4096_2160_H422IP@L52", noRate);
    EXPECT_EQ(noRate->bitRate, 0u);
}

TEST(VideoCodecVocabulary, StudioProfileMpeg2RawAndCameraNegative) {
    // HQ and SQ alone decide the bit rate here, 900 or 450 million. The tail decides the rest: 444
    // gives 1:1 and 422 gives 2:1 subsampling, and a number after RGB, as in RGB12, is the depth.
    // The SQ row without that number expects 10.
    struct Case {
        const char* name;
        std::pair<std::uint32_t, std::uint32_t> subsampling;
        bool rgb, xyz;
        std::uint32_t depth, bitRate;
    } cases[] = {
        {"MPEG4QrLm_HQ_2048_1080_444XYZ", {1, 1}, false, true, 12, 900000000},
        {"MPEG4QrLm_HQ_1920_1080_444RGB12", {1, 1}, true, false, 12, 900000000},
        {"MPEG4QrLm_SQ_1920_1080_444RGB", {1, 1}, true, false, 10, 450000000},
        {"MPEG4QrLm_SQ_1920_1080_422", {2, 1}, false, false, 10, 450000000},
    };
    for (const Case& c : cases) {
        // All rows share the same checks, so the trace tells which name failed.
        SCOPED_TRACE(c.name);
        auto m = metadata(true);
        interpretVideoCodec(c.name, m);
        EXPECT_EQ(m->essenceFormat, 515u);
        EXPECT_TRUE(m->mpeg4StudioProfile);
        EXPECT_TRUE(m->closedGOP && m->identicalGOP && m->lowDelay && m->constantBFrames);
        EXPECT_EQ(m->maxGOP, 1);
        EXPECT_EQ(m->subsampling, c.subsampling);
        EXPECT_EQ(m->rgb, c.rgb);
        EXPECT_EQ(m->xyz, c.xyz);
        EXPECT_EQ(m->componentDepth, c.depth);
        EXPECT_EQ(m->bitRate, c.bitRate);
    }

    auto mpeg2 = metadata(true);
    interpretVideoCodec("MPEG2HD35_1920_1080_MP@HL", mpeg2);
    EXPECT_FALSE(mpeg2->mpeg4StudioProfile);
    EXPECT_EQ(mpeg2->profileAndLevel, 0x44);
    // The number joined to the name counts millions of bits: 35 gives 35000000.
    EXPECT_EQ(mpeg2->bitRate, 35000000u);

    auto raw = metadata(true);
    interpretVideoCodec("K23RAWHFRSQ_4096_2160", raw);
    EXPECT_EQ(raw->profileAndLevel, 0x322);
    EXPECT_EQ(raw->bitRate, 0u);

    auto vral = metadata(true);
    // This kind of name carries no rate, so the 5 must survive.
    vral->bitRate = 5;
    interpretVideoCodec("K21_V-RAL_XT_4K_6", vral);
    EXPECT_EQ(vral->essenceFormat, 522u);
    EXPECT_EQ(vral->profileAndLevel, 0x761);
    EXPECT_EQ(vral->bitRate, 5u);
    // The second name goes into the same object, which shows that profileAndLevel is overwritten
    // and not merged with the earlier value.
    interpretVideoCodec("WTJ5200_ST_MM_", vral);
    EXPECT_EQ(vral->profileAndLevel, 0x554);

    auto dlq = metadata(true);
    interpretVideoCodec("DLQ50", dlq);
    EXPECT_EQ(dlq->bitRate, 50000000u);
}

TEST(VideoCodecVocabulary, Vc3AndProRes) {
    auto vc3 = metadata(false);
    interpretVideoCodec("VC3_MEDIUM_1440_1080_8", vc3);
    EXPECT_EQ(vc3->profileAndLevel, 1244);
    // The coded width of 1440 is displayed as 1920, and the interlaced scan halves 1080 to 540.
    EXPECT_EQ(vc3->displaySize, std::make_pair(1920u, 540u));

    // The picture attributes are written before the scan is refused.
    auto refused = metadata(false);
    EXPECT_EQ(refusal([&] { interpretVideoCodec("VC3_LOW_960_720_8", refused); }),
              "assertion failure: valid VC3 codec string");
    // A caller that catches the refusal therefore holds a partly filled object, not the one it
    // passed in.
    EXPECT_EQ(refused->componentDepth, 8u);
    EXPECT_EQ(refused->subsampling, std::make_pair(2u, 1u));

    auto prores = metadata(true);
    interpretVideoCodec("ProRes4444_1920_1080", prores);
    EXPECT_EQ(prores->essenceFormat, 8u);
    EXPECT_EQ(prores->profileAndLevel, 5);
    EXPECT_TRUE(prores->rgb);
    EXPECT_EQ(prores->subsampling, std::make_pair(1u, 1u));
    EXPECT_EQ(prores->componentDepth, 10u);
    auto proxy = metadata(true);
    interpretVideoCodec("ProRes422_Proxy_1280_720", proxy);
    EXPECT_EQ(proxy->profileAndLevel, 1);
    EXPECT_EQ(proxy->subsampling, std::make_pair(2u, 1u));
}

TEST(VideoCodecVocabulary, RefusedNames) {
    // The second text shows which step gives up first. An "@" before the last underscore fails the
    // shape check; "_@" has the right shape but an empty profile; "HP@" has a known profile but an
    // empty level, so the number parser refuses it. Signs are refused in sizes, even a plus.
    const std::pair<const char*, const char*> cases[] = {
        {"VORBLEX", "valid videoCodec"},
        {"AVC100CBG_1920_1080_H422IP", "valid AVCProfileAndLevel"},
        {"AVC100CBG@L41_1920_1080_H422IP", "valid AVCProfileAndLevel"},
        {"AVC100CBG_1920_1080_@", "supported AVC profile"},
        {"AVC100CBG_1920_1080_XP@L41", "supported AVC profile"},
        {"AVC100CBG_1920_1080_HP@", "valid UInt8"},
        {"AVC100CBG_-5_1080_H422IP@L41", "valid UInt32"},
        {"AVC100CBG_+1920_1080_H422IP@L41", "valid UInt32"},
        {"MPEG2HD99_1920_1080_MP@HL", "supported MPEG HD bitRate"},
        {"MPEG2HD35_1920_1080_SP@ML", "supported MPEG2ProfileAndLevel"},
        {"MPEG4QrLm_XQ_1920_1080_422", "supported MPEG-4 QrLm quality"},
        {"MPEG4QrLm_HQ_1920_1080_420", "supported MPEG-4 QrLm subsampling/chroma"},
        {"MPEG4QrLm_HQ_1920_1080_444RGBx", "valid UInt32"},
        {"K23RAWXX", "valid VelkRawProfileAndLevel"},
        {"K21_V-RAL_QT_4K", "valid V-RALProfileAndLevel"},
        {"VC3_HIGH_1920_1080_12", "valid VC3 codec string"},
        {"ProRes", "valid ProResProfileAndLevel"},
        {"ProRes422_XX_1920_1080", "supported ProResProfileAndLevel"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusedCodec(c.first), std::string("assertion failure: ") + c.second) << c.first;
}

TEST(VideoCodecVocabulary, FrameRates) {
    // An "i" rate counts fields, so it is halved to frames: 50i gives 25/1 and 59.94i gives
    // 30000/1001. Other fractions become digits over a power of ten and are not reduced: 12.5p
    // gives 125/10. A point without digits after it divides by 1.
    const std::tuple<const char*, std::int32_t, std::int32_t> rates[] = {
        {"59.94p", 60000, 1001}, {"59.94i", 30000, 1001}, {"50i", 25, 1},     {"50p", 50, 1},
        {"23.98p", 24000, 1001}, {"29.97p", 30000, 1001}, {"25p", 25, 1},     {"variable", 0, 0},
        {"12.5p", 125, 10},       {"25.p", 25, 1},
    };
    for (const auto& r : rates)
        EXPECT_EQ(parseFrameRate(std::get<0>(r)), std::make_pair(std::get<1>(r), std::get<2>(r))) << std::get<0>(r);

    // The scan letter is required, and so is at least one digit before the point. 9999999999 has
    // only digits but exceeds 32 bits.
    const std::pair<const char*, const char*> refused[] = {
        {"25", "valid formatFps"},
        {"", "valid formatFps"},
        {"59.94000000000000000000p", "valid power of 10"},
        // Ten fraction digits no longer fit the 32-bit rate.
        {"59.9400000000p", "valid power of 10"},
        {"9999999999p", "valid captureFps"},
        {"2x5p", "valid captureFps"},
        {".5p", "valid captureFps"},
    };
    for (const auto& r : refused)
        EXPECT_EQ(refusal([&] { parseFrameRate(r.first); }), std::string("assertion failure: ") + r.second) << r.first;
    EXPECT_FALSE(isProgressiveFormatFps("50i"));
}

TEST(VideoCodecVocabulary, NumbersRatiosTimecodeDigitsAndBerForms) {
    EXPECT_EQ(parseRatio("16:9", ':'), std::make_pair(16u, 9u));
    EXPECT_EQ(parseUInt8("255"), 255);
    // Leading zeros do not switch to octal, which would give 34.
    EXPECT_EQ(parseUInt32("0042"), 42u);
    EXPECT_EQ(parseUInt32("4294967295"), 4294967295u);
    // 256 is the first value too large for the type. Blanks and signs, which the C library's
    // strtoul would let through, are refused.
    for (const char* text : {"256", "", " 5", "+5", "-5", "5a"})
        EXPECT_EQ(refusal([&] { parseUInt8(text); }), "assertion failure: valid UInt8") << text;
    // 4294967296 is one past the 32-bit maximum; the twenty-digit text also overflows 64 bits, so
    // a wrapped result cannot slip through.
    for (const char* text : {"12a", "", " 42", "42 ", "+1", "-5", "4294967296", "99999999999999999999"})
        EXPECT_EQ(refusal([&] { parseUInt32(text); }), "assertion failure: valid UInt32") << text;
    EXPECT_EQ(refusal([] { parseRatio("16/9", ':'); }), "assertion failure: valid ratio");

    // The bits set here are flags that share bytes with the tens digits, and each setter must keep
    // them: 29 frames is BCD 0x29, and with 0xC0 that makes 0xE9.
    PackedTimecode tc{0xC0, 0x80, 0x80, 0xC0};
    setTimecodeFrames(tc, 29);
    setTimecodeSeconds(tc, 59);
    setTimecodeMinutes(tc, 7);
    setTimecodeHours(tc, 23);
    EXPECT_EQ(tc, (PackedTimecode{0xE9, 0xD9, 0x87, 0xE3}));
    // The tens limit differs per field: frames refuse a tens digit of 4, hours one of 3, seconds
    // one of 8.
    EXPECT_EQ(refusal([&] { setTimecodeFrames(tc, 40); }), "assertion failure: valid tens");
    EXPECT_EQ(refusal([&] { setTimecodeHours(tc, 30); }), "assertion failure: valid tens");
    EXPECT_EQ(refusal([&] { setTimecodeSeconds(tc, 80); }), "assertion failure: valid tens");

    EXPECT_EQ(berLengthFieldSize(1), 1u);
    // The low seven bits count the length bytes that follow the first one: 0x83 means 1 + 3 = 4.
    EXPECT_EQ(berLengthFieldSize(0x83), 4u);
    EXPECT_EQ(refusal([] { berLengthFieldSize(0x80); }), "assertion failure: valid BER length form");
    // The argument is a form and not a length, so 2 is refused even though a BER length of 2 would
    // itself fit the short form.
    EXPECT_EQ(refusal([] { berLengthFieldSize(2); }), "assertion failure: valid BER length form");
}
