/*
 * Converts between a frame count and a SMIL clock text for seven time-value kinds. Both directions
 * look the kind up in kKinds and leave the frame arithmetic to metaFrmCntToTc and metaTcToFrmCnt,
 * with packed BCD timecode as the form in between. Writing doubles the count of kinds 6 to 8,
 * while parsing returns the count as read.
 */
#include "writer/metalib/meta_smil_clock.h"

#include <cstdio>
#include <cstring>

#include "writer/metalib/meta_result.h"
#include "writer/metalib/meta_timecode.h"

namespace {

// Entry i describes kind i + 2. timecodeKind is a row number in the table of meta_timecode.cpp,
// whose order differs: kind 2 uses row 3.
struct ClockKind {
    const char* prefix;
    std::int32_t timecodeKind;
    std::int32_t maxFrame;
    std::int32_t dropFrames;  // frames refused at second 0 of minutes not a multiple of ten
};

constexpr ClockKind kKinds[7] = {
    {"smpte-24=", 3, 23, 0},      {"smpte-25=", 0, 24, 0},      {"smpte-30=", 1, 29, 0},
    {"smpte-30-drop=", 2, 29, 2}, {"smpte-50=", 4, 49, 0},      {"smpte-60=", 5, 59, 0},
    {"smpte-60-drop=", 6, 59, 4},
};

bool twoDigits(const char* s, std::int32_t& v) {
    if (s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') return false;
    v = (s[0] - '0') * 10 + (s[1] - '0');
    return true;
}

}  // namespace

const char* smiClockPrefix(std::int32_t kind) { return kind >= 2 && kind <= 8 ? kKinds[kind - 2].prefix : nullptr; }

std::int32_t smiFrmCntToSmpteStr(char* out, std::int32_t kind, std::uint32_t frames) {
    if (!out) return META_INVALIDARG;
    if (kind < 2 || kind > 8) return META_FAIL;
    const ClockKind& k = kKinds[kind - 2];
    // Widened to 64 bits before doubling, so a large count cannot wrap past the day check below.
    // For kind 6, 75 becomes 150 and is written as smpte-50=00:00:03:00.
    const std::int64_t full = kind >= 6 ? static_cast<std::int64_t>(frames) * 2 : frames;
    // A clock value holds less than a day; the timecode maths would wrap a longer one to a wrong time.
    static constexpr std::int64_t kPerDay[7] = {2073600, 2160000, 2592000, 2589408, 4320000, 5184000, 5178816};
    if (full >= kPerDay[kind - 2]) return META_FAIL;
    std::uint32_t tc = metaFrmCntToTc(k.timecodeKind, static_cast<std::int32_t>(full));
    // Hexadecimal prints the BCD digits as they stand: 0x00010002 gives 00:01:00:02.
    std::snprintf(out, 32, "%s%02X:%02X:%02X:%02X", k.prefix, tc >> 24, (tc >> 16) & 0xFF, (tc >> 8) & 0xFF,
                  tc & 0xFF);
    return META_OK;
}

std::int32_t smiSmpteStrToFrmCnt(const char* text, std::int32_t length, std::int32_t* kind, std::uint32_t* frames) {
    if (!text || !kind || !frames) return META_INVALIDARG;
    if (length < 0) return META_FAIL;
    const char* eq = static_cast<const char*>(std::memchr(text, '=', static_cast<std::size_t>(length)));
    if (!eq) return META_FAIL;
    std::int32_t prefixLength = static_cast<std::int32_t>(eq - text) + 1;
    std::int32_t found = -1;
    for (std::int32_t i = 0; i < 7; ++i) {
        std::int32_t n = static_cast<std::int32_t>(std::strlen(kKinds[i].prefix));
        if (n == prefixLength && std::memcmp(text, kKinds[i].prefix, static_cast<std::size_t>(n)) == 0) found = i;
    }
    // Exactly 11 characters must follow the prefix, which keeps the fixed offsets t[0] to t[10]
    // inside text even when it has no terminator.
    if (found < 0 || length - prefixLength != 11) return META_FAIL;
    const char* t = eq + 1;
    std::int32_t h = 0, m = 0, s = 0, f = 0;
    if (!twoDigits(t, h) || t[2] != ':' || !twoDigits(t + 3, m) || t[5] != ':' || !twoDigits(t + 6, s) ||
        t[8] != ':' || !twoDigits(t + 9, f))
        return META_FAIL;
    const ClockKind& k = kKinds[found];
    if (h > 23 || m > 59 || s > 59 || f > k.maxFrame) return META_FAIL;
    // smpte-30-drop=00:01:00:01 is refused because that frame number is skipped, while 00:10:00:00
    // is accepted.
    if (k.dropFrames && s == 0 && m % 10 != 0 && f < k.dropFrames) return META_FAIL;
    std::uint32_t tc = static_cast<std::uint32_t>((h / 10) << 28 | (h % 10) << 24 | (m / 10) << 20 | (m % 10) << 16 |
                                                  (s / 10) << 12 | (s % 10) << 8 | (f / 10) << 4 | (f % 10));
    std::int32_t count = metaTcToFrmCnt(k.timecodeKind, tc);
    if (count < 0) return META_FAIL;
    *kind = found + 2;
    *frames = static_cast<std::uint32_t>(count);
    return META_OK;
}
