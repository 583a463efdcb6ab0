/*
 * Pins the codec names, rates, line counts, aspect ratios and bit-rate findings expected of a
 * clip. The codec-name and bit-rate tests fill a metadata object by hand through avc or picture;
 * outcome turns a thrown exception into text, so failures sit in the same tables as results. The
 * last test synthesises whole MXF files instead and reads them back through the TRUV reader, which
 * checks the same functions against parsed metadata.
 */
#include "core/companion/expected_nrt_values.h"

#include <sstream>
#include <string>
#include <gtest/gtest.h>
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "truv/HeaderMetadata.h"
#include "truv/MetadataFactory.h"
#include "truv/TRUVReader.h"
#include "core/sidecar/recording_sink.h"
#include "core/util/assertion.h"

namespace lumbra {
namespace {

using Meta = truv::TRUVDefaultMetadata;

// Keeps the preface of the latest header metadata reported. An MXF file may repeat its header
// metadata in later partitions, so a later preface replaces an earlier one, while a root of
// another type leaves the stored one alone.
class LastPreface : public truv::TRUVMetadataHandler {
public:
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override {
        if (auto p = std::dynamic_pointer_cast<const truv::Preface>(root)) preface = p;
    }
    std::shared_ptr<const truv::Preface> preface;
};

// Parses the bytes from memory and derives the master metadata from the last preface seen. The
// result is null if no preface arrived, so callers have to test it.
std::shared_ptr<TRUVMasterMetadata> masterMetadataOf(const mxfsynth::Bytes& bytes) {
    auto reader = truv::createTRUVReader(
        std::make_shared<std::istringstream>(std::string(bytes.begin(), bytes.end())),
        truv::TRUVValidationMode::Standard);
    auto handler = std::make_shared<LastPreface>();
    // Factory and handler have to be in place before read(), because the handler's preface is used
    // as soon as read() returns.
    reader->setMetadataFactory(truv::createTRUVDefaultMetadataFactory());
    reader->setMetadataHandler(handler);
    reader->read();
    return handler->preface ? truv::createTRUVMasterMetadata(handler->preface) : nullptr;
}

// Returns the call's text, or the what() text of a std::exception it throws. The call has to yield
// something convertible to std::string, so numeric results are wrapped in std::to_string or
// ratioText.
template <typename Call>
std::string outcome(Call call) {
    try {
        return call();
    } catch (const std::exception& error) {
        return error.what();
    }
}

// The high byte of profileAndLevel carries the profile and the low byte ten times the level:
// 0x7a29 is named H422 and L41, since 0x29 is 41. For interlaced pictures h is the height of one
// field, so 540 is named as 1080.
Meta avc(std::uint32_t w, std::uint32_t h, bool progressive, std::uint16_t profileAndLevel,
         bool intra, std::uint32_t bitRate, MXFRational rate = {25, 1}) {
    Meta m;
    m.essenceFormat = 6;
    m.displaySize = {w, h};
    m.progressive = progressive;
    m.profileAndLevel = profileAndLevel;
    m.profileConstraint = intra ? 0x10 : 0;
    m.bitRate = bitRate;
    m.editRate = rate;
    return m;
}

// Metadata for the other picture formats, at 25 frames a second. The meaning of profileAndLevel
// depends on the format: 0x82 gives 422P@HL for format 3, while 1253 gives a VC3_LOW name for
// format 7.
Meta picture(std::uint32_t format, std::uint32_t w, std::uint32_t h, bool progressive,
             std::uint32_t bitRate, std::uint16_t profileAndLevel = 0) {
    Meta m;
    m.essenceFormat = format;
    m.displaySize = {w, h};
    m.progressive = progressive;
    m.bitRate = bitRate;
    m.profileAndLevel = profileAndLevel;
    m.editRate = {25, 1};
    return m;
}

TEST(ExpectedNrtValues, VideoCodecNames) {
    Meta dv = picture(2, 720, 288, false, 25000000);
    // Subsampling {4, 1} supplies the 411 suffix and 25,000,000 bit/s the DV25 part. The copy at
    // 28,000,000 has to fail rather than be rounded to a known rate.
    dv.subsampling = {4, 1};
    Meta dvFast = dv;
    dvFast.bitRate = 28000000;
    Meta studio = picture(3, 1920, 1080, true, 375000000);
    // This flag moves format 3 from the MPEG-2 names to the MPEG4QrLm ones. At 25 frames,
    // 375,000,000 bit/s is SQ and twice that is HQ.
    studio.mpeg4StudioProfile = true;
    studio.subsampling = {1, 1};
    studio.rgb = true;
    studio.componentDepth = 12;
    Meta hq = studio;
    hq.bitRate = 750000000;
    Meta xyz = studio;
    // The expected name ends in 444XYZ without a depth, although componentDepth is still 12.
    xyz.rgb = false;
    xyz.xyz = true;
    xyz.displaySize = {2048, 1080};
    Meta vral = picture(10, 4096, 3024, true, 0, 0x0501);
    vral.aspectRatio = {512, 189};
    // The number in an AVC name is a class and not the plain rate: 111,820,800 bit/s is AVC100,
    // and 799,948,800 at 50 frames is AVC480. The cbg argument adds CBG to an AVC name, but leaves
    // DLQ50 as it is.
    const struct {
        const char* what;
        Meta meta;
        bool cbg, proxy, mp4;
        const char* name;
    } cases[] = {
        {"avc-intra 100", avc(1920, 540, false, 0x7a29, true, 111820800), true, false, false,
         "AVC100CBG_1920_1080_H422IP@L41"},
        {"avc-intra 50", avc(1440, 540, false, 0x6e29, true, 54272000), true, false, false,
         "AVC50CBG_1440_1080_H10IP@L41"},
        {"avc-intra mp4", avc(1920, 1080, true, 0x7a29, true, 93000000), false, false, true,
         "AVC100_1920_1080_H422IP@L41"},
        {"4K long GOP 140", avc(3840, 2160, true, 0x7a33, false, 139984896, {50, 1}), false, false,
         false, "AVC140_3840_2160_H422P@L51"},
        {"4K intra 480", avc(3840, 2160, true, 0x7a33, true, 799948800, {50, 1}), true, false, false,
         "AVC480CBG_3840_2160_H422IP@L51"},
        {"proxy", avc(1280, 720, true, 0x641f, false, 9000000), false, true, false,
         "AVC_Proxy_1280_720_HP@L31"},
        {"long GOP 50", avc(1920, 1080, true, 0x7a29, false, 49999872), false, false, false,
         "AVC50_1920_1080_H422P@L41"},
        {"level 40", avc(1920, 1080, true, 0x4d28, false, 17000000), false, false, false,
         "AVC_1920_1080_MP@L4"},
        {"baseline", avc(1920, 1080, true, 0x4228, false, 1), false, false, false,
         "assertion failure: valid AVC profile"},
        {"mpeg-2", picture(3, 1920, 540, false, 50000000, 0x82), false, false, false,
         "MPEG2HD50CBR_1920_1080_422P@HL"},
        {"mpeg-2 half height", picture(3, 1440, 540, true, 8750000, 0x44), false, false, false,
         "MPEG2HD8.75_1440_540_MP@HL"},
        {"mpeg-2 odd rate", picture(3, 1920, 540, false, 40000000, 0x82), false, false, false,
         "assertion failure: supported MPEG HD bitRate"},
        {"studio profile", studio, false, false, false, "MPEG4QrLm_SQ_1920_1080_444RGB12"},
        {"studio hq", hq, false, false, false, "MPEG4QrLm_HQ_1920_1080_444RGB12"},
        {"studio xyz", xyz, false, false, false, "MPEG4QrLm_SQ_2048_1080_444XYZ"},
        {"d-10", picture(1, 720, 304, false, 50000000), true, false, false, "DLQ50"},
        {"dv", dv, false, false, false, "DV25DATA_411"},
        {"dv too fast", dvFast, false, false, false, "assertion failure: valid DV bitRate"},
        {"sub stream", picture(4, 352, 240, false, 0), false, false, false, "LM-SubStream"},
        {"raw", picture(5, 4096, 2160, true, 0, 0x0412), false, false, false, "K21RAWHFRHQ_4096_2160"},
        {"raw bad", picture(5, 4096, 2160, true, 0, 0x0150), false, false, false,
         "assertion failure: valid VelkRawProfileAndLevel"},
        {"vc-3", picture(7, 1920, 1080, true, 0, 1253), false, false, false, "VC3_LOW_1920_1080_8"},
        {"prores", picture(8, 1920, 540, false, 0, 4), false, false, false, "ProRes422_HQ_1920_1080"},
        {"sd-10", picture(9, 720, 288, false, 0), false, false, false, "SD_10"},
        {"v-ral", vral, false, false, false, "K21_V-RAL_ST_4K_4:3_2x"},
        {"5200", picture(10, 3840, 2160, true, 0, 0x0604), false, false, false, "WTJ5200_LT_MM_3840_2160"},
        {"unknown", picture(0xFF, 1, 1, true, 0), false, false, false, "assertion failure: valid essence format"},
        {"zero edit rate", [] { Meta m = avc(3840, 2160, true, 0x7a33, true, 1); m.editRate = {0, 0}; return m; }(),
         false, false, false, "assertion failure: valid edit rate"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome([&] { return videoCodecName(c.meta, c.cbg, c.proxy, c.mp4); }), c.name) << c.what;
}

TEST(ExpectedNrtValues, AudioCodecFrameRateAndLines) {
    // The high byte of the format selects the audio coding (02 and 04 LPCM, 03 A-Law, 05 AAC); the
    // low byte is the picture format, here 6.
    std::array<std::uint8_t, 24> status{};
    EXPECT_EQ(audioCodecName(0x0206, 24, status), "LPCM24");
    EXPECT_EQ(audioCodecName(0x0406, 16, status), "LPCM16");
    EXPECT_EQ(audioCodecName(0x0306, 8, status), "A-Law");
    EXPECT_EQ(audioCodecName(0x0506, 0, status), "AAC-LC");
    // Neither 20-bit LPCM nor a format with an empty audio byte has a name, so both must throw.
    EXPECT_EQ(outcome([&] { return audioCodecName(0x0206, 20, status); }), "assertion failure: valid audioCodec");
    EXPECT_EQ(outcome([&] { return audioCodecName(0x0006, 24, status); }), "assertion failure: valid audioCodec");
    // A value of 2 sets bit 1 of the first byte, which AES3 channel status uses for non-PCM data.
    // The format's high byte changes to 01 as well.
    status[0] = 2;
    EXPECT_EQ(audioCodecName(0x0106, 24, status), "NonLPCM24");

    // Interlaced rates are quoted in fields, so 30000/1001, or 29.97 frames, reads 59.94i.
    // Progressive rates are not doubled. Both are rounded to two decimals without trailing zeros:
    // 24000/1001 gives 23.98p and 1/2 gives 0.5p.
    const struct {
        MXFRational rate;
        bool progressive;
        const char* text;
    } rates[] = {{{30000, 1001}, false, "59.94i"}, {{25, 1}, false, "50i"}, {{24000, 1001}, true, "23.98p"},
                 {{60000, 1001}, true, "59.94p"}, {{120000, 1001}, true, "119.88p"}, {{1, 2}, true, "0.5p"},
                 {{50, 1}, true, "50p"}, {{24, 1}, true, "24p"}};
    for (const auto& c : rates) EXPECT_EQ(fpsText(c.rate, c.progressive), c.text);

    // Picture format 1 counts more lines than its two fields hold: 2 x 288 is 576 but 608 is
    // expected, and 2 x 243 is 486 but 512 is expected. Format 6 simply doubles a field height and
    // leaves a progressive one alone.
    EXPECT_EQ(verticalLineCount(0x0101, 288, false), 608u);
    EXPECT_EQ(verticalLineCount(0x0101, 243, false), 512u);
    EXPECT_EQ(verticalLineCount(0x0206, 540, false), 1080u);
    EXPECT_EQ(verticalLineCount(0x0206, 720, true), 720u);
}

TEST(ExpectedNrtValues, PixelAndDisplayAspect) {
    // In the rows for formats 6 and 10 the pixel ratio is the aspect ratio times height over
    // width, with a field height doubled first: 16/9 x 1080/1440 is 4/3, and 512/189 x 3024/4096
    // is 2. A {0, 0} aspect ratio passes through and gives empty text instead of failing.
    const struct {
        std::uint32_t format;
        MXFRational aspect;
        std::uint32_t w, h;
        bool progressive;
        MXFRational pixel;
        const char* text;
    } cases[] = {
        {1, {4, 3}, 720, 288, false, {10, 11}, "4:3"},
        {1, {16, 9}, 720, 243, false, {118, 81}, "16:9"},
        {2, {16, 9}, 720, 288, false, {40, 33}, "16:9"},
        {4, {4, 3}, 352, 240, false, {59, 54}, "4:3"},
        {6, {16, 9}, 1920, 1080, true, {1, 1}, "16:9"},
        {6, {16, 9}, 1440, 540, false, {4, 3}, "16:9"},
        {10, {512, 189}, 4096, 3024, true, {2, 1}, "2.7:1"},
        {10, {256, 135}, 4096, 2160, true, {1, 1}, "256:135"},
        {6, {0, 0}, 1920, 1080, true, {0, 0}, ""},
    };
    for (const auto& c : cases) {
        const MXFRational pixel = pixelAspectRatio(c.format, c.aspect, {c.w, c.h}, c.progressive);
        // Compared with ratiosEqual so that an unreduced but equal ratio passes too.
        EXPECT_TRUE(ratiosEqual(pixel, c.pixel)) << c.w << "x" << c.h << ": " << ratioText(pixel);
        EXPECT_EQ(aspectRatioText(c.aspect, pixel), c.text) << c.w << "x" << c.h;
    }
    // A pixel ratio could be computed for 16:9 on 1000 x 1000, but the size is not a recognised
    // one and has to fail.
    EXPECT_EQ(outcome([] { return ratioText(pixelAspectRatio(6, {16, 9}, {1000, 1000}, true)); }),
              "assertion failure: recognized aspectRatio and displaySize");
    EXPECT_EQ(outcome([] { return ratioText(pixelAspectRatio(0, {16, 9}, {1920, 1080}, true)); }),
              "assertion failure: valid essence format");
    // The text depends on both ratios: 3027/1636 with square pixels and 15/8 with 5/4 pixels both
    // read 1.85:1, while 16/9 with 5/4 pixels has no text.
    EXPECT_EQ(aspectRatioText({3027, 1636}, {1, 1}), "1.85:1");
    EXPECT_EQ(aspectRatioText({15, 8}, {5, 4}), "1.85:1");
    EXPECT_EQ(aspectRatioText({16, 9}, {5, 4}), "");
    EXPECT_TRUE(ratiosEqual({0, 0}, {5, 0}));
    // Cross-multiplication alone would call these equal, as 0 x 1 is 0 x 0, so a zero denominator
    // needs its own test.
    EXPECT_FALSE(ratiosEqual({0, 0}, {0, 1}));
}

TEST(ExpectedNrtValues, CodecKinds) {
    // The low byte of a kind is the picture format used in the tests above: 518 is 0x0206 and 772
    // is 0x0304. CBG cannot be derived from the kind, because 515 and 518 both occur with true and
    // with false.
    const struct {
        const char* name;
        std::uint32_t kind;
        bool cbg;
    } cases[] = {
        {"DLQ50", 257, true}, {"DV25DATA_411", 514, true}, {"MPEG2HD50CBR_1920_1080_422P@HL", 515, false},
        {"MPEG4QrLm_SQ_1920_1080_422", 515, true}, {"LM-SubStream", 772, true},
        {"K21RAWSQ_4096_2160", 517, true}, {"WTJ5200_MM_LT_1920_1080", 522, true},
        {"AVC100CBG_1920_1080_H422IP@L41", 518, true}, {"AVC_Proxy_1280_720_HP@L31", 518, false},
        {"VC3_HIGH_1920_1080_10", 519, true}, {"ProRes422_1920_1080", 8, true}, {"SD_10", 9, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(essenceKindOfVideoCodec(c.name), c.kind) << c.name;
        EXPECT_EQ(codecImpliesCbg(c.name), c.cbg) << c.name;
    }
    EXPECT_EQ(outcome([] { return std::to_string(essenceKindOfVideoCodec("LM_Proxy_Video")); }),
              "assertion failure: valid videoCodec");
}

TEST(ExpectedNrtValues, BitRateChecks) {
    Meta m = avc(1920, 1080, true, 0x7a29, false, 49999872);
    // Format 6 alone has no audio byte; 0x0206 adds LPCM, which the audio comparison needs.
    m.essenceFormat = 0x0206;
    m.quantizationBits = 24;
    // 24 bits x 48,000 samples make 1,152,000 bit/s. The /2 in the NRT text does not scale that
    // figure, so 1152kbps/2 agrees.
    m.audioChannels.push_back({{48000, 1}, {}});
    test::RecordingSink sink;
    checkVideoBitRate(&sink, "50Mbps", m, "VideoFrame avgRate", "C0001.MXF");
    // 49,999,872 bit/s is 9,872 away from 49.99Mbps, just inside the tolerance of 10,000, a
    // hundredth of a megabit.
    checkVideoBitRate(&sink, "49.99Mbps", m, "VideoFrame avgRate", "C0001.MXF");
    checkAudioBitRate(&sink, "1152kbps/2", m, 0, "AudioRecPort avgRate", "C0001.MXF", false);
    checkAudioBitRate(&sink, "1.152Mbps", m, 0, "SubStream audioAvgRate", "C0001.MXF", true);
    checkAudioBitRate(&sink, "768kbps/1", m, 0, "AudioRecPort avgRate", "C0001.MXF", false);  // mono: not checked
    EXPECT_TRUE(sink.findings.empty());

    // From here to the size check each call disagrees and adds one finding, in call order.
    checkVideoBitRate(&sink, "25Mbps", m, "VideoFrame avgRate", "C0001.MXF");
    checkAudioBitRate(&sink, "768kbps/2", m, 0, "AudioRecPort avgRate", "C0001.MXF", false);
    // This exceeds the signed 32-bit maximum of 2,147,483,647, so a signed conversion on the way
    // would spoil the printed rate.
    m.bitRate = 3500000000u;
    checkVideoBitRate(&sink, "25Mbps", m, "VideoFrame avgRate", "C0001.MXF");
    m.bitRate = 500000;
    checkVideoBitRate(&sink, "25Mbps", m, "VideoFrame avgRate", "C0001.MXF");
    ASSERT_EQ(sink.findings.size(), 4u);
    EXPECT_EQ(sink.findings[0].level, 1);
    EXPECT_EQ(sink.findings[0].id, E_XMLVALIDATOR_NRT_INCONSISTENT);
    // The clip's 49,999,872 bit/s is printed rounded, hence 50Mbps.
    EXPECT_EQ(sink.findings[0].text, "VideoFrame avgRate inconsistent with C0001.MXF. NRT: '25Mbps'. "
                                     "C0001.MXF: '50Mbps'");
    EXPECT_EQ(sink.findings[1].text, "AudioRecPort avgRate inconsistent with C0001.MXF. NRT: '768kbps/2'. "
                                     "C0001.MXF: '1.152Mbps'");
    // Both tails are nine characters long including the quotes, and show that the unit follows the
    // size of the rate.
    EXPECT_EQ(sink.findings[2].text.substr(sink.findings[2].text.size() - 9), "'3.5Gbps'");
    EXPECT_EQ(sink.findings[3].text.substr(sink.findings[3].text.size() - 9), "'500kbps'");

    // A null handler is allowed; a non-PCM track is not compared.
    checkVideoBitRate(nullptr, "25Mbps", m, "VideoFrame avgRate", "C0001.MXF");
    m.essenceFormat = 0x0306;
    checkAudioBitRate(&sink, "1kbps/2", m, 0, "AudioRecPort avgRate", "C0001.MXF", false);
    EXPECT_EQ(sink.findings.size(), 4u);
}

TEST(ExpectedNrtValues, UmidTextAndMaterialLookup) {
    // Kind 0 is a basic UMID of 32 bytes, kind 1 an extended one of 64. The first byte 0x06 checks
    // that a leading zero digit is kept; the whole text is 64 upper-case hex digits.
    Umid basic{0, std::vector<std::uint8_t>(32, 0xab)};
    basic.bytes[0] = 0x06;
    std::string expected = "06";
    for (int i = 0; i < 31; ++i) expected += "AB";
    EXPECT_EQ(basicUmidText(basic), expected);
    EXPECT_EQ(outcome([] { return basicUmidText(Umid{1, std::vector<std::uint8_t>(64, 0)}); }),
              "assertion failure: basic UMID");

    MediaProfile profile;
    // The first material gets no UMID and the other two share one, so the lookup has to pass over
    // A.MXF and then take the earlier duplicate.
    Positioned<MediaProfile::Material> first, second, third;
    first.value.uri = "A.MXF";
    second.value.uri = "B.MXF";
    second.value.umid = basic;
    third.value.uri = "C.MXF";
    third.value.umid = basic;
    profile.Contents = {first, second, third};
    const auto found = findMaterialByUmid(profile, basic);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uri, "B.MXF");
    // Only the kind changes, so a lookup comparing bytes alone would wrongly match.
    Umid extended = basic;
    extended.kind = 1;
    EXPECT_FALSE(findMaterialByUmid(profile, extended));
}

// The expected values for a clip of each family the synthesiser makes, read through the kit.
TEST(ExpectedNrtValues, SynthesisedPresets) {
    const struct {
        mxfsynth::PresetId id;
        bool cbg;
        const char* codec;
        const char* fps;
        std::uint32_t lines;
        const char* aspect;
        const char* audio;
    } cases[] = {
        {mxfsynth::PresetId::D10_50_625i25, true, "DLQ50", "50i", 608, "4:3", "LPCM24"},
        {mxfsynth::PresetId::Mpeg2HD_1080i25, false, "MPEG2HD50CBR_1920_1080_422P@HL", "50i", 1080, "16:9", "LPCM24"},
        {mxfsynth::PresetId::Mpeg2HD420_1080i25, false, "MPEG2HD35_1920_1080_MP@HL", "50i", 1080, "16:9", "LPCM24"},
        {mxfsynth::PresetId::AvcIntra100_1080i25, true, "AVC100CBG_1920_1080_H422IP@L41", "50i", 1080, "16:9", "LPCM24"},
        {mxfsynth::PresetId::AvcIntra50_1080i25, true, "AVC50CBG_1440_1080_H10IP@L41", "50i", 1080, "16:9", "LPCM24"},
        {mxfsynth::PresetId::AvcLongGop4K_2160p50, false, "AVC200_3840_2160_H422P@L51", "50p", 2160, "16:9", "LPCM24"},
        {mxfsynth::PresetId::Proxy, true, "LM-SubStream", "25p", 0, "", ""},
        {mxfsynth::PresetId::AvcIntra4K_2160p50, true, "AVCCBG_3840_2160_H422IP@L51", "50p", 2160, "16:9", "LPCM24"},
        {mxfsynth::PresetId::Raw, false, "K23RAWSQ_4096_2160", "25p", 0, "", ""},
        // The DV descriptor carries no bit rate, and 440 Mbit/s at 25 frames is no studio-profile
        // quality: the names cannot be derived, which the validator reports as such.
        {mxfsynth::PresetId::Dv_625i25, false, "assertion failure: valid DV bitRate", "50i", 576, "4:3", "LPCM24"},
        {mxfsynth::PresetId::Mpeg4StudioProfile, false,
         "assertion failure: supported MPEG-4 QrLm bitRate/editRate", "25p", 1080, "16:9", "LPCM24"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(mxfsynth::presetName(c.id));
        const mxfsynth::Bytes bytes = mxfsynth::build(mxfsynth::makePreset(c.id)).bytes;
        const auto m = masterMetadataOf(bytes);
        ASSERT_TRUE(m);
        // Wrapped in outcome because some rows expect a failure. The fpsText call below is bare,
        // so a throw there fails the test.
        EXPECT_EQ(outcome([&] { return videoCodecName(*m, c.cbg, false, false); }), c.codec);
        EXPECT_EQ(fpsText(m->getEditRate(), m->isProgressive()), c.fps);
        // A line count of 0 marks the rows, sub-stream and raw, for which only codec name and
        // frame rate are checked.
        if (c.lines == 0) continue;
        // The cast keeps the audio and picture bytes; pixelAspectRatio below takes the full 32-bit
        // format.
        EXPECT_EQ(verticalLineCount(static_cast<std::uint16_t>(m->getEssenceFormat()),
                                    m->getDisplaySize().second, m->isProgressive()), c.lines);
        EXPECT_EQ(outcome([&] {
                      return aspectRatioText(m->getAspectRatio(),
                                             pixelAspectRatio(m->getEssenceFormat(), m->getAspectRatio(),
                                                              m->getDisplaySize(), m->isProgressive()));
                  }), c.aspect);
        EXPECT_EQ(outcome([&] {
                      return audioCodecName(static_cast<std::uint16_t>(m->getEssenceFormat()),
                                            m->getQuantizationBits(), m->getFixedChannelStatusData(0));
                  }), c.audio);
    }
}

}  // namespace
}  // namespace lumbra
