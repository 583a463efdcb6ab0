/*
 * Takes the current UTC time from the system identity's clock in whole seconds, so the quarter
 * milliseconds keep their default, and packs a timestamp into eight bytes.
 */
#include "recording/rec_timestamp.h"

#include <ctime>

#include "system_identity.h"

namespace MasterMetadata {

MXFTimestamp currentUtcTimestamp() {
    MXFTimestamp t;
    std::int64_t seconds = 0;
    std::tm tm{};
    win32::SystemIdentity& id = win32::systemIdentity();
    if (!id.now(seconds) || !id.utcTime(seconds, tm)) return t;
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 mean January 2024.
    t.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
    t.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
    t.day = static_cast<std::uint8_t>(tm.tm_mday);
    t.hour = static_cast<std::uint8_t>(tm.tm_hour);
    t.minute = static_cast<std::uint8_t>(tm.tm_min);
    t.second = static_cast<std::uint8_t>(tm.tm_sec);
    return t;
}

void packTimestamp(const MXFTimestamp& t, std::uint8_t out[8]) {
    // High byte first: 2024 is 0x07E8, stored as 07 E8.
    out[0] = static_cast<std::uint8_t>(t.year >> 8);
    out[1] = static_cast<std::uint8_t>(t.year);
    out[2] = t.month;
    out[3] = t.day;
    out[4] = t.hour;
    out[5] = t.minute;
    out[6] = t.second;
    out[7] = t.quarterMs;
}

}  // namespace MasterMetadata
