/*
 * Builds new UMIDs around a random UUID and does the calendar arithmetic for time values. A UMID
 * is written as a fixed label, a few descriptive bytes and the UUID. Rounding goes from DateTime
 * to std::tm, lets normaliseBrokenDownTime carry any overflow, and returns through
 * setCalendarFields, which narrows its fields and so needs them in range.
 */
#include "core/companion/umid_generation.h"

#include <array>
#include <random>
#include "core/util/assertion.h"

namespace {

const std::array<std::uint8_t, 10> umidLabel = {0x06, 0x0A, 0x2B, 0x34, 0x01,
                                                0x01, 0x01, 0x05, 0x01, 0x01};

// A random (version 4) UUID in RFC 4122 byte order; false when no entropy source is available.
bool createUuid(std::array<std::uint8_t, 16>& uuid) {
    try {
        std::random_device source;
        for (std::size_t i = 0; i < uuid.size(); i += 4) {
            const std::uint32_t word = source();
            for (std::size_t j = 0; j < 4; ++j) uuid[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
        }
    } catch (const std::exception&) {
        return false;
    }
    // The remaining bits stay random: 0xAB becomes 0x4B here for the version, and 0xFF becomes
    // 0xBF below for the variant.
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);
    return true;
}

// Leaves a non-negative remainder in value and returns the carry rounded down: -1 by 60 leaves 59
// and returns -1, where plain division would give -1 and 0.
int floorDiv(int& value, int divisor) {
    int quotient = value / divisor;
    int remainder = value % divisor;
    if (remainder < 0) {
        remainder += divisor;
        --quotient;
    }
    value = remainder;
    return quotient;
}

bool isLeapYear(int yearsSince1900) {
    const long year = static_cast<long>(yearsSince1900) + 1900;
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int monthIndex, int yearsSince1900) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (monthIndex == 1 && isLeapYear(yearsSince1900)) return 29;
    return lengths[monthIndex];
}

}  // namespace

void makeUmid(Umid& umid, std::uint8_t materialType) {
    util::assert_true(umid.bytes.size() >= 32, "UMID holds 32 bytes");
    std::array<std::uint8_t, 16> uuid{};
    // Drawn before the first write, so a failure leaves umid unchanged.
    util::assert_true(createUuid(uuid), "UuidCreate succeeded");
    std::copy(umidLabel.begin(), umidLabel.end(), umid.bytes.begin());
    umid.bytes[10] = materialType;
    umid.bytes[11] = 0x23;
    // The length byte counts the bytes after it: 64 - 13 = 51 (0x33) or 32 - 13 = 19 (0x13).
    umid.bytes[12] = umid.kind == 1 ? 0x33 : 0x13;
    umid.bytes[13] = umid.bytes[14] = umid.bytes[15] = 0;
    std::copy(uuid.begin(), uuid.end(), umid.bytes.begin() + 16);
}

Umid makeDefaultUmid() {
    Umid umid;
    umid.kind = 0;
    umid.bytes.assign(32, 0);
    makeUmid(umid, 0x0F);
    return umid;
}

namespace lumbra {

DateTime makeCurrentDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    DateTime value;
    setCalendarFields(value, utc);
    return value;
}

DateTime roundDateTimeToSecond(const DateTime& value) {
    std::tm time = brokenDownTime(value);
    // A fraction of 124 keeps the second and 125 adds one; 23:59:59 then holds second 60 until the
    // next call carries it.
    time.tm_sec += value.fraction > 124 ? 1 : 0;
    normaliseBrokenDownTime(time);
    DateTime result;
    setCalendarFields(result, time);
    return result;
}

std::tm brokenDownTime(const DateTime& value) {
    std::tm time{};
    time.tm_year = value.year - 1900;
    time.tm_mon = value.month - 1;
    time.tm_mday = value.day;
    time.tm_hour = value.hour;
    time.tm_min = value.minute;
    time.tm_sec = value.second;
    return time;
}

void setCalendarFields(DateTime& value, const std::tm& time) {
    value.year = static_cast<std::uint16_t>(time.tm_year + 1900);
    value.month = static_cast<std::uint8_t>(time.tm_mon + 1);
    value.day = static_cast<std::uint8_t>(time.tm_mday);
    value.hour = static_cast<std::uint8_t>(time.tm_hour);
    value.minute = static_cast<std::uint8_t>(time.tm_min);
    value.second = static_cast<std::uint8_t>(time.tm_sec);
}

void normaliseBrokenDownTime(std::tm& time) {
    // Smallest unit first, because each carry feeds the next field. The month must be 0 to 11
    // before the loops below, as daysInMonth indexes its table with it.
    time.tm_min += floorDiv(time.tm_sec, 60);
    time.tm_hour += floorDiv(time.tm_min, 60);
    time.tm_mday += floorDiv(time.tm_hour, 24);
    time.tm_year += floorDiv(time.tm_mon, 12);
    while (time.tm_mday < 1) {
        // A step back of one year crosses this year's February from March on, otherwise last
        // year's. Day 0 of March 2020 becomes day 366 of March 2019, which the month loop turns
        // into 29 February 2020.
        const int february = time.tm_mon > 1 ? time.tm_year : time.tm_year - 1;
        --time.tm_year;
        time.tm_mday += isLeapYear(february) ? 366 : 365;
    }
    while (time.tm_mday > 366) {
        // The mirror case: day 400 of January 2019 crosses February 2019, loses 365 and becomes
        // day 35 of January 2020, later 4 February.
        const int february = time.tm_mon < 2 ? time.tm_year : time.tm_year + 1;
        time.tm_mday -= isLeapYear(february) ? 366 : 365;
        ++time.tm_year;
    }
    while (time.tm_mday > daysInMonth(time.tm_mon, time.tm_year)) {
        time.tm_mday -= daysInMonth(time.tm_mon, time.tm_year);
        if (++time.tm_mon == 12) {
            time.tm_mon = 0;
            ++time.tm_year;
        }
    }
}

}  // namespace lumbra
