#pragma once
// UMID generation: basic and extended UMIDs from the clock, a per-second counter, the zone and the node.

#include <cstdint>

// The SMPTE UMID label that opens every UMID (10 bytes), and the same bytes as upper-case hex text.
inline constexpr std::uint8_t kSmpteUmidLabel[10] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01};
inline constexpr char kSmpteUmidLabelHex[] = "060A2B34010101050101";

namespace umid_detail {
constexpr bool hexSpellsLabel() {
    constexpr char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 10; ++i)
        if (kSmpteUmidLabelHex[2 * i] != digits[kSmpteUmidLabel[i] >> 4] ||
            kSmpteUmidLabelHex[2 * i + 1] != digits[kSmpteUmidLabel[i] & 15])
            return false;
    return kSmpteUmidLabelHex[20] == '\0';
}
}  // namespace umid_detail
static_assert(umid_detail::hexSpellsLabel(), "the hex text must spell the label");

struct UmidGenContext {
    std::int32_t mode;  // 2: keep the instance number when deriving
    std::int32_t fpsCode;
    std::int32_t tzCode;
    std::int32_t utcOffsetMinutes;
    std::int32_t sec, min, hour, mday, mon, year;  // local time, month 0..11, year since 1900
    std::int32_t frame;
    std::int32_t frameOffset;
    std::uint8_t who[12];  // country, organisation, user
    std::uint8_t spareByte;
    std::uint8_t where[12];  // altitude, longitude, latitude
    std::int32_t reserved1, reserved2;
    std::int32_t materialTypeSetting, materialMethod, instanceMethod;
    std::int32_t mjd;
    std::int32_t reservedWord;
    std::int32_t frameCountInDay, rawFrameCount, frameOffsetCopy;
    std::uint32_t rand24, rand16;
    std::uint32_t snapClock;
    std::uint8_t node[8];
    std::uint8_t materialType;
    std::uint32_t made;
    std::uint8_t lastUmid[64];
};

struct UmidRequest {
    std::int32_t mode, fpsCode;                 // in
    std::int32_t tzCode, utcOffsetMinutes;      // out
    std::int32_t sec, min, hour, mday, mon, year;  // out: local time used
};

struct MetaTime;

void umidGenInit();
std::int32_t umidGetBasicUmid(std::uint32_t reportValue, std::uint8_t* out32, UmidRequest* request);
std::int32_t umidGenSetParam(UmidGenContext* ctx, std::int32_t fpsCode, std::int32_t reserved1,
                             std::int32_t reserved2, std::int32_t materialTypeSetting, std::int32_t materialMethod,
                             std::int32_t instanceMethod);
std::int32_t umidGetLocalTimeInfo(MetaTime* time, std::int32_t* utcOffsetMinutes, std::int32_t* tzCode);
std::int32_t umidGenSnapClock(UmidGenContext* ctx);
std::int32_t umidGenOriBasicUmid(UmidGenContext* ctx, std::uint8_t* out32);
std::int32_t umidGenOriExtendedUmid(UmidGenContext* ctx, std::uint8_t* out64);
std::int32_t umidGenUpdateUmid(UmidGenContext* ctx, std::uint8_t* umid64);
std::int32_t umidGenOriBasicMaterialNumber(UmidGenContext* ctx, std::uint8_t* umid);
// Mode 0 seeds, negative reads, positive steps; the state, or -1 when the lock cannot be taken.
std::int32_t umidGenPrs16(std::int32_t mode, std::uint32_t seed);
std::int32_t umidGenPrs24(std::int32_t mode, std::uint32_t seed);
std::int32_t umidGenGetNodeId(UmidGenContext* ctx);
std::int32_t umidTakeSlot();
void umidReleaseSlot(std::int32_t slot);

std::int32_t umidGetUmidLen(const std::uint8_t* umid);
std::int32_t umidChkUmidHeader(const std::uint8_t* umid, std::uint8_t materialType);
std::int32_t umidChkBasicUmidInstance(std::int32_t kind, const std::uint8_t* umid);

// SMPTE time-zone code of an offset in minutes (nearest row) and the reverse in quarter hours.
std::int32_t umidZoneCodeOf(std::int32_t offsetMinutes);
std::int32_t umidZoneQuarterHours(std::int32_t code);
std::int32_t umidModifiedJulianDate(std::int32_t year, std::int32_t month1to12, std::int32_t day);

// Tests only: part of the library's reset (testing/writeraccess/metalib_access.h).
class UmidTestHooks {
    friend class MetaLibTestHooks;
    static void reset();
};
