#pragma once
// A calendar date and time with 1/250 s resolution, as the sidecar documents carry it.

#include <cstdint>
#include <istream>

namespace lumbra {

struct DateTime {
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint8_t fraction = 0;  // units of 1/250 s

    friend bool operator==(const DateTime& a, const DateTime& b) {
        return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
               a.minute == b.minute && a.second == b.second && a.fraction == b.fraction;
    }
    friend bool operator!=(const DateTime& a, const DateTime& b) { return !(a == b); }
};

// Reads the lexical form of an XML Schema dateTime; a zone offset is removed so the value
// is held in UTC. The destination changes only on success.
std::istream& operator>>(std::istream& in, DateTime& value);

}  // namespace lumbra
