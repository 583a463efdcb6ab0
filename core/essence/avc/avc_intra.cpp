/*
 * Converts between AVC-Intra classes, bit rates and essence coding labels, with one table of bytes
 * per frame behind both directions. avcIntraClass() divides a bit rate down to bytes per frame and
 * searches the table, while expectedAvcIntraFrameSize() multiplies an entry back up to a bit rate;
 * both use rateCeiling(), so fractional rates count as 24, 30 or 60. expectedAvcEssenceCoding()
 * asks avcIntraClass() for the class before it picks the label of an intra-only stream of profile
 * 110 or 122. The functions keep no state between calls.
 */
#include "core/essence/avc/avc_intra.h"

#include "core/essence/gop_statistics.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {

namespace {

constexpr truv::MXFRational k2398{24000, 1001}, k2997{30000, 1001}, k5994{60000, 1001}, k25{25, 1}, k50{50, 1};

bool is(const truv::MXFRational& rate, const truv::MXFRational& name) { return editRateEquals(name, rate); }

// frameHeight is that of the full frame, so a field height has to be doubled before the lookup.
// bytes60 serves rates that round up to 24, 30 or 60, bytes50 those that round up to 25 or 50.
struct FrameBytes {
    std::uint8_t avcClass;
    std::uint32_t width;
    std::uint32_t frameHeight;
    std::uint32_t bytes60;
    std::uint32_t bytes50;
};

const FrameBytes kFrameBytes[] = {
    {50, 960, 720, 111104, 135168},   {100, 1280, 720, 230912, 279040}, {200, 1280, 720, 471040, 566784},
    {50, 1440, 1080, 223232, 271360}, {100, 1920, 1080, 462848, 559104}, {200, 1920, 1080, 943104, 1134592},
};

}  // namespace

std::int32_t rateCeiling(const truv::MXFRational& rate) {
    if (rate.denominator == 0) return 0;
    // Adding the denominator less one rounds the division up: 30000/1001 gives 31000 / 1001 = 30,
    // and 25/1 stays 25.
    std::int64_t n = (std::int64_t(rate.numerator) - 1 + rate.denominator) / rate.denominator;
    return static_cast<std::int32_t>(n);
}

std::uint8_t avcIntraClass(const truv::MXFRational& rate, std::uint32_t bitRate, PictureSize size, bool progressive) {
    if (rate.denominator == 0) return 0;
    std::int32_t n = rateCeiling(rate);
    // For 1920x1080 at 30000/1001, 111083520 bits per second are 13885440 bytes, and 13885440 / 30
    // = 462848 is the class 100 entry. The result must equal an entry exactly; no nearest class is
    // chosen.
    std::uint32_t bytes = n > 0 ? (bitRate / 8) / static_cast<std::uint32_t>(n) : 0;
    bool family60 = n == 24 || n == 30 || n == 60;
    bool family50 = n == 25 || n == 50;
    std::uint64_t frameHeight = progressive ? size.height : 2ull * size.height;
    for (const auto& row : kFrameBytes) {
        if (row.frameHeight != frameHeight || row.width != size.width) continue;
        if ((family60 && bytes == row.bytes60) || (family50 && bytes == row.bytes50)) return row.avcClass;
    }
    return 0;
}

std::int32_t expectedAvcIntraFrameSize(std::uint8_t avcClass, bool progressive, PictureSize size,
                                       const truv::MXFRational& rate) {
    if (rate.denominator == 0) return 0;
    const bool r60 = is(rate, k2997) || is(rate, k2398) || is(rate, k5994);
    const bool r50 = is(rate, k25) || is(rate, k50);
    const std::uint32_t w = size.width, h = size.height;
    // The table knows neither the scan nor the exact rate, so the allowed combinations are tested
    // first: class 50 at 960x720 has a row, but at 25/1 it is not listed and yields 0.
    bool listed = false;
    if (avcClass == 50) {
        if (progressive)
            listed = (w == 960 && h == 720 && (is(rate, k5994) || is(rate, k50))) ||
                     (w == 1440 && h == 1080 && (is(rate, k2997) || is(rate, k2398) || is(rate, k25)));
        else
            listed = w == 1440 && h == 540 && (is(rate, k2997) || is(rate, k25));
    } else if (avcClass == 100 || avcClass == 200) {
        if (progressive)
            listed = (w == 1280 && h == 720 && (is(rate, k5994) || is(rate, k50))) ||
                     (w == 1920 && h == 1080 && (r60 || r50));
        else
            listed = w == 1920 && h == 540 && (is(rate, k2997) || is(rate, k25));
    }
    if (!listed) return 0;
    // A listed rate outside the 60 family is 25 or 50, which leaves bytes50 as the only
    // alternative below. The largest product, 1134592 * 8 * 50 = 453836800, fits the 32-bit
    // result.
    std::uint32_t frameHeight = progressive ? h : 2 * h;
    for (const auto& row : kFrameBytes)
        if (row.avcClass == avcClass && row.width == w && row.frameHeight == frameHeight)
            return static_cast<std::int32_t>(std::int64_t(r60 ? row.bytes60 : row.bytes50) * 8 * rateCeiling(rate));
    return 0;
}

truv::KLVKey expectedAvcEssenceCoding(std::uint8_t profileIdc, std::uint8_t constraints, PictureSize size,
                                      bool progressive, const truv::MXFRational& rate, std::uint32_t bitRate) {
    truv::KLVKey label{{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0d, 0x04, 0x01, 0x02, 0x02, 0x01, 0, 0, 0}};
    // The labels differ only in the version byte and the last three bytes.
    auto set = [&](std::uint8_t version, std::uint8_t b13, std::uint8_t b14, std::uint8_t b15) {
        label.bytes[7] = version;
        label.bytes[13] = b13;
        label.bytes[14] = b14;
        label.bytes[15] = b15;
        return label;
    };
    const bool intra = (constraints & 0x10) != 0;
    // The six AVC-Intra cases in their order; 0 when none applies.
    auto intraCase = [&]() -> std::uint8_t {
        if (size.height == 540 && !progressive && is(rate, k2997)) return 1;
        if (size.height == 540 && !progressive && is(rate, k25)) return 2;
        if (size.height == 1080 && progressive && (is(rate, k2398) || is(rate, k2997) || is(rate, k5994))) return 3;
        if (size.height == 1080 && progressive && (is(rate, k25) || is(rate, k50))) return 4;
        if (size.height == 720 && progressive && is(rate, k5994)) return 8;
        if (size.height == 720 && progressive && is(rate, k50)) return 9;
        return 0;
    };
    switch (profileIdc) {
    case 44: return set(0x0d, 0x32, 0x50, 0x01);
    case 66: return set(0x0d, 0x31, 0x10, 0x01);
    case 77: return set(0x0d, 0x31, 0x20, 0x01);
    case 88: return set(0x0d, 0x31, 0x30, 0x01);
    case 100: return set(0x0d, 0x31, 0x40, 0x01);
    case 110: {
        if (!intra) return set(0x0d, 0x31, 0x50, 0x01);
        // Without a matching class the stream still gets the general intra label of its profile,
        // ending in 0x20, 0x01. Class 50 at 1080 progressive lines and 25/1 ends in 0x21, 0x04.
        std::uint8_t c = avcIntraClass(rate, bitRate, size, progressive) == 50 ? intraCase() : 0;
        return c ? set(0x0a, 0x32, 0x21, c) : set(0x0a, 0x32, 0x20, 0x01);
    }
    case 122: {
        if (!intra) return set(0x0d, 0x31, 0x60, 0x01);
        std::uint8_t cls = avcIntraClass(rate, bitRate, size, progressive);
        std::uint8_t c = (cls == 100 || cls == 200) ? intraCase() : 0;
        if (c && cls == 100) return set(0x0a, 0x32, 0x31, c);
        if (c && cls == 200) return set(0x0d, 0x32, 0x32, c);
        return set(0x0a, 0x32, 0x30, 0x01);
    }
    case 244: return intra ? set(0x0d, 0x32, 0x40, 0x01) : set(0x0d, 0x31, 0x70, 0x01);
    default: util::assert_true(false, "recognized profile");
    }
    return label;
}

}  // namespace veridane
}  // namespace velk
