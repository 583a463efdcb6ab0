/*
 * Classifies how one frame's metadata differs from the previous frame's and reads the kind of an
 * essence mark. The comparisons take raw bytes or packed values and return small status codes, so
 * they keep nothing between calls; ordering is judged on frame counts, date numbers and signed
 * coordinates decoded from BCD. LTC values are packed first and then compared as counts within a
 * day. Essence-mark values go through a length check, a decode to UTF-8 and a name lookup, and the
 * resulting bit picks a counter slot. The one shared state is the name table, filled on first use
 * or by an explicit init call.
 */
#include "writer/metalib/meta_chgpoint_rules.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_nrt_keys.h"
#include "writer/metalib/meta_result.h"
#include "writer/metalib/meta_timecode.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_chgpoint_rules";
// Bit 6 of the frames byte once that byte sits at the top of a packed LTC.
constexpr std::uint32_t kDropFlag = 0x40000000u;

std::int32_t timecodeKind(std::int32_t tcFps, bool drop) {
    switch (tcFps) {
    case 24: return 3;
    case 25: return 0;
    case 30: return drop ? 2 : 1;
    case 50: return 4;
    case 60: return 5;
    default: return -1;
    }
}

// Drop-frame at 30 skips two frame numbers in 1296 of the day's 1440 minutes: 2592000 - 2592 =
// 2589408.
std::int32_t framesPerDay(std::int32_t tcFps, bool drop) {
    switch (tcFps) {
    case 24: return 2073600;
    case 25: return 2160000;
    default: return drop ? 2589408 : 2592000;
    }
}

std::int32_t halfDay(std::int32_t tcFps) { return tcFps == 24 ? 1036800 : tcFps == 25 ? 1080000 : 1296000; }

// Yields -1 for a nibble above 9, so 0x59 gives 59 and 0x5A is refused.
std::int32_t bcdByte(std::uint8_t b) {
    std::int32_t hi = b >> 4, lo = b & 0xF;
    return hi > 9 || lo > 9 ? -1 : hi * 10 + lo;
}

struct WhenRate {
    std::uint32_t code;
    std::int64_t unitsPerDay;
};
// Keyed by the low six bits of a When time. 2589410 is 86400 * 30000 / 1001 rounded down, not the
// drop-frame count 2589408 used for LTC, so the two tables must stay separate.
constexpr WhenRate kWhenRates[] = {{3, 2071528}, {4, 2160000}, {7, 2589410}, {10, 4320000}, {13, 5178821}};

// Zero marks an unknown code, which nrtCompareWhen turns into a failure.
std::int64_t whenUnitsPerDay(std::uint32_t code) {
    for (const WhenRate& r : kWhenRates)
        if (r.code == code) return r.unitsPerDay;
    return 0;
}

bool isLeap(std::int32_t year) { return year % 4 == 0; }

// Date numbers are YYMMDD; the following calendar day, or -1 for a date that is not one.
std::int32_t nextDate(std::int32_t date) {
    // Years have two digits and wrap: 240228 gives 240229, 231231 gives 240101, and 991231 gives
    // 101, that is 000101.
    static constexpr std::int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::int32_t y = date / 10000, m = date / 100 % 100, d = date % 100;
    if (m < 1 || m > 12 || d < 1) return -1;
    std::int32_t last = kDays[m - 1] + (m == 2 && isLeap(y) ? 1 : 0);
    if (d < last) return date + 1;
    if (m < 12) return y * 10000 + (m + 1) * 100 + 1;
    return ((y + 1) % 100) * 10000 + 101;
}

std::int64_t digits(const std::uint8_t* b, int firstNibble, int count) {
    // Nibbles numbered from the high nibble of byte 4 (0) down to the low nibble of byte 1 (7).
    std::int64_t v = 0;
    for (int n = firstNibble; n < firstNibble + count; ++n) {
        std::uint8_t byte = b[3 - n / 2];
        v = v * 10 + ((n % 2 == 0) ? (byte >> 4) : (byte & 0xF));
    }
    return v;
}

// Signed value in 1/100000 degree. Seven digits reach just under 100 degrees, so for longitude the
// top nibble carries both the sign and the extra hundred: bytes that read F1234567 from byte 4
// down give -(1234567 + 10000000) = -11234567, or -112.34567 degrees. Latitude needs no hundred,
// and there F just negates.
std::int64_t coordinate(const std::uint8_t* b, bool isLongitude) {
    std::int64_t v = digits(b, 1, 7);
    std::uint8_t code = b[3] >> 4;
    if (isLongitude) {
        if (code == 0x1) v += 10000000;
        if (code == 0xE) v = -v;
        if (code == 0xF) v = -(v + 10000000);
    } else if (code == 0xF) {
        v = -v;
    }
    return v;
}

struct EmName {
    const char* name;
    std::int32_t length;
    std::uint32_t bit;
};
// Entry i holds bit 1 << i; nrtEmKindOfText fills the table when the flag below is still false.
EmName g_emKinds[kNrtEmKindCount];
bool g_emKindsReady = false;

// Position here fixes both the kind bit and the counter slot: _ShotMark1 at index 7 is 0x80 and
// slot 7. Reordering or inserting names changes the meaning of kinds and counters.
constexpr const char* kEmNames[kNrtEmKindCount] = {
    "_RecStart",  "_Flash",      "_OverAudioLimiter", "_WhiteBalanceChange", "_FilterChange", "_ShutterSpeedChange",
    "_GainChange", "_ShotMark1", "_ShotMark2",        "_ShotMark3",          "_ShotMark4",    "_ShotMark5",
    "_ShotMark6", "_ShotMark7",  "_ShotMark8",        "_ShotMark9",          "_ShotMark0",    "_Cut"};

// UTF-16BE code units to UTF-8, stopping at a 0000h unit; false on a lone surrogate or an overflow.
bool utf16ToUtf8(const std::uint8_t* p, std::int32_t units, char* out, std::int32_t room, std::int32_t* written) {
    std::int32_t w = 0;
    for (std::int32_t i = 0; i < units; ++i) {
        std::uint32_t u = static_cast<std::uint32_t>(p[2 * i] << 8 | p[2 * i + 1]);
        if (u == 0) break;
        std::uint32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units) return false;
            std::uint32_t lo = static_cast<std::uint32_t>(p[2 * i + 2] << 8 | p[2 * i + 3]);
            if (lo < 0xDC00 || lo > 0xDFFF) return false;
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            // The second unit is consumed here, hence the extra step of i.
            cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
        char buf[4];
        int n = 0;
        if (cp < 0x80) {
            buf[n++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            buf[n++] = static_cast<char>(0xC0 | cp >> 6);
            buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            buf[n++] = static_cast<char>(0xE0 | cp >> 12);
            buf[n++] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            buf[n++] = static_cast<char>(0xF0 | cp >> 18);
            buf[n++] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            buf[n++] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        // Checked before the copy, so a character is written whole or not at all. No terminator is
        // added; callers must use the written length, which is set on success alone.
        if (w + n > room) return false;
        std::memcpy(out + w, buf, static_cast<std::size_t>(n));
        w += n;
    }
    *written = w;
    return true;
}
}  // namespace

std::uint32_t nrtPackLtc(const std::uint8_t ltc[4]) {
    std::uint32_t v = static_cast<std::uint32_t>(ltc[0]) << 24 | static_cast<std::uint32_t>(ltc[1]) << 16 |
                      static_cast<std::uint32_t>(ltc[2]) << 8 | ltc[3];
    // Clears bit 7 of each byte but keeps bit 6, because the drop flag lives there in the frames
    // byte.
    return v & 0x7F7F7F7Fu;
}

// Reverses the byte order for metaTcToFrmCnt, which is given hours on top: 0x52345601 (drop flag,
// frame 12, 34 s, 56 min, 1 h) becomes 0x01563412. The drop flag counts at 30 and is ignored at
// other rates.
std::int32_t nrtLtcToFrmCnt(std::int32_t tcFps, std::uint32_t packed) {
    std::int32_t kind = timecodeKind(tcFps, (packed & kDropFlag) != 0 && tcFps == 30);
    if (kind < 0) return -1;
    std::uint32_t frames = packed >> 24 & 0x3F, seconds = packed >> 16 & 0x7F, minutes = packed >> 8 & 0x7F,
                  hours = packed & 0x3F;
    return metaTcToFrmCnt(kind, hours << 24 | minutes << 16 | seconds << 8 | frames);
}

std::uint32_t nrtLtcTransition(std::int32_t tcFps, std::uint32_t previous, std::uint32_t current) {
    std::int32_t d = nrtLtcToFrmCnt(tcFps, previous), e = nrtLtcToFrmCnt(tcFps, current);
    // Must precede the negative check: two values that both lack a count compare equal and are
    // reported as still.
    if (d == e) return 2;
    // A value without a frame count is a jump of unknown direction.
    if (d < 0 || e < 0) return 4;
    std::int32_t perDay = framesPerDay(tcFps, (current & kDropFlag) != 0);
    // Stepping from the last frame of the day to frame 0 is an ordinary increment.
    if (e == d + 1 || (e == 0 && d == perDay - 1)) return 1;
    // Distance going forward around the day; more than half a day is read as a step back. At 25
    // fps, 1000 to 900 is 2159900 forward, above 1080000, so a decrease; 2159000 to 100 is 1100
    // forward, an increase across midnight.
    std::int64_t forward = e > d ? static_cast<std::int64_t>(e) - d : static_cast<std::int64_t>(e) + perDay - d;
    return forward > halfDay(tcFps) ? 5 : 4;
}

// Inverse of nrtLtcToFrmCnt. dropKind is 1 for non-drop and 2 for drop, the latter accepted at
// rate 30 alone; on failure out is left untouched.
std::int32_t nrtFrmCntToLtc(std::int32_t rate, std::int32_t dropKind, std::int32_t frameCount, std::uint32_t* out) {
    if (!out || (dropKind != 1 && dropKind != 2) || (dropKind == 2 && rate != 30)) return META_FAIL;
    std::int32_t kind = timecodeKind(rate, dropKind == 2);
    if (kind < 0) return META_FAIL;
    std::uint32_t tc = metaFrmCntToTc(kind, frameCount);
    std::uint32_t v = (tc & 0xFF) << 24 | (tc >> 8 & 0xFF) << 16 | (tc >> 16 & 0xFF) << 8 | tc >> 24;
    *out = dropKind == 2 ? v | kDropFlag : v;
    return META_OK;
}

// Length byte 0x13 means a basic UMID and 0x33 an extended one, which also counts as basic. Going
// from 0x13 to 0x33 gives basic 0 and source 3; from 0x33 to 0 gives 2 for both.
NrtUmidOutcome nrtUmidTransition(std::uint8_t p, std::uint8_t c) {
    auto carries = [](std::uint8_t l) { return l == 0x13 || l == 0x33; };
    bool pc = carries(p), cc = carries(c), pe = p == 0x33, ce = c == 0x33;
    NrtUmidOutcome o{};
    o.basic = pc ? (cc ? 0 : 2) : (cc ? 3 : 1);
    o.source = pe ? (ce ? 0 : 2) : (ce ? 3 : 1);
    return o;
}

// Bytes 0 to 3 are a little-endian time, with the rate code in the low six bits and the unit count
// above it; bytes 4, 5 and 6 are day, month and year in BCD. Status is written on success only.
std::int32_t nrtCompareWhen(const std::uint8_t* previous, const std::uint8_t* current, std::uint32_t* status) {
    if (!previous || !current || !status) return META_INVALIDARG;
    std::int32_t dates[2];
    const std::uint8_t* v[2] = {previous, current};
    for (int i = 0; i < 2; ++i) {
        std::int32_t y = bcdByte(v[i][6]), m = bcdByte(v[i][5]), d = bcdByte(v[i][4]);
        if (y < 0 || m < 0 || d < 0) {
            META_ERR("data err", static_cast<std::uint32_t>(i), 0, 0);
            return META_FAIL;
        }
        dates[i] = y * 10000 + m * 100 + d;
    }
    std::uint32_t t[2];
    for (int i = 0; i < 2; ++i)
        t[i] = static_cast<std::uint32_t>(v[i][0]) | static_cast<std::uint32_t>(v[i][1]) << 8 |
               static_cast<std::uint32_t>(v[i][2]) << 16 | static_cast<std::uint32_t>(v[i][3]) << 24;
    std::uint32_t codes[2] = {t[0] & 0x3F, t[1] & 0x3F};
    std::int64_t units[2] = {t[0] >> 6, t[1] >> 6};
    for (std::uint32_t code : codes)
        if (whenUnitsPerDay(code) == 0) {
            META_ERR("not supported UC rate", code, 0, 0);
            return META_FAIL;
        }
    // Counts at different rates cannot be compared, so a rate change has its own status whatever
    // the dates say.
    if (codes[0] != codes[1]) {
        *status = 5;
        return META_OK;
    }
    // The next-day test has to come before the plain comparison: from 991231 to 000101 the number
    // falls, yet it is one day forward. A -1 from nextDate matches nothing, since dates here are
    // never negative.
    if (dates[0] == dates[1]) {
        *status = units[1] == units[0] ? 3 : units[1] == units[0] + 1 ? 2 : units[1] < units[0] ? 7 : 6;
    } else if (nextDate(dates[0]) == dates[1]) {
        *status = units[1] == 0 && units[0] == whenUnitsPerDay(codes[0]) - 1 ? 2 : 6;
    } else {
        *status = dates[0] >= dates[1] ? 7 : 6;
    }
    return META_OK;
}

// Layout is altitude, longitude, latitude, four bytes each. A large enough change in any one of
// them is a move.
bool nrtWhereMoved(const std::uint8_t* previous, const std::uint8_t* current) {
    const std::uint8_t* pAlt = previous;
    const std::uint8_t* cAlt = current;
    std::int64_t altP, altC;
    // The current value's top byte selects the altitude form. From 0xA0 up the top nibble is a
    // code rather than a digit, so differing codes count as a move and the digits start at nibble
    // 2 or 3.
    if (cAlt[3] < 0xA0) {
        altP = digits(pAlt, 0, 8);
        altC = digits(cAlt, 0, 8);
    } else {
        if ((pAlt[3] >> 4) != (cAlt[3] >> 4)) return true;
        int first = (cAlt[3] & 1) ? 3 : 2;
        altP = digits(pAlt, first, 8 - first);
        altC = digits(cAlt, first, 8 - first);
    }
    if (std::llabs(altP - altC) >= 100) return true;
    std::int64_t lonP = coordinate(previous + 4, true), lonC = coordinate(current + 4, true);
    std::int64_t latP = coordinate(previous + 8, false), latC = coordinate(current + 8, false);
    std::int64_t d = std::llabs(lonP - lonC) * 10;
    if (d != 0) {
        // A degree of longitude shrinks towards the poles, so the threshold grows with 1 /
        // cos(latitude). Near the equator it is about 15.7, so a difference of 2 (d = 20) is a
        // move and 1 is not; near 60 degrees it is about 31.4 and takes a difference of 4.
        double c = std::cos(2.0 * M_PI * (static_cast<double>(latP) + 500.0) / 100000.0 / 360.0) * 6378000.0;
        // Near the poles the threshold grows without bound: only latitude can show a move there.
        if (c != 0.0 && std::isfinite(c) && static_cast<double>(d) >= std::fabs(100000000.0 / c)) return true;
    }
    // In effect a latitude difference of 2 units or more.
    return std::llabs(latP - latC) * 10 >= 15;
}

void nrtInitEmKindTbl() {
    for (int i = 0; i < kNrtEmKindCount; ++i)
        g_emKinds[i] = {kEmNames[i], static_cast<std::int32_t>(std::strlen(kEmNames[i])), 1u << i};
    g_emKindsReady = true;
}

// A name must end the text or be followed by a space, so "_ShotMark1 take" matches while
// "_ShotMark12" falls to the other kind. The text needs no terminator, as the byte after the name
// is read only when length covers it.
std::uint32_t nrtEmKindOfText(const char* text, std::int32_t length) {
    if (!g_emKindsReady) nrtInitEmKindTbl();
    for (const EmName& k : g_emKinds) {
        if (length < k.length || std::memcmp(text, k.name, static_cast<std::size_t>(k.length)) != 0) continue;
        if (length == k.length || text[k.length] == ' ') return k.bit;
    }
    return kNrtEmKindOther;
}

std::int32_t nrtEmKindOfValue(std::int32_t keyKind, const std::uint8_t* value, std::int32_t available,
                              std::uint32_t* kind, bool quiet) {
    if (!value || !kind || available < 1) return META_INVALIDARG;
    std::int32_t lengthBytes = 0;
    std::int32_t total = metaGetKlvBerLen(value, available, &lengthBytes);
    if (total <= 0 || total > available) {
        if (!quiet) metaDebugPrintf(kMetaModule, __LINE__, "error: Size is out of Range\n");
        return META_FAIL;
    }
    const std::uint8_t* text = value + lengthBytes;
    // The total includes the length bytes themselves, so they are taken off to get the room for
    // the text.
    std::int32_t room = total - lengthBytes;
    if (room < 1) {
        if (!quiet) metaDebugPrintf(kMetaModule, __LINE__, "error: Size is out of Range\n");
        return META_FAIL;
    }
    std::uint8_t first = text[0];
    if (first & 0x80) {
        *kind = 0;
        return META_OK;
    }
    // The first byte counts characters, not bytes: 4 in UTF-16BE needs 8 bytes plus the count
    // byte, so room must be at least 9.
    std::int32_t n = first & 0x7F;
    std::int32_t bytes = keyKind == 2 ? 2 * n : n;
    if (n < 1 || n > 32 || 1 + bytes > room) {
        if (!quiet) metaDebugPrintf(kMetaModule, __LINE__, "error: Size is out of Range\n");
        return META_FAIL;
    }
    // Holds any ASCII text, at most 32 bytes, but not all UTF-16 ones: 32 units of three UTF-8
    // bytes need 96, and the conversion then fails.
    char utf8[48];
    std::int32_t len = 0;
    bool ok;
    if (keyKind == 1) {
        ok = true;
        for (std::int32_t i = 0; i < n && ok; ++i) ok = text[1 + i] >= 0x20 && text[1 + i] <= 0x7E;
        if (ok) std::memcpy(utf8, text + 1, static_cast<std::size_t>(n));
        len = n;
    } else {
        // Text that starts with a 0000h unit decodes to nothing and is rejected.
        ok = utf16ToUtf8(text + 1, n, utf8, static_cast<std::int32_t>(sizeof utf8), &len) && len > 0;
    }
    if (!ok) {
        if (!quiet) metaDebugPrintf(kMetaModule, __LINE__, "error: Not Match kind and encode\n");
        return META_FAIL;
    }
    *kind = nrtEmKindOfText(utf8, len);
    return META_OK;
}

// The lowest set bit among the named kinds wins. Zero would also land in the last slot, so callers
// must filter it out first.
int nrtEmCounterSlot(std::uint32_t kind) {
    for (int i = 0; i < kNrtEmKindCount; ++i)
        if (kind & (1u << i)) return i;
    return kNrtEmKindCount;
}
