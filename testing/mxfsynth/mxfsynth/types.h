#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace mxfsynth {

using Bytes = std::vector<uint8_t>;
using UL = std::array<uint8_t, 16>;
using UUID = std::array<uint8_t, 16>;
using UMID = std::array<uint8_t, 32>;

struct Rational {
    int32_t numerator = 0;
    int32_t denominator = 1;
};

inline bool operator==(const Rational& a, const Rational& b)
{
    return a.numerator == b.numerator && a.denominator == b.denominator;
}

// "060e2b34.0401..." or "06 0E 2B 34 ..." (separators ignored); throws on a malformed text.
UL ulFromHex(const std::string& text);
std::string toHex(const UL& ul);
// Upper-case hexadecimal digits, no separators: a UMID as the NRT documents write it.
std::string umidHex(const UMID& umid);

} // namespace mxfsynth
