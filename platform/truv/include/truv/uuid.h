/*
 * Holds a 16-byte identifier and turns its text form into bytes, at compile time where the call is
 * a constant expression. parse fills the bytes in reading order, so equality and ordering go
 * through them from index 0. A default-constructed value is all zero, which is what isNil tests
 * for.
 */
#pragma once
// 16-byte identifier carried by every finding; compared bytewise, first byte most significant.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace util {

struct uuid {
    std::array<std::uint8_t, 16> bytes{};

    constexpr uuid() = default;
    constexpr explicit uuid(const std::array<std::uint8_t, 16>& b) : bytes(b) {}

    // Parses the 8-4-4-4-12 text form, bytes in storage order. Usable in constant expressions.
    static constexpr uuid parse(const char* text) {
        uuid u;
        int byte = 0;
        int nibbles = 0;
        std::uint8_t value = 0;
        for (const char* p = text; *p; ++p) {
            const char c = *p;
            // Dashes are skipped wherever they stand; it is the count of hex digits that decides
            // whether the text is accepted.
            if (c == '-') continue;
            int v = -1;
            if (c >= '0' && c <= '9') v = c - '0';
            else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
            // The byte limit is tested before the digit is stored, so a 33rd digit throws instead
            // of writing past the array. In a constant expression the throw becomes a compile
            // error.
            if (v < 0 || byte >= 16) throw std::invalid_argument("bad uuid text");
            value = static_cast<std::uint8_t>((value << 4) | v);
            if (++nibbles == 2) {
                u.bytes[byte++] = value;
                nibbles = 0;
                value = 0;
            }
        }
        // Catches text that is too short, including a lone last digit.
        if (byte != 16 || nibbles != 0) throw std::invalid_argument("bad uuid text");
        return u;
    }

    constexpr bool isNil() const {
        for (auto b : bytes)
            if (b != 0) return false;
        return true;
    }

    friend constexpr bool operator==(const uuid& a, const uuid& b) {
        for (std::size_t i = 0; i < 16; ++i)
            if (a.bytes[i] != b.bytes[i]) return false;
        return true;
    }
    friend constexpr bool operator!=(const uuid& a, const uuid& b) { return !(a == b); }
    friend constexpr bool operator<(const uuid& a, const uuid& b) {
        for (std::size_t i = 0; i < 16; ++i)
            if (a.bytes[i] != b.bytes[i]) return a.bytes[i] < b.bytes[i];
        return false;
    }
};

}  // namespace util
