#pragma once
// Frame counts and packed BCD timecode of the seven timecode kinds; LTC words; the wall clock.

#include <cstdint>

// Calendar record: month 0..11, year since 1900.
struct MetaTime {
    std::int32_t sec, min, hour, mday, mon, year, wday, yday, isdst;
};

std::int32_t metaTcToFrmCnt(std::int32_t kind, std::uint32_t timecode);
std::uint32_t metaFrmCntToTc(std::int32_t kind, std::int32_t frames);
std::uint32_t metaNormalizeLtc(std::int32_t rate, std::uint32_t ltc);
std::uint32_t metaGetLtcPolarityBit(std::int32_t rate, std::uint32_t ltc);
std::int32_t metaGetFrmPerDay(std::int32_t fpsCode);
// 0, or -1 (reported) when the clock or a conversion failed or its lock could not be taken.
std::int32_t metaGetLocalTime(MetaTime* utc, MetaTime* local);

// Tests only, through testing/writeraccess/metalib_access.h; part of the library's reset too.
class TimecodeTestHooks {
    friend struct MetaLibTestAccess;
    friend class MetaLibTestHooks;
    // Each conversion reports its first bad kind again.
    static void reset();
};
