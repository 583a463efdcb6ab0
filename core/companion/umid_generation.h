#pragma once
// Fresh UMIDs and the time values of a new metadata record.

#include <cstdint>
#include <ctime>
#include "core/companion/umid_text.h"
#include "core/sidecar/date_time.h"

// Overwrites the first 32 bytes with a new SMPTE 330M UMID of the given material type.
void makeUmid(Umid& umid, std::uint8_t materialType);

// A basic UMID of material type 0x0F, the default of every record's UMID.
Umid makeDefaultUmid();

namespace lumbra {

// The current UTC time in whole seconds.
DateTime makeCurrentDateTime();

// The nearest whole second; carries into the next day, month and year as needed.
DateTime roundDateTimeToSecond(const DateTime& value);

// The calendar fields as a broken-down time (the fraction has no place there).
std::tm brokenDownTime(const DateTime& value);

// Sets the calendar fields from a broken-down time; the fraction stays as it is.
void setCalendarFields(DateTime& value, const std::tm& time);

// Brings every field into range (tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year only).
void normaliseBrokenDownTime(std::tm& time);

}  // namespace lumbra
