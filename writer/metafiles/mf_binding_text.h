#pragma once
// Text forms shared by the attribute binders.

#include <cstdint>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "writer/metafiles/mf_disc_paths.h"

namespace NorlWriter {
namespace XMLTemplate {

// A UTC date-time as the records keep it.
struct DateTime {
    std::uint16_t year = 0;
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint8_t zero = 0;
};

// The current UTC time from the system's clock; all zero when it cannot be had.
DateTime utcNow();

void setAttribute(xercesc::DOMElement& element, const wchar_t* name, const std::wstring& value);
std::wstring hexText(const std::uint8_t* bytes, std::size_t count);
// False unless text is exactly 2 * count hexadecimal digits.
bool decodeHex(const std::wstring& text, std::uint8_t* out, std::size_t count);
// The UTC time in the machine's local time with its zone ("Z" at offset zero); empty for no date.
std::wstring localDateText(const DateTime& utc);
// Tokens separated by white space.
std::vector<std::wstring> splitBlanks(const std::wstring& text);
std::wstring trimmed(const std::wstring& text);
bool scanUnsigned(const std::wstring& text, std::uint64_t max, std::uint64_t& value);

// The SMIL clock value of a time value ("smpte-25=00:00:01:00"); 0, or kErrConvert (logged) for a
// kind or frame without one. Kinds 6 to 8 keep frame pairs and are written doubled.
std::uint32_t smpteClockText(const TimecodeValue& value, std::wstring& out);
// Its inverse (kinds 6 to 8 halved back); 0, or kErrBindRequired (logged) for a malformed text.
std::uint32_t parseSmpteClock(const std::wstring& text, TimecodeValue& out);

}  // namespace XMLTemplate
}  // namespace NorlWriter
