/*
 * Makes 32-byte basic and 64-byte extended UMIDs, derives new instances from existing ones and
 * checks headers. A context is filled in order: umidGenSetParam clears and sets it, the local time
 * and zone code go in, umidGenSnapClock turns them into UTC day, frame count and clock value, and
 * then a UMID can be made. umidGetBasicUmid runs that whole path in a borrowed slot. The shared
 * state in g is guarded by numbered locks: 2 for the slots, 3 for the random states, 6 for the
 * per-second count. umidGenInit has to come first, as it clears g and seeds the generators.
 */
#include "writer/metalib/meta_umid.h"

#include <cstdlib>
#include <cstring>

#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_timecode.h"
#include "platform/win32/system_identity.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_umid";
// A day of 86400 seconds times 49700 is 4,294,080,000, just under 2^32, so second and count share
// one 32-bit number. From 49711 on, the end of the day would overflow.
constexpr std::uint32_t kPerSecond = 49700;
constexpr int kSlots = 8;

constexpr std::uint16_t kPrs16[16] = {0x9B97, 0x372E, 0x6E5C, 0xDCB8, 0x22E7, 0x45CE, 0x8B9C, 0x1738,
                                      0x2E70, 0x5CE0, 0xB9C0, 0x7380, 0xE700, 0x5597, 0xAB2E, 0xCDCB};
constexpr std::uint32_t kPrs24[24] = {0xFE7AAD, 0xFCF55B, 0x07901B, 0x0F2036, 0xE03AC0, 0xC07580,
                                      0x7E91AD, 0xFD235B, 0x043C1A, 0x087834, 0xEE8AC5, 0xDD158A,
                                      0xBA2B14, 0x8A2C84, 0x145909, 0xD6C8BF, 0x53EBD3, 0x59AD0B,
                                      0xB35A17, 0x98CE83, 0xCFE7AA, 0x9FCF55, 0x3F9EAB, 0x7F3D56};

struct Zone {
    std::int32_t minutes;
    std::uint8_t code;
};
// Keep the rows in ascending order, since umidZoneCodeOf settles a tie by the first row it meets.
// Offsets are multiples of 15, which keeps the division in umidZoneQuarterHours exact.
constexpr Zone kZones[51] = {
    {-720, 0x12}, {-690, 0x1F}, {-660, 0x11}, {-630, 0x1E}, {-600, 0x10}, {-570, 0x1D}, {-540, 0x09},
    {-510, 0x1C}, {-480, 0x08}, {-450, 0x1B}, {-420, 0x07}, {-390, 0x1A}, {-360, 0x06}, {-330, 0x0F},
    {-300, 0x05}, {-270, 0x0E}, {-240, 0x04}, {-210, 0x0D}, {-180, 0x03}, {-150, 0x0C}, {-120, 0x02},
    {-90, 0x0B},  {-60, 0x01},  {-30, 0x0A},  {0, 0x00},    {30, 0x3F},   {60, 0x25},   {90, 0x3E},
    {120, 0x24},  {150, 0x3D},  {180, 0x23},  {210, 0x3C},  {240, 0x22},  {270, 0x3B},  {300, 0x21},
    {330, 0x3A},  {360, 0x20},  {390, 0x2F},  {420, 0x19},  {450, 0x2E},  {480, 0x18},  {510, 0x2D},
    {540, 0x17},  {570, 0x2C},  {600, 0x16},  {630, 0x2B},  {660, 0x15},  {690, 0x2A},  {720, 0x14},
    {765, 0x32},  {780, 0x13},
};

struct GenState {
    bool slotUsed[kSlots];
    UmidGenContext slot[kSlots];
    std::uint32_t prs16, prs24;
    std::uint32_t lastSnap, lastMjd, running;
    // Where the per-second count starts: random, so that processes started in the same second
    // do not make the same material numbers.
    std::uint32_t countStart;
};
GenState g;

// Row i is the successor of a state with only bit i set, and the rows of all set bits are XORed:
// state 3 gives row 0 ^ row 1. State 0 selects no row and stays 0.
std::uint32_t step(std::uint32_t state, const std::uint32_t* table, int bits) {
    std::uint32_t out = 0;
    for (int i = 0; i < bits; ++i)
        if (state & (1u << i)) out ^= table[i];
    return out;
}

// Runs one generator under lock 3. A state holds at most 24 bits, so the signed result cannot be
// negative and -1 can only mean a lock or unlock failure.
std::int32_t prs(std::uint32_t& state, std::int32_t mode, std::uint32_t seed, bool wide) {
    if (META_LOCK(3) != 0) {
        META_ERR("MetaErr", 3, 0, 0);
        return -1;
    }
    if (mode == 0) {
        state = wide ? seed & 0xFFFFFF : seed & 0xFFFF;
    } else if (mode > 0) {
        if (wide) {
            state = step(state, kPrs24, 24);
        } else {
            std::uint32_t table[16];
            for (int i = 0; i < 16; ++i) table[i] = kPrs16[i];
            state = step(state, table, 16);
        }
    }
    std::int32_t result = static_cast<std::int32_t>(state);
    if (META_UNLOCK(3) != 0) {
        META_ERR("MetaErr", 3, 1, 0);
        return -1;
    }
    return result;
}

std::uint8_t materialTypeByte(std::int32_t setting) { return setting == 1 ? 0x06 : setting == 2 ? 0x08 : 0x0D; }

// Material method 1 with instance method 0, as umidGetBasicUmid sets them, gives 0x43.
std::uint8_t methodByte(const UmidGenContext& c) {
    std::uint8_t hi = c.materialMethod == 1 ? 4 : 1;
    std::uint8_t lo = c.instanceMethod == 0 ? 3 : c.instanceMethod == 1 ? 2 : 0;
    return static_cast<std::uint8_t>(hi << 4 | lo);
}

void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Packs six decimal digits, two to a byte, lowest pair first: 61388 becomes 88 13 06. A negative
// day is written as 0.
void putMjd(std::uint8_t* p, std::int32_t mjd) {
    std::uint32_t v = mjd < 0 ? 0 : static_cast<std::uint32_t>(mjd);
    for (int i = 0; i < 3; ++i) {
        std::uint32_t lo = v % 10;
        v /= 10;
        std::uint32_t hi = v % 10;
        v /= 10;
        p[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
}

bool isLeap(std::int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::int32_t rateCode(std::int32_t fps) {
    if (fps == 2 || fps == 5 || fps == 7) return 4;
    if (fps == 4) return 3;
    return 7;
}

// Brings the raw frame count into the day, moving the date on for every whole day it exceeds.
bool normaliseFrameCount(UmidGenContext& c) {
    std::int32_t perDay = (c.fpsCode == 2 || c.fpsCode == 7) ? 2160000 : c.fpsCode == 4 ? 2071528 : 2589410;
    std::int64_t raw = static_cast<std::int64_t>(c.rawFrameCount) + c.frameOffset;
    c.frameOffsetCopy = c.frameOffset;
    int days = 0;
    while (raw >= perDay) {
        if (++days > 500) {
            META_ERR("MetaErr", 7, static_cast<std::uint32_t>(c.rawFrameCount), 0);
            return false;
        }
        raw -= perDay;
        ++c.mjd;
    }
    // A C++ remainder takes the sign of the dividend, hence the second step: at 25 frames a
    // second, -10 becomes 2159990.
    if (raw < 0) raw = ((raw % perDay) + perDay) % perDay;
    c.frameCountInDay = static_cast<std::int32_t>(raw);
    return true;
}

void writeSourcePack(UmidGenContext& c, std::uint8_t* u) {
    // The frame count sits above six bits of rate code: 2085000 frames with code 4 give 2085000 *
    // 64 + 4 = 133440004.
    putLe32(u + 32, static_cast<std::uint32_t>(c.frameCountInDay) * 64 + static_cast<std::uint32_t>(rateCode(c.fpsCode)));
    putMjd(u + 36, c.mjd);
    u[39] = static_cast<std::uint8_t>(c.tzCode | 0x80);
    std::memcpy(u + 40, c.where, 12);
    std::memcpy(u + 52, c.who, 12);
}

// Days since 1970-01-01. Years run from March, which puts the leap day last, in eras of 400 years
// or 146097 days; 1970-01-01 comes to 719468 before the subtraction, hence 0.
std::int32_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int32_t>(era * 146097 + static_cast<std::int64_t>(doe) - 719468);
}

std::int64_t asSeconds(const MetaTime& t) {
    std::int64_t days = daysFromCivil(t.year + 1900, static_cast<unsigned>(t.mon + 1), static_cast<unsigned>(t.mday));
    return days * 86400 + t.hour * 3600 + t.min * 60 + t.sec;
}
}  // namespace

void UmidTestHooks::reset() { g = GenState{}; }

// Takes the nearest row; the strict comparison keeps the earlier one on a tie, so 15, equally far
// from 0 and 30, gets the code of 0.
std::int32_t umidZoneCodeOf(std::int32_t offset) {
    std::int32_t best = 0, distance = 1500;
    for (const Zone& z : kZones) {
        std::int32_t d = std::abs(offset - z.minutes);
        if (d < distance) {
            distance = d;
            best = z.code;
        }
    }
    return best;
}

std::int32_t umidZoneQuarterHours(std::int32_t code) {
    for (const Zone& z : kZones)
        if (z.code == code) return z.minutes / 15;
    return 0;
}

// Adds the days of whole years, the earlier leap days, the months before m and this year's leap
// day. The day is not range-checked, and umidGenSnapClock relies on that: day 0 of March 2024 is
// 29 February, and a day past the month's end lands in the next month.
std::int32_t umidModifiedJulianDate(std::int32_t y, std::int32_t m, std::int32_t d) {
    static constexpr std::int32_t kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    if (m < 1 || m > 12) return 0;
    return 365 * y + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 + kBefore[m - 1] + (isLeap(y) && m > 2 ? 1 : 0) +
           d - 678941;
}

void umidGenInit() {
    g = GenState{};
    // Seeded from the system's entropy: a time-of-day seed repeats across processes.
    std::uint32_t seed = win32::systemIdentity().randomSeed();
    umidGenPrs24(0, seed);
    umidGenPrs16(0, seed & 0xFFFF);
}

std::int32_t umidGenPrs16(std::int32_t mode, std::uint32_t seed) { return prs(g.prs16, mode, seed, false); }
std::int32_t umidGenPrs24(std::int32_t mode, std::uint32_t seed) { return prs(g.prs24, mode, seed, true); }

// Widens the 6-byte address to 8 by putting FF FE after its third byte. If no address can be read,
// node keeps what it held and the result is -1.
std::int32_t umidGenGetNodeId(UmidGenContext* ctx) {
    if (!ctx) return -1;
    if (META_LOCK(5) != 0) {
        META_ERR("MetaErr", 5, 0, 0);
        return -1;
    }
    std::uint8_t mac[6];
    bool ok = win32::systemIdentity().nodeAddress(mac);
    if (ok) {
        const std::uint8_t node[8] = {mac[0], mac[1], mac[2], 0xFF, 0xFE, mac[3], mac[4], mac[5]};
        std::memcpy(ctx->node, node, 8);
    }
    if (META_UNLOCK(5) != 0) {
        META_ERR("MetaErr", 5, 1, 0);
        return -1;
    }
    return ok ? 0 : -1;
}

// Returns a free index from 0 to 7 with its context cleared, or kSlots when all are taken or a
// lock step fails. A slot obtained here must go back through umidReleaseSlot.
std::int32_t umidTakeSlot() {
    if (META_LOCK(2) != 0) {
        META_ERR("MetaErr", 2, 0, 0);
        return kSlots;
    }
    std::int32_t n = 0;
    while (n < kSlots && g.slotUsed[n]) ++n;
    if (n < kSlots) {
        g.slotUsed[n] = true;
        g.slot[n] = UmidGenContext{};
    }
    if (META_UNLOCK(2) != 0) {
        META_ERR("MetaErr", 2, 1, 0);
        if (n < kSlots) g.slotUsed[n] = false;
        return kSlots;
    }
    return n;
}

// Ignores the kSlots of a failed umidTakeSlot. A lock failure is only logged, since returning
// early would leave the slot taken.
void umidReleaseSlot(std::int32_t slot) {
    if (slot < 0 || slot >= kSlots) return;
    if (META_LOCK(2) != 0) META_ERR("MetaErr", 2, 2, 0);
    g.slotUsed[slot] = false;
    if (META_UNLOCK(2) != 0) META_ERR("MetaErr", 2, 3, 0);
}

// The offset is local minus UTC with dates included, so 00:10 on the 15th against 23:10 on the
// 14th gives 60. The outputs are written even when the clock read fails, so check the result
// before using them.
std::int32_t umidGetLocalTimeInfo(MetaTime* time, std::int32_t* offset, std::int32_t* tzCode) {
    if (!time || !offset || !tzCode) return -1;
    MetaTime utc{}, local{};
    std::int32_t r = metaGetLocalTime(&utc, &local);
    *time = local;
    *offset = static_cast<std::int32_t>((asSeconds(local) - asSeconds(utc)) / 60);
    *tzCode = umidZoneCodeOf(*offset);
    return r;
}

// Call this before umidGenSnapClock, whose day, frame count and random numbers it would wipe.
// Clock fields, frame offset, where and who are left to the caller. On -1 for an unreadable node
// the parameters are set all the same, and umidGetBasicUmid carries on.
std::int32_t umidGenSetParam(UmidGenContext* ctx, std::int32_t fpsCode, std::int32_t reserved1,
                             std::int32_t reserved2, std::int32_t mtSetting, std::int32_t mMethod,
                             std::int32_t iMethod) {
    if (!ctx) return -1;
    ctx->fpsCode = fpsCode;
    ctx->reserved1 = reserved1;
    ctx->reserved2 = reserved2;
    ctx->materialTypeSetting = mtSetting;
    ctx->materialMethod = mMethod;
    ctx->instanceMethod = iMethod;
    ctx->mjd = 0;
    ctx->frameCountInDay = ctx->rawFrameCount = ctx->frameOffsetCopy = 0;
    ctx->rand24 = ctx->rand16 = 0;
    ctx->materialType = 0x0D;
    std::memset(ctx->lastUmid, 0, sizeof ctx->lastUmid);
    if (umidGenGetNodeId(ctx) != 0) {
        META_ERR("MetaErr", 5, 2, 0);
        return -1;
    }
    return 0;
}

std::int32_t umidGenSnapClock(UmidGenContext* ctx) {
    if (!ctx) return -1;
    UmidGenContext& c = *ctx;
    // Local 00:10 in a zone of +60 gives 10 - 60 = -50, which becomes 1390, or 23:10, on the day
    // before. Table offsets stay within 780 minutes, so one day's correction is enough.
    std::int32_t minutes = c.hour * 60 + c.min - umidZoneQuarterHours(c.tzCode) * 15;
    std::int32_t day = c.mday;
    if (minutes < 0) {
        --day;
        minutes += 1440;
    } else if (minutes >= 1440) {
        ++day;
        minutes -= 1440;
    }
    std::int32_t hour = minutes / 60, minute = minutes % 60;
    c.mjd = umidModifiedJulianDate(c.year + 1900, c.mon + 1, day);
    std::int64_t secondsOfDay = hour * 3600 + minute * 60 + c.sec;
    std::int32_t code = c.fpsCode == 5 ? 7 : c.fpsCode == 6 ? 8 : c.fpsCode;
    if (code < 2 || code > 8) code = 3;
    // Needs 64 bits: a day at 30 frames, times 1000, is 2,592,000,000, beyond a signed 32-bit
    // value.
    std::int64_t frames;
    if (code == 2 || code == 7)
        frames = c.frame + 25 * secondsOfDay;
    else if (code == 4)
        frames = (c.frame + 24 * secondsOfDay) * 1000 / 1001;
    else
        frames = (c.frame + 30 * secondsOfDay) * 1000 / 1001;
    c.rawFrameCount = static_cast<std::int32_t>(frames);
    c.snapClock = static_cast<std::uint32_t>(secondsOfDay) * kPerSecond;
    std::int32_t r24 = umidGenPrs24(1, 0), r16 = umidGenPrs16(1, 0);
    if (r24 < 0 || r16 < 0) return -1;
    c.rand24 = static_cast<std::uint32_t>(r24);
    c.rand16 = static_cast<std::uint32_t>(r16);
    return 0;
}

// Writes bytes 16 to 31: clock value plus count, day, zone and node. The count in g is common to
// all contexts, so callers within one second get different numbers. Returns 0 once the second's
// 49700 numbers are used up or a lock step fails.
std::int32_t umidGenOriBasicMaterialNumber(UmidGenContext* ctx, std::uint8_t* u) {
    if (!ctx || !u) return 0;
    UmidGenContext& c = *ctx;
    if (META_LOCK(6) != 0) {
        META_ERR("MetaErr", 6, 0, 0);
        return 0;
    }
    std::uint32_t n;
    if (c.snapClock == g.lastSnap && static_cast<std::uint32_t>(c.mjd) == g.lastMjd) {
        n = g.running;
    } else {
        g.lastSnap = c.snapClock;
        g.lastMjd = static_cast<std::uint32_t>(c.mjd);
        // Drawn once when the second changes and kept in g: later calls bring their own rand24,
        // and a moving start could repeat a number.
        g.countStart = c.rand24 % kPerSecond;
        n = 0;
        c.made = 0;
    }
    ++c.made;
    g.running = n + 1;
    std::uint32_t start = g.countStart;
    bool unlocked = META_UNLOCK(6) == 0;
    if (!unlocked) META_ERR("MetaErr", 6, 1, 0);
    if (n + 1 > kPerSecond || !unlocked) return 0;
    // The modulo wraps inside the second's own block: with a start of 49699 the first number adds
    // 49699 and the next adds 0.
    putLe32(u + 16, c.snapClock + (start + n) % kPerSecond);
    putMjd(u + 20, c.mjd);
    u[23] = static_cast<std::uint8_t>(c.tzCode | 0x80);
    if (c.materialMethod == 1) {
        std::memcpy(u + 24, c.node, 8);
    } else {
        u[24] = static_cast<std::uint8_t>(c.rand16);
        u[25] = static_cast<std::uint8_t>(c.rand16 >> 8);
        std::memcpy(u + 26, c.node, 6);
    }
    META_TRACE("umidGenOriBasicMaterialNumber() snap_clk: mjd: tzone:", c.snapClock,
               static_cast<std::uint32_t>(c.mjd), static_cast<std::uint32_t>(c.tzCode), 0, 0);
    return 1;
}

// length counts the bytes after byte 12: 0x13 is 19, and 13 + 19 = 32, while 0x33 is 51 and makes
// 64. On failure the first 32 bytes are zeroed.
static std::int32_t makeBasic(UmidGenContext* ctx, std::uint8_t* u, std::uint8_t length) {
    std::memcpy(u, kSmpteUmidLabel, 10);
    u[10] = materialTypeByte(ctx->materialTypeSetting);
    u[11] = methodByte(*ctx);
    u[12] = length;
    u[13] = u[14] = u[15] = 0;
    if (!umidGenOriBasicMaterialNumber(ctx, u)) {
        std::memset(u, 0, 32);
        return 0;
    }
    return 1;
}

std::int32_t umidGenOriBasicUmid(UmidGenContext* ctx, std::uint8_t* out) {
    if (!ctx || !out) return 0;
    if (!makeBasic(ctx, out, 0x13)) return 0;
    std::memset(ctx->lastUmid, 0, sizeof ctx->lastUmid);
    std::memcpy(ctx->lastUmid, out, 32);
    return 1;
}

// The material number is written before normaliseFrameCount can move the day on, so it keeps the
// day of the snapped clock while the source pack takes the day reached with the offset.
std::int32_t umidGenOriExtendedUmid(UmidGenContext* ctx, std::uint8_t* out) {
    if (!ctx || !out) return 0;
    if (!makeBasic(ctx, out, 0x33) || !normaliseFrameCount(*ctx)) {
        std::memset(out, 0, 64);
        return 0;
    }
    writeSourcePack(*ctx, out);
    std::memcpy(ctx->lastUmid, out, 64);
    return 1 | 4;
}

// Derives a new instance in place; u needs 64 bytes even when it holds a basic UMID. Returns 0 on
// failure, otherwise 2, plus 4 if a source pack was added or 8 if bytes 32 to 39 were cleared.
std::int32_t umidGenUpdateUmid(UmidGenContext* ctx, std::uint8_t* u) {
    if (!ctx || !u) return 0;
    UmidGenContext& c = *ctx;
    // Bytes 12 to 15 are left out because deriving changes length and instance number. A UMID
    // other than the last one handled gets new random numbers.
    if (std::memcmp(u, c.lastUmid, 12) != 0 || std::memcmp(u + 16, c.lastUmid + 16, 16) != 0) {
        std::int32_t r24 = umidGenPrs24(1, 0), r16 = umidGenPrs16(1, 0);
        if (r24 < 0 || r16 < 0) return 0;
        c.rand24 = static_cast<std::uint32_t>(r24);
        c.rand16 = static_cast<std::uint32_t>(r16);
    }
    if (!normaliseFrameCount(c)) return 0;
    std::uint8_t oldType = u[10];
    u[10] = materialTypeByte(c.materialTypeSetting);
    std::uint8_t oldLow = u[11] & 0x0F;
    if (oldLow == 0x0F) {
        u[11] = 0x43;
        u[13] = u[14] = u[15] = 0;
    } else if (c.mode != 2) {
        if (c.instanceMethod == 0) {
            u[11] = static_cast<std::uint8_t>((u[11] & 0xF0) | 3);
            // Counts on from a number made by the same method, 0 to 1 to 2; 255 goes to 1, since 0
            // is what makeBasic writes. After another method the count starts at 2.
            u[13] = oldLow == 3 ? static_cast<std::uint8_t>(u[13] == 255 ? 1 : u[13] + 1) : 2;
            u[14] = static_cast<std::uint8_t>(c.rand16);
            u[15] = static_cast<std::uint8_t>(c.rand16 >> 8);
        } else if (c.instanceMethod == 1) {
            u[11] = static_cast<std::uint8_t>((u[11] & 0xF0) | 2);
            u[13] = static_cast<std::uint8_t>(c.rand24);
            u[14] = static_cast<std::uint8_t>(c.rand24 >> 8);
            u[15] = static_cast<std::uint8_t>(c.rand24 >> 16);
        } else {
            u[11] = static_cast<std::uint8_t>(u[11] & 0xF0);
            u[13] = u[14] = u[15] = 0;
            if (!umidGenOriBasicMaterialNumber(&c, u)) return 0;
        }
    }
    std::int32_t result = 2;
    if (u[12] == 0x13) {
        u[12] = 0x33;
        writeSourcePack(c, u);
        result |= 4;
    } else if (oldType >= 1 && oldType <= 4) {
        std::memset(u + 32, 0, 8);
        result |= 8;
    }
    std::memcpy(c.lastUmid, u, 64);
    return result;
}

// Makes one original UMID from the current time and reports the time and zone used. On failure out
// is zeroed, except when no slot can be had: then it is left as it was.
std::int32_t umidGetBasicUmid(std::uint32_t reportValue, std::uint8_t* out, UmidRequest* request) {
    if (!out || !request) return -1;
    std::int32_t slot = umidTakeSlot();
    if (slot >= kSlots) {
        META_ERR("MetaErr", reportValue, 0, 0);
        return -1;
    }
    UmidGenContext& c = g.slot[slot];
    std::int32_t made = 0;
    if (META_LOCK(6) != 0) {
        META_ERR("MetaErr", reportValue, 6, 0);
    } else {
        MetaTime t{};
        std::int32_t timeOk = umidGetLocalTimeInfo(&t, &c.utcOffsetMinutes, &c.tzCode);
        // Released before the UMID is made, since umidGenOriBasicMaterialNumber takes lock 6
        // itself.
        bool unlocked = META_UNLOCK(6) == 0;
        if (timeOk == 0 && unlocked) {
            c.sec = t.sec, c.min = t.min, c.hour = t.hour, c.mday = t.mday, c.mon = t.mon, c.year = t.year;
            c.mode = request->mode;
            request->tzCode = c.tzCode;
            request->utcOffsetMinutes = c.utcOffsetMinutes;
            request->sec = t.sec, request->min = t.min, request->hour = t.hour;
            request->mday = t.mday, request->mon = t.mon, request->year = t.year;
            // A node that cannot be read stays zero; the UMID is still made.
            umidGenSetParam(&c, request->fpsCode, 0, 0, 0, 1, 0);
            if (umidGenSnapClock(&c) == 0) made = umidGenOriBasicUmid(&c, out);
        }
    }
    umidReleaseSlot(slot);
    if (!made) {
        std::memset(out, 0, 32);
        META_ERR("MetaErr", reportValue, 1, 0);
        return -1;
    }
    return 0;
}

std::int32_t umidGetUmidLen(const std::uint8_t* u) {
    if (!u || std::memcmp(u, kSmpteUmidLabel, 10) != 0 || u[10] == 0 || u[10] > 15) return -1;
    if (u[12] == 0x13) return 32;
    if (u[12] == 0x33) return 64;
    return -1;
}

// Accepts only a basic UMID of the given type; -2 and -3 mean the header fits but the low nibble
// of byte 11 is 0 or 15.
std::int32_t umidChkUmidHeader(const std::uint8_t* u, std::uint8_t type) {
    if (!u || std::memcmp(u, kSmpteUmidLabel, 10) != 0 || u[10] != type || u[12] != 0x13) return -1;
    std::uint8_t low = u[11] & 0x0F;
    return low == 0 ? -2 : low == 15 ? -3 : 32;
}

// Kind 0 wants instance bytes 00 00 00, kind 1 wants FF 00 00, and other kinds take whatever is
// not FF 00 00, zeros included. The label is not compared here.
std::int32_t umidChkBasicUmidInstance(std::int32_t kind, const std::uint8_t* u) {
    if (!u || u[10] != 0x0D || u[12] != 0x13) return -1;
    bool ffInstance = u[13] == 0xFF && u[14] == 0 && u[15] == 0;
    bool zero = u[13] == 0 && u[14] == 0 && u[15] == 0;
    bool fits = kind == 0 ? zero : kind == 1 ? ffInstance : !ffInstance;
    if (!fits) return -1;
    std::uint8_t low = u[11] & 0x0F;
    return low == 0 ? -2 : low == 15 ? -3 : 32;
}
