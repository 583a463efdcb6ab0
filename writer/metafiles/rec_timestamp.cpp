/*
 * Fills timestamps from the system identity's clock and converts them to and from eight packed
 * bytes. A failed clock read yields the all-zero value, which isCalendarDate rejects.
 */
#include "writer/metafiles/rec_timestamp.h"

#include <ctime>

#include "platform/win32/system_identity.h"

namespace MasterMetadata {

MXFTimestamp currentUtcTimestamp() {
    MXFTimestamp t;
    std::int64_t seconds = 0;
    std::tm tm{};
    win32::SystemIdentity& id = win32::systemIdentity();
    if (!id.now(seconds) || !id.utcTime(seconds, tm)) return t;
    // The C library counts years from 1900 and months from 0. The quarterMs field stays 0, since
    // the clock gives whole seconds.
    t.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
    t.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
    t.day = static_cast<std::uint8_t>(tm.tm_mday);
    t.hour = static_cast<std::uint8_t>(tm.tm_hour);
    t.minute = static_cast<std::uint8_t>(tm.tm_min);
    t.second = static_cast<std::uint8_t>(tm.tm_sec);
    return t;
}

void packTimestamp(const MXFTimestamp& t, std::uint8_t out[8]) {
    // High byte first: 2024 is 0x07E8 and is written as 07 E8.
    out[0] = static_cast<std::uint8_t>(t.year >> 8);
    out[1] = static_cast<std::uint8_t>(t.year);
    out[2] = t.month;
    out[3] = t.day;
    out[4] = t.hour;
    out[5] = t.minute;
    out[6] = t.second;
    out[7] = t.quarterMs;
}

MXFTimestamp unpackTimestamp(const std::uint8_t in[8]) {
    MXFTimestamp t;
    t.year = static_cast<std::uint16_t>(in[0] << 8 | in[1]);
    t.month = in[2];
    t.day = in[3];
    t.hour = in[4];
    t.minute = in[5];
    t.second = in[6];
    t.quarterMs = in[7];
    return t;
}

bool isCalendarDate(const MXFTimestamp& t) {
    // The length of the month is not looked at, so 31 February passes.
    return t.year > 0 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour < 24 &&
           t.minute < 60 && t.second < 60;
}

MXFTimestamp recordingTimestamp() {
    // Initialised once even when threads race; a failed first read is kept too.
    static const MXFTimestamp t = currentUtcTimestamp();
    return t;
}

}  // namespace MasterMetadata
