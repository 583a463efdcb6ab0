#pragma once
// Value types shared by the kit's stream side and its header-metadata model.

#include <array>
#include <cstdint>
#include <string>

namespace truv {

// A 16-byte SMPTE universal label or KLV key, byte 0 first.
struct KLVKey {
    std::array<std::uint8_t, 16> bytes{};

    constexpr std::uint8_t operator[](std::size_t i) const { return bytes[i]; }
    friend bool operator==(const KLVKey& a, const KLVKey& b) { return a.bytes == b.bytes; }
    friend bool operator!=(const KLVKey& a, const KLVKey& b) { return !(a == b); }
    friend bool operator<(const KLVKey& a, const KLVKey& b) { return a.bytes < b.bytes; }

    // Identity of labels ignores byte 7, the registry version.
    bool equalsIgnoringVersion(const KLVKey& o) const {
        for (std::size_t i = 0; i < 16; ++i)
            if (i != 7 && bytes[i] != o.bytes[i]) return false;
        return true;
    }
    // Sixteen dotted hexadecimal bytes, e.g. "06.0e.2b.34...".
    std::string toString() const;
};

struct MXFRational {
    std::int32_t numerator = 0;
    std::int32_t denominator = 0;
};

}  // namespace truv
