#pragma once
// Text forms of a UMID (dotted bytes, 64 hex digits, urn:smpte:umid:) and the classic-locale
// string streams the readers convert text through.

#include <istream>
#include <sstream>
#include <string>
#include "truv/types.h"

using Umid = truv::UMID;

namespace truv {
// Reads 32 (basic) or 64 (extended) dotted hexadecimal bytes; leaves the UMID as it was on
// failure. Declared beside the type so that lookup finds it from every namespace.
std::istream& operator>>(std::istream& in, UMID& umid);
}  // namespace truv

namespace qarinlib {

// Text conversions that must not follow the user's number format.
class istringstream_classic : public std::istringstream {
public:
    explicit istringstream_classic(const std::string& text);
};

class ostringstream_classic : public std::ostringstream {
public:
    ostringstream_classic();
};

}  // namespace qarinlib

extern const char* const umidUrnPrefix;

// 64 hexadecimal digits to a basic UMID; throws util::assertion_failure otherwise.
Umid parseBasicUmid(const std::string& text);

bool isUmidUrn(const std::string& text);
std::string umidUrnBody(const std::string& text);
Umid parseUmidUrn(const std::string& text);
