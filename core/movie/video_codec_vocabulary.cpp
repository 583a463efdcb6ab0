/*
 * Turns codec names, frame rates and other short strings into numbers and metadata fields, and
 * packs timecode digits. interpretVideoCodec finds the essence kind, then hands the name to the
 * reader for that family, which writes straight into the caller's metadata. The AVC and VC-3
 * readers use the progressive flag, and the AVC one the edit rate too, so these must be set
 * beforehand. Names that can't be placed mostly end in an assertion failure, by which time some
 * fields may already be changed. The string parsers take plain decimal digits, so signs and blanks
 * are refused.
 */
#include "core/movie/video_codec_vocabulary.h"

#include <cmath>
#include <limits>
#include "core/companion/expected_nrt_values.h"
#include "core/essence/avc/avc_intra.h"
#include "core/util/assertion.h"
#include "core/util/text_affixes.h"

namespace lumbra {

namespace {

using util::endsWith;
using util::startsWith;

// Empty text counts as no number, which keeps it away from std::stoll in decimalPart.
bool isDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Matches by prefix, so profile and size may follow the rate. No entry is a prefix of another, so
// their order is free.
std::uint32_t mpeg2HdBitRate(const std::string& name) {
    static const std::pair<const char*, std::uint32_t> rates[] = {
        {"MPEG2HD8.75", 8750000}, {"MPEG2HD12.5", 12500000}, {"MPEG2HD17.5", 17500000},
        {"MPEG2HD18.3", 18300000}, {"MPEG2HD25", 25000000},   {"MPEG2HD35", 35000000},
        {"MPEG2HD50", 50000000}};
    for (const auto& rate : rates)
        if (startsWith(name, rate.first)) return rate.second;
    throw util::assertion_failure("supported MPEG HD bitRate");
}

std::uint32_t studioProfileBitRate(const std::string& name) {
    if (startsWith(name, "MPEG4QrLm_HQ")) return 900000000;
    if (startsWith(name, "MPEG4QrLm_SQ")) return 450000000;
    if (startsWith(name, "MPEG4QrLm_Lite")) return 225000000;
    throw util::assertion_failure("supported MPEG-4 QrLm quality");
}

// Matches by suffix. "422P@HL" can't be taken for "MP@HL", because the letter before its P is not
// M.
std::uint16_t readMpeg2ProfileAndLevel(const std::string& name) {
    if (endsWith(name, "MP@HL")) return 0x44;
    if (endsWith(name, "MP@H-14")) return 0x46;
    if (endsWith(name, "422P@HL")) return 0x82;
    throw util::assertion_failure("supported MPEG2ProfileAndLevel");
}

// Reads the end of the name: "422" gives 10 bits, while the 444 markers may be followed by a
// depth.
void readStudioChroma(const std::string& name, truv::TRUVDefaultMetadata& m) {
    const auto deepColour = [&](const std::string& marker, std::uint32_t defaultDepth) {
        const std::size_t p = name.rfind(marker);
        util::assert_true(p != std::string::npos, "valid video codec");
        // What follows the last marker must be empty or digits: "444RGB12" gives 12, "444RGB" the
        // default of 10. Other text fails in parseUInt32.
        const std::string rest = name.substr(p + marker.size());
        m.componentDepth = rest.empty() ? defaultDepth : parseUInt32(rest);
    };
    if (endsWith(name, "422")) {
        m.subsampling = {2, 1};
        m.rgb = false;
        m.xyz = false;
        m.componentDepth = 10;
    } else if (name.find("444RGB") != std::string::npos) {
        m.subsampling = {1, 1};
        m.rgb = true;
        m.xyz = false;
        deepColour("444RGB", 10);
    } else if (name.find("444XYZ") != std::string::npos) {
        m.subsampling = {1, 1};
        m.rgb = false;
        m.xyz = true;
        deepColour("444XYZ", 12);
    } else {
        throw util::assertion_failure("supported MPEG-4 QrLm subsampling/chroma");
    }
}

// Takes the name by value and strips each prefix once it is decoded. "K23RAWHFRSQ" gives 0x300,
// then 2, then 0x20, together 0x322. Text after the quality part is ignored.
std::uint16_t readRawProfileAndLevel(std::string name) {
    std::uint16_t value = 0;
    if (startsWith(name, "K23RAW"))
        value = 0x300;
    else if (startsWith(name, "K21RAW"))
        value = 0x400;
    else
        throw util::assertion_failure("valid VelkRawProfileAndLevel");
    // Both accepted prefixes are 6 characters long.
    name.erase(0, 6);
    if (startsWith(name, "HFR")) {
        value |= 2;
        name.erase(0, 3);
    } else {
        value |= 1;
    }
    if (startsWith(name, "HQ"))
        value |= 0x10;
    else if (startsWith(name, "SQ"))
        value |= 0x20;
    else if (startsWith(name, "Lite"))
        value |= 0x30;
    else if (startsWith(name, "NC"))
        value |= 0x40;
    else
        throw util::assertion_failure("valid VelkRawProfileAndLevel");
    return value;
}

// Decodes family, then the two-letter part, then the optional "MM_": "K21_V-RAL_ST_MM_" gives
// 0x60, 0x500 and 4, together 0x564. The erase counts must equal the prefix lengths, 10 and 8.
std::uint16_t readVralProfileAndLevel(std::string name) {
    std::uint16_t value = 0;
    if (startsWith(name, "K21_V-RAL_")) {
        value = 0x60;
        name.erase(0, 10);
    } else if (startsWith(name, "WTJ5200_")) {
        value = 0x50;
        name.erase(0, 8);
    } else {
        throw util::assertion_failure("valid V-RALProfileAndLevel");
    }
    if (startsWith(name, "ST_"))
        value |= 0x500;
    else if (startsWith(name, "LT_"))
        value |= 0x600;
    else if (startsWith(name, "XT_"))
        value |= 0x700;
    else
        throw util::assertion_failure("valid V-RALProfileAndLevel");
    name.erase(0, 3);
    // A missing "MM_" is no error; it selects 1.
    value |= startsWith(name, "MM_") ? 4 : 1;
    return value;
}

// Needs the full height, so a size already halved for interlaced scan does not match.
bool is4k(const std::pair<std::uint32_t, std::uint32_t>& size) {
    return (size.first == 4096 || size.first == 3840) && size.second == 2160;
}

// Expects prefix, width, height and profile with level, joined by underscores.
// "AVC100CBG_1920_1080_H422IP@L41" gives intra, profile 0x7A00 and level 41 (0x29), so
// profileAndLevel is 0x7A29. The profile is cut from the end of the name and the size from its
// front.
void readAvcVideoCodec(const std::string& name, truv::TRUVDefaultMetadata& m) {
    const std::size_t u = name.rfind('_');
    const std::size_t a = name.rfind('@');
    util::assert_true(u != std::string::npos && a != std::string::npos && a > u, "valid AVCProfileAndLevel");
    // "_P@L": the byte before "@" is the "P" of the profile; nothing between gives no profile.
    std::string profile = a >= u + 2 ? name.substr(u + 1, a - u - 2) : std::string();
    // Skips "@" and the letter after it. A name that ends too early gives an empty level, which
    // parseUInt8 refuses.
    const std::string level = a + 2 <= name.size() ? name.substr(a + 2) : std::string();
    // The "I" must come off before the comparison below, which knows just the bare profile names.
    const bool intra = endsWith(profile, "I");
    if (intra) {
        profile.pop_back();
        m.profileConstraint = 0x10;
        m.maxGOP = 1;
    }
    std::uint16_t value = 0;
    if (profile == "H10")
        value = 0x6E00;
    else if (profile == "H")
        value = 0x6400;
    else if (profile == "H422")
        value = 0x7A00;
    else if (profile == "M")
        value = 0x4D00;
    else
        throw util::assertion_failure("supported AVC profile");
    m.profileAndLevel = value;
    // Two digits are ten times the level already, so "41" stays 41 while "4" becomes 40.
    const std::uint16_t levelValue = level.size() == 2 ? parseUInt8(level)
                                                       : static_cast<std::uint16_t>(parseUInt8(level) * 10);
    m.profileAndLevel = static_cast<std::uint16_t>(m.profileAndLevel | (levelValue & 0xFF));

    std::size_t f = name.find('_');
    util::assert_true(f != std::string::npos, "valid video codec");
    ++f;
    // This prefix has an underscore of its own, so the size starts after the second one.
    if (startsWith(name, "AVC_Proxy")) {
        f = name.find('_', f);
        util::assert_true(f != std::string::npos, "valid video codec");
        ++f;
    }
    const std::size_t w = name.find('_', f);
    util::assert_true(w != std::string::npos, "valid video codec");
    const std::size_t h = name.find('_', w + 1);
    util::assert_true(h != std::string::npos, "valid video codec");
    m.displaySize = {parseUInt32(name.substr(f, w - f)), parseUInt32(name.substr(w + 1, h - w - 1))};
    // The height becomes that of one field. This comes before the rate rules below, so an
    // interlaced 3840x2160 name fails is4k.
    if (!m.progressive) m.displaySize.second >>= 1;

    if (intra) {
        std::uint8_t avcClass = 0;
        if (startsWith(name, "AVC50CBG"))
            avcClass = 50;
        else if (startsWith(name, "AVC100CBG"))
            avcClass = 100;
        else if (startsWith(name, "AVC200CBG"))
            avcClass = 200;
        // Class-based names get their rate from a calculation that needs scan, the size as set
        // above and the edit rate.
        if (avcClass != 0) {
            const std::int32_t rate = velk::veridane::expectedAvcIntraFrameSize(
                avcClass, m.progressive, {m.displaySize.first, m.displaySize.second}, m.editRate);
            m.bitRate = static_cast<std::uint32_t>(rate);
            return;
        }
        // Stays 0 for sizes without a rule, and bitRate is then 0 as well.
        std::uint64_t bytesPerFrame = 0;
        if (startsWith(name, "AVC480"))
            bytesPerFrame = is4k(m.displaySize) ? 1999872 : 0;
        else if (is4k(m.displaySize))
            bytesPerFrame = 1250304;
        else if (m.displaySize.first == 2048 && m.displaySize.second == 1080)
            bytesPerFrame = 462848;
        // A rate without a denominator has no frames per second to count.
        const std::uint32_t num = static_cast<std::uint32_t>(m.editRate.numerator);
        const std::uint32_t den = static_cast<std::uint32_t>(m.editRate.denominator);
        // Rounds up to whole frames: 30000/1001 gives 31000 / 1001 = 30. With 1250304 bytes a
        // frame that makes 300072960 bits per second.
        const std::uint64_t perSecond = den == 0 ? 0 : (num + den - 1) / den;
        m.bitRate = static_cast<std::uint32_t>(perSecond * bytesPerFrame * 8);
        return;
    }
    // The underscore in each prefix keeps "AVC50_" from matching a name like "AVC50CBG_". A name
    // outside the table, such as one starting with "AVC_Proxy", leaves bitRate unchanged.
    static const std::pair<const char*, std::uint32_t> longGop[] = {
        {"AVC25_", 24999936},  {"AVC35_", 34996224},   {"AVC50_", 49999872},
        {"AVC100_", 99999744}, {"AVC140_", 139984896}, {"AVC200_", 199999488}};
    for (const auto& entry : longGop)
        if (startsWith(name, entry.first)) {
            m.bitRate = entry.second;
            return;
        }
}

// Looks up the whole name, then lets the scan choose id and size. "VC3_HIGH_1920_1080_10" gives
// 1235 at 1920x1080 when progressive and 1241 at 1920x540 when interlaced, where the height is
// that of one field.
void readVc3VideoCodec(const std::string& name, truv::TRUVDefaultMetadata& m) {
    struct Row {
        const char* name;
        std::uint32_t horizontal;
        std::uint32_t depth;
        bool rgb;
        std::uint16_t progressiveId;  // 0: that scan is refused
        std::uint32_t progressiveWidth, progressiveHeight;
        std::uint16_t interlacedId;
        std::uint32_t interlacedWidth, interlacedHeight;
    };
    static const Row rows[] = {
        {"VC3_HIGH_1920_1080_10", 2, 10, false, 1235, 1920, 1080, 1241, 1920, 540},
        {"VC3_MEDIUM_1920_1080_8", 2, 8, false, 1237, 1920, 1080, 1242, 1920, 540},
        {"VC3_HIGH_1920_1080_8", 2, 8, false, 1238, 1920, 1080, 1243, 1920, 540},
        {"VC3_MEDIUM_1440_1080_8", 2, 8, false, 0, 0, 0, 1244, 1920, 540},
        {"VC3_MEDIUM_1280_720_10", 2, 10, false, 1250, 1280, 720, 0, 0, 0},
        {"VC3_HIGH_1280_720_8", 2, 8, false, 1251, 1280, 720, 0, 0, 0},
        {"VC3_MEDIUM_1280_720_8", 2, 8, false, 1252, 1280, 720, 0, 0, 0},
        {"VC3_LOW_1920_1080_8", 2, 8, false, 1253, 1920, 1080, 0, 0, 0},
        {"VC3_HIGH_1920_1080_RGB10", 1, 10, true, 1256, 1920, 1080, 0, 0, 0},
        {"VC3_LOW_960_720_8", 2, 8, false, 1258, 960, 720, 0, 0, 0},
        {"VC3_LOW_1440_1080_8", 2, 8, false, 1259, 1440, 1080, 1260, 1440, 540},
    };
    for (const Row& row : rows) {
        if (name != row.name) continue;
        m.subsampling = {row.horizontal, 1};
        m.rgb = row.rgb;
        m.componentDepth = row.depth;
        const std::uint16_t id = m.progressive ? row.progressiveId : row.interlacedId;
        // The name is known but not for this scan, for example a 720-line row with interlaced
        // material.
        util::assert_true(id != 0, "valid VC3 codec string");
        m.profileAndLevel = id;
        m.displaySize = m.progressive ? std::make_pair(row.progressiveWidth, row.progressiveHeight)
                                      : std::make_pair(row.interlacedWidth, row.interlacedHeight);
        return;
    }
    throw util::assertion_failure("valid VC3 codec string");
}

// Drops the last two underscore parts, width and height, and looks up what is left:
// "ProRes422_HQ_1920_1080" becomes "ProRes422_HQ". The size parts are not parsed.
void readProResVideoCodec(const std::string& name, truv::TRUVDefaultMetadata& m) {
    const std::size_t u = name.rfind('_');
    // With u at 0 there is no text before it, and u - 1 would wrap and search the whole name.
    const std::size_t v = u == std::string::npos || u == 0 ? std::string::npos : name.rfind('_', u - 1);
    util::assert_true(v != std::string::npos, "valid ProResProfileAndLevel");
    const std::string profile = name.substr(0, v);
    struct Row {
        const char* profile;
        std::uint16_t value;
        bool fullChroma;
    };
    static const Row rows[] = {{"ProRes422_Proxy", 1, false}, {"ProRes422_LT", 2, false}, {"ProRes422", 3, false},
                               {"ProRes422_HQ", 4, false},    {"ProRes4444", 5, true},    {"ProRes4444_XQ", 6, true}};
    for (const Row& row : rows) {
        // An exact comparison, so "ProRes422" can't catch "ProRes422_HQ" whatever the row order.
        if (profile != row.profile) continue;
        m.profileAndLevel = row.value;
        if (row.fullChroma) {
            m.subsampling = {1, 1};
            m.rgb = true;
        } else {
            m.subsampling = {2, 1};
        }
        m.componentDepth = 10;
        return;
    }
    throw util::assertion_failure("supported ProResProfileAndLevel");
}

// A run of decimal digits that fits in 32 signed bits.
std::int64_t decimalPart(const std::string& text) {
    // Ten digits fit easily in 64 bits, so std::stoll can't throw for range; the next check then
    // refuses values such as 2147483648.
    util::assert_true(isDigits(text) && text.size() <= 10, "valid captureFps");
    const std::int64_t value = std::stoll(text);
    util::assert_true(value <= std::numeric_limits<std::int32_t>::max(), "valid captureFps");
    return value;
}

}  // namespace

// Needs a non-null metadata pointer. Dispatches on the low byte of the essence kind, which is
// stored first and so stays set even if the name is refused later.
void interpretVideoCodec(const std::string& videoCodec, std::shared_ptr<truv::TRUVDefaultMetadata> metadata) {
    truv::TRUVDefaultMetadata& m = *metadata;
    m.essenceFormat = essenceKindOfVideoCodec(videoCodec);
    switch (m.essenceFormat & 0xFF) {
    case 3:
        // This kind covers two name families, and the prefix tells them apart.
        m.mpeg4StudioProfile = startsWith(videoCodec, "MPEG4QrLm");
        if (!m.mpeg4StudioProfile) {
            m.profileAndLevel = readMpeg2ProfileAndLevel(videoCodec);
        } else {
            readStudioChroma(videoCodec, m);
            m.constantBFrames = m.lowDelay = m.closedGOP = m.identicalGOP = true;
            // One picture per group and no B pictures, in keeping with the flags set above.
            m.maxGOP = 1;
            m.bPictureCount = 0;
        }
        m.bitRate = videoCodecBitRate(videoCodec);
        break;
    case 5:
        m.profileAndLevel = readRawProfileAndLevel(videoCodec);
        // videoCodecBitRate gives 0 for these names, which overwrites an earlier bit rate.
        m.bitRate = videoCodecBitRate(videoCodec);
        break;
    case 10:
        // No bit rate is derived for this kind; the field keeps its value.
        m.profileAndLevel = readVralProfileAndLevel(videoCodec);
        break;
    case 6:
        readAvcVideoCodec(videoCodec, m);
        break;
    case 7:
        readVc3VideoCodec(videoCodec, m);
        break;
    case 8:
        readProResVideoCodec(videoCodec, m);
        break;
    case 9:
        break;
    default:
        m.bitRate = videoCodecBitRate(videoCodec);
        break;
    }
}

// Compares fixed names whole and families by prefix. AVC, VC-3 and ProRes names are not handled
// here and end in the assertion failure, so callers must sort those out first.
std::uint32_t videoCodecBitRate(const std::string& name) {
    if (name == "DLQ30") return 30000000;
    if (name == "DLQ40") return 40000000;
    if (name == "DLQ50") return 50000000;
    if (startsWith(name, "DV25DATA")) return 25000000;
    if (startsWith(name, "MPEG2HD")) return mpeg2HdBitRate(name);
    if (startsWith(name, "MPEG4QrLm")) return studioProfileBitRate(name);
    if (name == "LM-SubStream") return 1536000;
    if (startsWith(name, "K23RAW") || startsWith(name, "K21RAW")) return 0;
    throw util::assertion_failure("valid videoCodec");
}

// The last letter decides, so "variable" would throw; parseFrameRate deals with that word before
// calling.
bool isProgressiveFormatFps(const std::string& formatFps) {
    if (endsWith(formatFps, "i")) return false;
    if (endsWith(formatFps, "p")) return true;
    throw util::assertion_failure("valid formatFps");
}

// Gives frames per second as a fraction. Interlaced rates count fields, so their denominator
// starts at 2: "50i" gives {25, 1} and "59.94i" gives {30000, 1001}. "variable" gives {0, 0}, so
// callers must check before dividing.
std::pair<std::int32_t, std::int32_t> parseFrameRate(const std::string& formatFps) {
    if (formatFps == "variable") return {0, 0};
    const bool progressive = isProgressiveFormatFps(formatFps);
    const std::int64_t s = progressive ? 1 : 2;
    const std::string body = formatFps.substr(0, formatFps.size() - 1);
    const std::size_t dot = body.find('.');
    std::int64_t numerator = 0;
    std::int64_t denominator = s;
    if (dot == std::string::npos) {
        numerator = decimalPart(body);
    } else {
        const std::size_t k = body.size() - dot - 1;
        // Only powers that keep the rate inside 32 signed bits describe a rate at all.
        util::assert_true(k <= 9, "valid power of 10");
        // Nine places at most keep the product below inside 64 bits: a whole part under 2^31 times
        // 10^9 is about 2.1e18.
        std::int64_t power = 1;
        for (std::size_t i = 0; i < k; ++i) power *= 10;
        const std::string fraction = body.substr(dot + 1);
        // Puts the digits together without the point: "59.94" becomes 59 * 100 + 94 = 5994. A
        // point with nothing after it adds 0.
        numerator = decimalPart(body.substr(0, dot)) * power + (fraction.empty() ? 0 : decimalPart(fraction));
        denominator = s * power;
        util::assert_true(numerator <= std::numeric_limits<std::int32_t>::max() &&
                              denominator <= std::numeric_limits<std::int32_t>::max(),
                          "valid power of 10");
    }
    if (numerator % denominator == 0)
        return {static_cast<std::int32_t>(numerator / denominator), 1};
    // Dividing out s gives the rate as written, fields for interlaced, so "59.94i" is tested as
    // 59.94.
    const float f = static_cast<float>(numerator) / static_cast<float>(denominator / s);
    const float up = std::ceil(f);
    // Finds rates that are a rounded whole / 1.001: for 23.98, 24 / 1.001 is 23.976, within 0.005,
    // so the result is {24000, 1001}. A match is possible only below about 1005, so the product in
    // the return can't overflow.
    if (f > 10 && std::fabs(up / 1.001f - f) < 0.005f) {
        const std::int32_t whole = static_cast<std::int32_t>(up);
        // Interlaced rates use 500 instead of 1000, which halves fields to frames.
        return {whole * (progressive ? 1000 : 500), 1001};
    }
    // Other fractions are returned unreduced: "12.5p" gives {125, 10}.
    return {static_cast<std::int32_t>(numerator), static_cast<std::int32_t>(denominator)};
}

// Digits only: stream extraction would also take a sign or leading blanks, and wraps "-5".
namespace {

// Decimal digits only: no sign, no blank, nothing past the digits, nothing above `max`.
bool decimalDigits(const std::string& text, std::uint64_t max, std::uint64_t& value) {
    value = 0;
    if (text.empty()) return false;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(ch - '0');
        // Checked after each digit, so value is at most max before the next multiplication and
        // long input can't wrap. For max 255, "256" passes at 25 and fails at 256.
        if (value > max) return false;
    }
    return true;
}

}  // namespace

std::uint32_t parseUInt32(const std::string& text) {
    std::uint64_t value = 0;
    util::assert_true(decimalDigits(text, 0xFFFFFFFFu, value), "valid UInt32");
    return static_cast<std::uint32_t>(value);
}

std::uint8_t parseUInt8(const std::string& text) {
    std::uint64_t value = 0;
    util::assert_true(decimalDigits(text, 255, value), "valid UInt8");
    return static_cast<std::uint8_t>(value);
}

// Splits at the first separator: "16:9" with ':' gives {16, 9}, while "16:9:1" fails because "9:1"
// is not a number. Zero is accepted on either side, so a caller that divides must check.
std::pair<std::uint32_t, std::uint32_t> parseRatio(const std::string& text, char separator) {
    const std::size_t at = text.find(separator);
    util::assert_true(at != std::string::npos, "valid ratio");
    return {parseUInt32(text.substr(0, at)), parseUInt32(text.substr(at + 1))};
}

std::optional<std::string> nrtFormatFps(const NonRealTimeMeta& nrt) {
    // Both levels are optional, and the outer one must be tested before the inner one is reached.
    if (!nrt.VideoFormat || !nrt.VideoFormat->value.VideoFrame) return std::nullopt;
    return nrt.VideoFormat->value.VideoFrame->value.formatFps;
}

std::optional<std::string> nrtVideoCodec(const NonRealTimeMeta& nrt) {
    if (!nrt.VideoFormat || !nrt.VideoFormat->value.VideoFrame) return std::nullopt;
    return nrt.VideoFormat->value.VideoFrame->value.videoCodec;
}

std::optional<std::string> nrtAspectRatio(const NonRealTimeMeta& nrt) {
    // The ratio sits under VideoLayout, not VideoFrame, so it can be present when the other two
    // are absent, and the reverse.
    if (!nrt.VideoFormat || !nrt.VideoFormat->value.VideoLayout) return std::nullopt;
    return nrt.VideoFormat->value.VideoLayout->value.aspectRatio;
}

namespace {

// Writes tens into the high and units into the low half of the byte, keeping the flag bits named
// by keptBits: 29 into 0xC0 with 0xC0 kept gives 0xE9. The limit guards the width of the tens
// digit, not the clock range.
void setBcd(std::uint8_t& byte, std::uint8_t value, std::uint8_t tensLimit, std::uint8_t keptBits) {
    const std::uint8_t tens = value / 10;
    util::assert_true(tens < tensLimit, "valid tens");
    byte = static_cast<std::uint8_t>((byte & keptBits) | (tens << 4) | (value % 10));
}

}  // namespace

// Bytes 0 to 3 hold frames, seconds, minutes and hours. Accepted values end at 39 for frames, 79
// for seconds and minutes and 29 for hours, so the tens digit can't spill into the flag bits.
void setTimecodeFrames(PackedTimecode& timecode, std::uint8_t value) { setBcd(timecode[0], value, 4, 0xC0); }
void setTimecodeSeconds(PackedTimecode& timecode, std::uint8_t value) { setBcd(timecode[1], value, 8, 0x80); }
void setTimecodeMinutes(PackedTimecode& timecode, std::uint8_t value) { setBcd(timecode[2], value, 8, 0x80); }
void setTimecodeHours(PackedTimecode& timecode, std::uint8_t value) { setBcd(timecode[3], value, 3, 0xC0); }

// Takes the form from klvutil::readBERLength and gives the bytes the length field occupies: 1 for
// the short form, 4 for 0x83, since the form byte counts as well.
std::size_t berLengthFieldSize(std::uint8_t form) {
    util::assert_true(form == 1 || form > 0x80, "valid BER length form");
    if (form < 0x80) return 1;
    return static_cast<std::size_t>(form & 0x7F) + 1;
}

}  // namespace lumbra
