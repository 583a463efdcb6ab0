#pragma once
// Character classes and strict UTF-8 decoding of the parser.

#include <cstdint>

namespace xmlchars {

inline bool isSpace(std::uint32_t c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

inline bool isChar(std::uint32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool isNameStart(std::uint32_t c);
bool isNameChar(std::uint32_t c);

enum class Decode { Ok, Invalid, Truncated };
// One UTF-8 sequence in its shortest form (at most four bytes, no surrogate test: that is the
// Char test's job). len receives the bytes used.
Decode decodeUtf8(const unsigned char* p, std::uint32_t available, std::uint32_t& cp, std::uint32_t& len);

}  // namespace xmlchars
