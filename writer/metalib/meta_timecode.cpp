/*
 * Converts frame counts to packed BCD timecode and back, normalises LTC words and reads the wall
 * clock. Both conversions take their arithmetic from one row of kKinds, so a change to a row
 * affects both directions. Each has its own flag that lets a bad kind be reported once until the
 * test hook resets it. The clock is read under lock 4, so it needs the library started.
 */
#include "writer/metalib/meta_timecode.h"

#include <atomic>
#include <ctime>

#include "writer/metalib/meta_lib.h"
#include "platform/win32/system_identity.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_timecode";
// Lengths are in frames. In a drop-frame kind the first minute of each ten is full and the other
// nine are short: tenMinutes is 1800 + 9 * 1798 = 17982, an hour is six of these, and perDay is 24
// hours.
struct Kind {
    std::int32_t base, dropPerMinute, perDay;
    std::int32_t tenHours, hour, tenMinutes, minuteThreshold, minute, tenSeconds, second;
};

constexpr Kind kKinds[7] = {
    {25, 0, 2160000, 900000, 90000, 15000, 1500, 1500, 250, 25},
    {30, 0, 2592000, 1080000, 108000, 18000, 1800, 1800, 300, 30},
    {30, 2, 2589408, 1078920, 107892, 17982, 1800, 1798, 300, 30},
    {24, 0, 2073600, 864000, 86400, 14400, 1440, 1440, 240, 24},
    {50, 0, 4320000, 1800000, 180000, 30000, 3000, 3000, 500, 50},
    {60, 0, 5184000, 2160000, 216000, 36000, 3600, 3600, 600, 60},
    {60, 4, 5178816, 2157840, 215784, 35964, 3600, 3596, 600, 60},
};

std::atomic<bool> g_toCountReported{false};
std::atomic<bool> g_toTcReported{false};

// Two BCD digits, or -1 when either nibble is not a digit.
std::int32_t bcd(std::uint32_t byte) {
    std::uint32_t hi = (byte >> 4) & 0xF, lo = byte & 0xF;
    if (hi > 9 || lo > 9) return -1;
    return static_cast<std::int32_t>(hi * 10 + lo);
}

// Takes one digit out of rest and leaves the remainder for the next smaller unit, so calls must
// run from the largest unit down.
std::int32_t countUnits(std::int32_t& rest, std::int32_t unit, std::int32_t limit) {
    std::int32_t n = 0;
    while (rest >= unit && n < limit) {
        rest -= unit;
        ++n;
    }
    return n;
}

// The list fills MetaTime in declaration order, so the two must change together.
void toMetaTime(const std::tm& t, MetaTime& out) {
    out = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
}
}  // namespace

void TimecodeTestHooks::reset() {
    g_toCountReported = false;
    g_toTcReported = false;
}

// Checks digits but not ranges: 75 seconds would still be counted, which is why
// smiSmpteStrToFrmCnt checks the ranges first.
std::int32_t metaTcToFrmCnt(std::int32_t kind, std::uint32_t tc) {
    if (kind < 0 || kind > 6) {
        // exchange returns the previous value, so just one of several threads reports.
        if (!g_toCountReported.exchange(true)) META_ERR("error occured", 5, 7, static_cast<std::uint32_t>(kind));
        return -1;
    }
    const Kind& k = kKinds[kind];
    std::int32_t hours = bcd(tc >> 24), seconds = bcd((tc >> 8) & 0xFF), frames = bcd(tc & 0xFF);
    std::uint32_t minuteTens = (tc >> 20) & 0xF, minuteUnits = (tc >> 16) & 0xF;
    // Non-BCD digits have no frame count.
    if (hours < 0 || seconds < 0 || frames < 0 || minuteTens > 9 || minuteUnits > 9) return -1;
    std::int32_t tensOfMinutes = hours * 6 + static_cast<std::int32_t>(minuteTens);
    std::int32_t totalMinutes = tensOfMinutes * 10 + static_cast<std::int32_t>(minuteUnits);
    std::int32_t totalSeconds = totalMinutes * 60 + seconds;
    std::int32_t count = totalSeconds * k.base + frames;
    // Numbers are skipped in each minute except every tenth. For kind 2, 00:10:00:00 is 18000 - 2
    // * (10 - 1) = 17982.
    return count - k.dropPerMinute * (totalMinutes - tensOfMinutes);
}

std::uint32_t metaFrmCntToTc(std::int32_t kind, std::int32_t frames) {
    if (kind < 0 || kind > 6) {
        if (!g_toTcReported.exchange(true)) META_ERR("error occured", 5, 8, static_cast<std::uint32_t>(kind));
        return 0xFFFFFFFFu;
    }
    const Kind& k = kKinds[kind];
    std::int32_t rest = frames % k.perDay;
    // A negative count runs back from midnight: -1 at kind 0 becomes 2159999, or 23:59:59:24.
    if (rest < 0) rest += k.perDay;
    std::int32_t h10 = countUnits(rest, k.tenHours, 10);
    std::int32_t h1 = countUnits(rest, k.hour, 10);
    std::int32_t m10 = countUnits(rest, k.tenMinutes, 10);
    std::int32_t m1 = 0;
    // Compares with the full minute but subtracts the short one, which leaves the skipped numbers
    // in rest. For kind 2, 1799 stays 00:00:59:29, while 1800 leaves 2 and gives 00:01:00:02.
    while (rest >= k.minuteThreshold && m1 < 9) {
        rest -= k.minute;
        ++m1;
    }
    std::int32_t s10 = countUnits(rest, k.tenSeconds, 10);
    std::int32_t s1 = countUnits(rest, k.second, 10);
    auto byte = [](std::int32_t tens, std::int32_t units) {
        return static_cast<std::uint32_t>((tens << 4) | units);
    };
    return byte(h10, h1) << 24 | byte(m10, m1) << 16 | byte(s10, s1) << 8 | byte(rest / 10, rest % 10);
}

std::uint32_t metaNormalizeLtc(std::int32_t rate, std::uint32_t ltc) {
    static constexpr std::uint32_t kFrameLimit[3] = {0x29, 0x24, 0x23};
    std::uint32_t limits[4] = {0x23, 0x59, 0x59, rate >= 0 && rate <= 2 ? kFrameLimit[rate] : kFrameLimit[0]};
    // Strips the flag bits that share bytes with the digits; without this they would count as
    // digits in the limit test.
    std::uint32_t masks[4] = {0x3F, 0x7F, 0x7F, 0x3F};
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        int shift = 24 - 8 * i;
        std::uint32_t b = (ltc >> shift) & masks[i];
        if (b > limits[i])
            b = limits[i];
        else if ((b & 0xF) > 9)
            b = (b & 0xF9) | 9;
        out |= b << shift;
    }
    if (rate == 0 && (ltc & 0x40) && (out & 0xFF) <= 1 && ((out >> 8) & 0xFF) == 0 && ((out >> 16) & 0xF) != 0)
        out = (out & 0xFFFFFF00u) | 2;
    // The flags that survive depend on the rate. The bit metaGetLtcPolarityBit returns is not
    // among them, so it must be read from the word before normalising.
    std::uint32_t keep = rate == 1 ? 0x40808000u : rate == 2 ? 0xC0800000u : 0xC0800040u;
    return out | (ltc & keep);
}

std::uint32_t metaGetLtcPolarityBit(std::int32_t rate, std::uint32_t ltc) {
    if (rate == 2) return 0;
    return ltc & (rate == 1 ? 0x80000000u : 0x00008000u);
}

std::int32_t metaGetFrmPerDay(std::int32_t code) {
    switch (code) {
    case 2: case 5: case 7: return 2160000;
    case 3: case 6: case 8: return 2589408;
    // Any code not listed, 9 for example, gets the day of 24 frames a second.
    default: return 2073600;
    }
}

std::int32_t metaGetLocalTime(MetaTime* utc, MetaTime* local) {
    if (!utc || !local) return -1;
    if (META_LOCK(4) != 0) {
        META_ERR("MetaErr", 4, 0, 0);
        *utc = MetaTime{};
        *local = MetaTime{};
        return -1;
    }
    win32::SystemIdentity& id = win32::systemIdentity();
    std::int32_t result = 0;
    std::int64_t now = 0;
    std::tm t{};
    if (!id.now(now) || now < 0 || !id.utcTime(now, t)) {
        *utc = MetaTime{};
        META_ERR("MetaErr", 4, 1, 0);
        result = -1;
    } else {
        toMetaTime(t, *utc);
    }
    // Tried even when the UTC conversion failed, so one record can be filled while the other is
    // cleared and the result is -1.
    if (now < 0 || !id.localTime(now, t)) {
        *local = MetaTime{};
        META_ERR("MetaErr", 4, 2, 0);
        result = -1;
    } else {
        toMetaTime(t, *local);
    }
    if (META_UNLOCK(4) != 0) {
        META_ERR("MetaErr", 4, 3, 0);
        result = -1;
    }
    return result;
}
