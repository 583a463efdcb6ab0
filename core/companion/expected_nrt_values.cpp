/*
 * Derives from a clip's master metadata the codec names, frame rates, line counts, aspect ratios
 * and bit rates its NRT should state, and reports bit rates that differ. videoCodecName picks a
 * name builder by the low byte of the essence format, while audioCodecName goes by the high byte.
 * essenceKindOfVideoCodec leads back from a name to a format value, so a new name family needs an
 * entry in both directions. Formats and profiles that are not supported raise an assertion
 * failure.
 */
#include "core/companion/expected_nrt_values.h"

#include <cmath>
#include <cstdio>
#include "core/essence/avc/avc_intra.h"
#include "core/util/assertion.h"
#include "core/util/text_affixes.h"

namespace lumbra {
namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

using util::startsWith;

std::string str(std::uint64_t number) { return std::to_string(number); }

// The edit rate taken up to the next whole number.
std::uint32_t ceilRate(const MXFRational& rate) {
    // Adding denominator - 1 before the division rounds up: 30000/1001 becomes 31000/1001, which
    // is 30, and 25/1 stays 25. The check keeps zero and negative rates out of the division, here
    // and in bytesPerFrame.
    util::assert_true(rate.denominator > 0 && rate.numerator > 0, "valid edit rate");
    return static_cast<std::uint32_t>((static_cast<std::int64_t>(rate.numerator) + rate.denominator - 1) /
                                      rate.denominator);
}

// Divides by the rounded rate, so 30 and 30000/1001 frames a second share one result. The callers
// compare it for equality: 450000000 / 30 / 8 = 1875000.
std::uint32_t bytesPerFrame(const TRUVMasterMetadata& m) {
    util::assert_true(m.getBitRate() != 0, "valid bit rate");
    return m.getBitRate() / ceilRate(m.getEditRate()) / 8;
}

// An interlaced display size holds the lines of one field, so 540 becomes 1080.
std::uint32_t fullHeight(const TRUVMasterMetadata& m) {
    return m.getDisplaySize().second * (m.isProgressive() ? 1 : 2);
}

const MXFRational r(std::int32_t n, std::int32_t d) { return MXFRational{n, d}; }

// A row matches only if lines, rate and bit rate are all equal, such as 1080, 30 and 111000000.
// The caller passes the rounded rate and the lines of the full frame. 0 means no class, and
// avcName then leaves it out of the name.
std::uint32_t mp4IntraClass(std::uint32_t rate, std::uint32_t lines, std::uint32_t bitRate) {
    static const struct {
        std::uint32_t lines, rate, bitRate;
    } rows[] = {{720, 24, 44000000},   {720, 25, 46000000},   {720, 30, 55000000},
                {720, 50, 92000000},   {720, 60, 96000000},   {1080, 24, 89000000},
                {1080, 25, 93000000},  {1080, 30, 111000000}, {1080, 50, 185000000},
                {1080, 60, 222000000}};
    for (const auto& row : rows)
        if (row.lines == lines && row.rate == rate && row.bitRate == bitRate) return 100;
    return 0;
}

// Builds a name such as AVC100CBG_1920_1080_H422IP@L41: profileAndLevel 0x7A29 splits into profile
// 122 and level 41, and bit 0x10 of the constraint marks intra. A class without a match stays
// empty and does not fail, whereas an unknown profile does.
std::string avcName(const TRUVMasterMetadata& m, bool cbg, bool proxy, bool mp4) {
    const std::uint16_t p = m.getProfileAndLevel();
    const std::uint32_t profile = p >> 8, level = p & 0xFF;
    const bool intra = (m.getProfileConstraint() & 0x10) != 0;
    const Size size = m.getDisplaySize();
    const bool progressive = m.isProgressive();
    const std::uint32_t w = size.first, h = size.second;
    const bool hd = ((w == 1920 || w == 1440) && h == (progressive ? 1080u : 540u)) ||
                    (h == 720 && (w == 1280 || w == 960));
    const std::uint32_t bitRate = m.getBitRate();
    std::string cls;
    if (intra) {
        if (hd) {
            // The two sources want different heights: mp4IntraClass takes the full frame,
            // avcIntraClass the stored height together with the scanning flag.
            const std::uint32_t c = mp4 ? mp4IntraClass(ceilRate(m.getEditRate()), fullHeight(m), bitRate)
                                        : velk::veridane::avcIntraClass(m.getEditRate(), bitRate, {w, h}, progressive);
            if (profile == 110 && c == 50) cls = "50";
            if (profile == 122 && c == 100) cls = "100";
            if (profile == 122 && c == 200) cls = "200";
        } else if (h == 2160 && bytesPerFrame(m) == 1999872) {
            cls = "480";
        }
    } else if (profile == 122) {
        // Both tables must have the same number of rows: the conditional in the loop yields an
        // array only if the two types are identical.
        const struct {
            std::uint32_t rate;
            const char* text;
        } hdRates[] = {{24999936, "25"}, {34996224, "35"}, {49999872, "50"}},
          otherRates[] = {{99999744, "100"}, {139984896, "140"}, {199999488, "200"}};
        for (const auto& row : hd ? hdRates : otherRates)
            if (row.rate == bitRate) cls = row.text;
    }
    const char* letters = profile == 77    ? "M"
                          : profile == 100 ? "H"
                          : profile == 110 ? "H10"
                          : profile == 122 ? "H422"
                                           : nullptr;
    util::assert_true(letters != nullptr, "valid AVC profile");
    // Level 41 is written as 41, but 40 is shortened to 4.
    return "AVC" + cls + (cbg ? "CBG" : "") + (proxy ? "_Proxy" : "") + "_" + str(w) + "_" +
           str(fullHeight(m)) + "_" + letters + (intra ? "I" : "") + "P@L" +
           str(level % 10 != 0 ? level : level / 10);
}

std::string studioProfileName(const TRUVMasterMetadata& m) {
    const std::uint32_t lines = fullHeight(m);
    const std::uint32_t bytes = bytesPerFrame(m);
    std::string quality;
    // The byte count alone does not name the quality: 937500 is Lite at 1080 lines but SQ at 720,
    // so the lines are tested first.
    if (lines == 1080) {
        quality = bytes == 937500 ? "Lite" : bytes == 1875000 ? "SQ" : bytes == 3750000 ? "HQ" : "";
    } else if (lines == 720) {
        quality = bytes == 468750 ? "Lite" : bytes == 937500 ? "SQ" : "";
    } else {
        throw util::assertion_failure("supported MPEG-4 QrLm displaySize");
    }
    util::assert_true(!quality.empty(), "supported MPEG-4 QrLm bitRate/editRate");
    const Size sub = m.getSubsampling();
    const std::uint32_t depth = m.getComponentDepth();
    // The depth is added only where it departs from the silent value, 10 for RGB and 12 for XYZ:
    // RGB with 12 bits gives 444RGB12, with 10 bits plain 444RGB.
    std::string chroma;
    if (sub == Size{2, 1} && !m.isRGBPictureEssence())
        chroma = "422";
    else if (sub == Size{1, 1} && m.isRGBPictureEssence())
        chroma = "444RGB" + (depth != 10 ? str(depth) : "");
    else if (sub == Size{1, 1} && m.isXYZPictureEssence())
        chroma = "444XYZ" + (depth != 12 ? str(depth) : "");
    else
        throw util::assertion_failure("valid subsampling/chroma");
    return "MPEG4QrLm_" + quality + "_" + str(m.getDisplaySize().first) + "_" + str(lines) + "_" + chroma;
}

std::string mpeg2Name(const TRUVMasterMetadata& m) {
    static const struct {
        std::uint32_t rate;
        const char* text;
    } rates[] = {{8750000, "8.75"},     {12500000, "12.5CBR"}, {17500000, "17.5"},
                 {18300000, "18.3CBR"}, {25000000, "25CBR"},   {35000000, "35"},
                 {50000000, "50CBR"}};
    std::string rate;
    for (const auto& row : rates)
        if (row.rate == m.getBitRate()) rate = row.text;
    util::assert_true(!rate.empty(), "supported MPEG HD bitRate");
    const std::uint8_t pl = static_cast<std::uint8_t>(m.getProfileAndLevel() & 0xFF);
    const char* profile = pl == 0x44 ? "MP@HL" : pl == 0x46 ? "MP@H-14" : pl == 0x82 ? "422P@HL" : nullptr;
    util::assert_true(profile != nullptr, "supported profileAndLevel");
    return "MPEG2HD" + rate + "_" + str(m.getDisplaySize().first) + "_" + str(fullHeight(m)) + "_" + profile;
}

std::string rawName(const TRUVMasterMetadata& m) {
    const std::uint16_t p = m.getProfileAndLevel();
    // Bits 8 to 11 choose the camera, bits 4 to 7 the quality, and a low digit of 2 adds HFR:
    // 0x412 gives K21RAWHFRHQ. The height goes into the name as stored, without doubling.
    const std::uint32_t camera = p & 0xF00, quality = p & 0xF0;
    const char* cameraText = camera == 0x000 || camera == 0x300 ? "K23RAW" : camera == 0x400 ? "K21RAW" : nullptr;
    const char* qualityText = quality == 0x00 || quality == 0x20 ? "SQ"
                              : quality == 0x10                  ? "HQ"
                              : quality == 0x30                  ? "Lite"
                              : quality == 0x40                  ? "NC"
                                                                 : nullptr;
    util::assert_true(cameraText && qualityText, "valid VelkRawProfileAndLevel");
    return std::string(cameraText) + ((p & 0xF) == 2 ? "HFR" : "") + qualityText + "_" +
           str(m.getDisplaySize().first) + "_" + str(m.getDisplaySize().second);
}

std::string vralName(const TRUVMasterMetadata& m) {
    const std::uint16_t p = m.getProfileAndLevel();
    // The lowest digit chooses the family and the high byte the model, so 0x601 gives K21_V-RAL_LT
    // and 0x604 gives WTJ5200_LT_MM. Model 0x700 is accepted in the first family only.
    const std::uint32_t model = p & 0xFF00;
    std::string camera;
    if ((p & 0xF) == 1) {
        camera = model == 0x500 ? "K21_V-RAL_ST" : model == 0x600 ? "K21_V-RAL_LT" : model == 0x700 ? "K21_V-RAL_XT" : "";
        util::assert_true(!camera.empty(), "valid V-RALProfileAndLevel");
    } else if ((p & 0xF) == 4) {
        camera = model == 0x500 ? "WTJ5200_ST_MM" : model == 0x600 ? "WTJ5200_LT_MM" : "";
        util::assert_true(!camera.empty(), "valid 5200ProfileAndLevel");
    } else {
        throw util::assertion_failure("valid V-RALProfileAndLevel");
    }
    const Size size = m.getDisplaySize();
    const MXFRational aspect = m.getAspectRatio();
    // 4096 by 3024 reduces to 256:189, so an aspect ratio of 512:189 is twice as wide as the
    // stored raster and the name gets _2x. The same holds for 3432 lines with 1024:429.
    if (size == Size{4096, 3024}) return camera + (ratiosEqual(aspect, r(512, 189)) ? "_4K_4:3_2x" : "_4K_4:3");
    if (size == Size{4096, 3432}) return camera + (ratiosEqual(aspect, r(1024, 429)) ? "_4K_6:5_2x" : "_4K_6:5");
    if (size == Size{5674, 3192}) return camera + "_6K_16:9";
    if (size == Size{6048, 2534}) return camera + "_6K_2.39:1";
    if (size == Size{6048, 4032}) return camera + "_6K_3:2";
    if (size == Size{6054, 3192}) return camera + "_6K_17:9";
    if (size == Size{6054, 3272}) return camera + "_6K_1.85:1";
    return camera + "_" + str(size.first) + "_" + str(size.second);
}

// Several ids share a name, such as 1235 and 1241, so an id cannot be recovered from the name.
std::string vc3Name(std::uint16_t id) {
    switch (id) {
    case 1235: case 1241: return "VC3_HIGH_1920_1080_10";
    case 1237: case 1242: return "VC3_MEDIUM_1920_1080_8";
    case 1238: case 1243: return "VC3_HIGH_1920_1080_8";
    case 1244: return "VC3_MEDIUM_1440_1080_8";
    case 1250: return "VC3_MEDIUM_1280_720_10";
    case 1251: return "VC3_HIGH_1280_720_8";
    case 1252: return "VC3_MEDIUM_1280_720_8";
    case 1253: return "VC3_LOW_1920_1080_8";
    case 1256: return "VC3_HIGH_1920_1080_RGB10";
    case 1258: return "VC3_LOW_960_720_8";
    case 1259: case 1260: return "VC3_LOW_1440_1080_8";
    default: throw util::assertion_failure("valid VC3 codec string");
    }
}

std::string proResName(const TRUVMasterMetadata& m) {
    static const char* const profiles[] = {"422_Proxy", "422_LT", "422", "422_HQ", "4444", "4444_XQ"};
    const std::uint16_t p = m.getProfileAndLevel();
    // The bounds guard the table index: value 4 picks entry 3, which is 422_HQ.
    util::assert_true(p >= 1 && p <= 6, "recognised profile and level");
    return std::string("ProRes") + profiles[p - 1] + "_" + str(m.getDisplaySize().first) + "_" +
           str(fullHeight(m));
}

// The expected rate in the largest unit it reaches, as the NRT would write it.
std::string expressed(double bitsPerSecond, const std::uint32_t* units, int form) {
    BitRate rate;
    for (const std::uint32_t* unit = units; *unit; ++unit) {
        // units runs from large to small and ends in 0. The test of unit[1] lets the last real
        // unit take any smaller rate, so a unit is set as long as the table has one. 50000000
        // becomes 50 in units of 1000000.
        if (bitsPerSecond >= *unit || unit[1] == 0) {
            rate.unit = *unit;
            break;
        }
    }
    rate.value = static_cast<float>(bitsPerSecond / rate.unit);
    return formatBitRate(rate, form);
}

void reportInconsistent(truv::ErrorHandler* handler, const std::string& item,
                        const std::string& clipName, const std::string& nrtText,
                        const std::string& expected) {
    handler->warning(E_XMLVALIDATOR_NRT_INCONSISTENT,
                     item + " inconsistent with " + clipName + ". NRT: '" + nrtText + "'. " +
                         clipName + ": '" + expected + "'");
}

// These are the kinds audioCodecName calls LPCM; a kind added there is needed here too before its
// bit rate is checked.
bool isLinearPcm(std::uint32_t essenceFormat) {
    const std::uint32_t kind = (essenceFormat >> 8) & 0xFF;
    return kind == 0x01 || kind == 0x02 || kind == 0x04;
}

}  // namespace

// A zero denominator marks a ratio that is not given, and two such ratios are equal whatever their
// numerators. Otherwise cross products are compared, so 4:3 equals 8:6 without reducing; 64 bits
// hold the product of two 32-bit values.
bool ratiosEqual(const MXFRational& a, const MXFRational& b) {
    if (a.denominator == 0 || b.denominator == 0) return a.denominator == 0 && b.denominator == 0;
    return static_cast<std::int64_t>(a.numerator) * b.denominator ==
           static_cast<std::int64_t>(b.numerator) * a.denominator;
}

std::string videoCodecName(const TRUVMasterMetadata& m, bool constantEditUnitSize, bool proxy,
                           bool mp4) {
    switch (m.getEssenceFormat() & 0xFF) {
    case 1:
        switch (m.getBitRate()) {
        case 30000000: return "DLQ30";
        case 40000000: return "DLQ40";
        case 50000000: return "DLQ50";
        default: throw util::assertion_failure("valid D-10 bitRate");
        }
    case 2:
        util::assert_true(m.getBitRate() == 25000000, "valid DV bitRate");
        if (m.getSubsampling() == Size{4, 1}) return "DV25DATA_411";
        if (m.getSubsampling() == Size{2, 2}) return "DV25DATA_420";
        throw util::assertion_failure("valid DV subsampling");
    case 3: return m.isMPEG4StudioProfile() ? studioProfileName(m) : mpeg2Name(m);
    case 4: return "LM-SubStream";
    case 5: return rawName(m);
    case 6: return avcName(m, constantEditUnitSize, proxy, mp4);
    case 7: return vc3Name(m.getProfileAndLevel());
    case 8: return proResName(m);
    case 9: return "SD_10";
    case 10: return vralName(m);
    default: throw util::assertion_failure("valid essence format");
    }
}

std::string audioCodecName(std::uint16_t essenceFormat, std::uint32_t quantizationBits,
                           const std::array<std::uint8_t, 24>& channelStatus) {
    switch (essenceFormat >> 8) {
    case 0x01: case 0x02: case 0x04: {
        util::assert_true(quantizationBits == 16 || quantizationBits == 24, "valid audioCodec");
        const std::string name = quantizationBits == 16 ? "LPCM16" : "LPCM24";
        // Bit 1 of the first channel status byte marks samples that are not linear PCM audio; 16
        // bits then give NonLPCM16.
        return (channelStatus[0] & 2) != 0 ? "Non" + name : name;
    }
    case 0x03: return "A-Law";
    case 0x05: return "AAC-LC";
    default: throw util::assertion_failure("valid audioCodec");
    }
}

std::string fpsText(const MXFRational& editRate, bool progressive) {
    util::assert_true(editRate.denominator != 0, "valid edit rate");
    double x = static_cast<double>(editRate.numerator) / editRate.denominator;
    // Doubling comes before the choice of digits, so interlaced text states fields: 30000/1001
    // gives 29.97p or 59.94i. The precision of %g counts significant digits, so 100 and above need
    // five for two decimals, and trailing zeros drop out, as in 25p.
    if (!progressive) x *= 2;
    const int digits = x < 1 ? 2 : x < 10 ? 3 : x < 100 ? 4 : 5;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, x);
    return std::string(buffer) + (progressive ? "p" : "i");
}

std::uint32_t verticalLineCount(std::uint16_t essenceFormat, std::uint32_t displayHeight,
                                bool progressive) {
    std::uint32_t lines = displayHeight;
    // For this format the count exceeds the display height: 288 becomes 304, or 608 when
    // interlaced. Any other height is taken as the 256-line case.
    if (essenceFormat == 0x0101) lines = displayHeight == 288 ? 304 : 256;
    return progressive ? lines : lines * 2;
}

MXFRational pixelAspectRatio(std::uint32_t essenceFormat, const MXFRational& aspect,
                             const Size& size, bool progressive) {
    if (aspect.denominator == 0) return r(0, 0);
    const std::uint32_t format = essenceFormat & 0xFF;
    util::assert_true(format >= 1 && format <= 10, "valid essence format");
    const std::uint32_t w = size.first, h = size.second;
    const bool sdTen = (format == 1 || format == 9) && w == 720;
    const bool dvOrSub = (format == 2 && w == 720) || (format == 4 && w == 352);
    const bool fourThree = ratiosEqual(aspect, r(4, 3));
    if ((sdTen || dvOrSub) && h == 288) return fourThree ? r(10, 11) : r(40, 33);
    if ((sdTen && h == 243) || (dvOrSub && h == 240)) return fourThree ? r(59, 54) : r(118, 81);
    // Looks for the pixel ratio that equals aspect times lines over width, in whole numbers to
    // avoid rounding. For 16:9 at 1440 by 1080 the sides are 16 * 1080 * 3 and 9 * 1440 * 4, both
    // 51840, so 4/3 is returned.
    const std::int64_t lines = static_cast<std::int64_t>(h) * (progressive ? 1 : 2);
    for (const MXFRational& c : {r(1, 1), r(4, 3), r(1, 2), r(4, 6), r(2, 1), r(5, 4), r(13, 10),
                                 r(3, 2), r(9, 5)}) {
        if (static_cast<std::int64_t>(aspect.numerator) * lines * c.denominator ==
            static_cast<std::int64_t>(aspect.denominator) * w * c.numerator)
            return c;
    }
    throw util::assertion_failure("recognized aspectRatio and displaySize");
}

std::string aspectRatioText(const MXFRational& a, const MXFRational& p) {
    if (a.denominator == 0) return "";
    const auto is = [&](std::int32_t n, std::int32_t d) { return ratiosEqual(a, r(n, d)); };
    const auto pixel = [&](std::int32_t n, std::int32_t d) { return ratiosEqual(p, r(n, d)); };
    // These pixel ratios share one table from raster ratios to customary names, such as 3027:1636
    // to 1.85:1, and a ratio without a name is printed as it is. The pairs further down need both
    // values to match, and an unknown pair gives an empty text.
    if (pixel(1, 1) || pixel(4, 3) || pixel(1, 2) || pixel(4, 6) || pixel(10, 11) ||
        pixel(59, 54) || pixel(40, 33) || pixel(118, 81)) {
        if (is(3027, 1636)) return "1.85:1";
        if (is(2837, 1596)) return "16:9";
        if (is(1009, 532)) return "256:135";
        if (is(432, 181)) return "2.39:1";
        if (is(256, 189)) return "4:3";
        if (is(512, 429)) return "6:5";
        if (is(3, 2)) return "3:2";
        return ratioText(a);
    }
    // This is the 4096 by 3024 raster at 512:189, for which pixelAspectRatio finds 2:1.
    if (pixel(2, 1) && is(512, 189)) return "2.7:1";
    if (pixel(2, 1) && is(1024, 429)) return "2.39:1";
    if (pixel(9, 5) && is(27, 10)) return "2.7:1";
    if (pixel(3, 2) && (is(2837, 1064) || is(8, 3))) return "2.7:1";
    if (pixel(13, 10) && (is(36881, 15960) || is(104, 45))) return "2.39:1";
    if (pixel(13, 10) && is(1664, 945)) return "16:9";
    if (pixel(5, 4) && (is(64, 27) || is(5045, 2128))) return "2.39:1";
    if (pixel(5, 4) && is(15, 8)) return "1.85:1";
    return "";
}

std::string ratioText(const MXFRational& ratio) {
    return std::to_string(ratio.numerator) + ":" + std::to_string(ratio.denominator);
}

std::uint32_t essenceKindOfVideoCodec(const std::string& c) {
    // The low byte is the number videoCodecName switches on: 257 is 0x101 and leads back to 1, 522
    // is 0x20A and leads back to 10. The name builders must keep the prefixes tested here.
    if (startsWith(c, "DLQ")) return 257;
    if (startsWith(c, "DV25DATA")) return 514;
    if (startsWith(c, "MPEG2HD") || startsWith(c, "MPEG4QrLm")) return 515;
    if (c == "LM-SubStream") return 772;
    if (startsWith(c, "K23RAW") || startsWith(c, "K21RAW")) return 517;
    if (startsWith(c, "K21_V-RAL") || startsWith(c, "WTJ5200")) return 522;
    if (startsWith(c, "AVC")) return 518;
    if (startsWith(c, "VC3")) return 519;
    if (startsWith(c, "ProRes")) return 8;
    if (c == "SD_10") return 9;
    throw util::assertion_failure("valid videoCodec");
}

bool codecImpliesCbg(const std::string& videoCodec) {
    const std::uint32_t kind = essenceKindOfVideoCodec(videoCodec);
    // 515 covers both MPEG families, so the name has to decide again. An AVC name carries the
    // answer in the CBG that avcName writes.
    if (kind == 515) return startsWith(videoCodec, "MPEG4QrLm");
    if (kind == 518) return videoCodec.find("CBG") != std::string::npos;
    return true;
}

void checkVideoBitRate(truv::ErrorHandler* handler, const std::string& avgRate,
                       const TRUVMasterMetadata& m, const std::string& item,
                       const std::string& clipName) {
    const BitRate rate = parseBitRate(avgRate, videoBitRateForm);
    const double expected = m.getBitRate();
    // The tolerance is a hundredth of the written unit: 50 in units of 1000000 allows 10000 bits a
    // second, so an actual 49999872 passes. The text is parsed even if handler is null.
    if (!handler || std::fabs(expected - double(rate.value) * rate.unit) <= rate.unit / 100.0) return;
    static const std::uint32_t units[] = {1000000000, 1000000, 1000, 0};
    reportInconsistent(handler, item, clipName, avgRate, expressed(expected, units, videoBitRateForm));
}

void checkAudioBitRate(truv::ErrorHandler* handler, const std::string& avgRate,
                       const TRUVMasterMetadata& m, std::uint32_t track, const std::string& item,
                       const std::string& clipName, bool subStream) {
    const BitRate rate =
        parseBitRate(avgRate, subStream ? subStreamAudioBitRateForm : audioPortBitRateForm);
    if (!isLinearPcm(m.getEssenceFormat()) || rate.channels == 10) return;
    const MXFRational sampling = m.getAudioSamplingRate(track);
    util::assert_true(sampling.denominator != 0, "valid audio sampling rate");
    // Integer division rounds the sample up to whole bytes, 20 bits to 3. The rate is that of one
    // channel: 48000 samples of 2 bytes give 768000 bits a second.
    const double bytes = (m.getQuantizationBits() + 7) / 8;
    const double expected = double(sampling.numerator) / sampling.denominator * bytes * 8;
    if (!handler || std::fabs(expected - double(rate.value) * rate.unit) <= rate.unit / 100.0) return;
    static const std::uint32_t units[] = {1000000, 1000, 1, 0};
    reportInconsistent(handler, item, clipName, avgRate, expressed(expected, units, audioPortBitRateForm));
}

std::string basicUmidText(const Umid& umid) {
    util::assert_true(umid.kind == 0 && umid.bytes.size() == 32, "basic UMID");
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : umid.bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

std::shared_ptr<MediaProfile::Material> findMaterialByUmid(const MediaProfile& profile,
                                                           const Umid& umid) {
    // The first match wins, and a material without a UMID is passed over. The result is a separate
    // Material copied from the list, so it does not depend on the list staying in place.
    for (const auto& material : profile.Contents)
        if (material.value.umid && *material.value.umid == umid)
            return std::make_shared<MediaProfile::Material>(material.value);
    return nullptr;
}

}  // namespace lumbra
