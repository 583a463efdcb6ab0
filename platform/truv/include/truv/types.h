#pragma once
// Value types shared by the kit's stream side and its header-metadata model.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace truv {

// A 16-byte SMPTE universal label or KLV key, byte 0 first.
struct KLVKey {
    std::array<std::uint8_t, 16> bytes{};

    constexpr std::uint8_t operator[](std::size_t i) const { return bytes[i]; }
    // Keys compare and order as their bytes do, a half at a time: lookups by key compare two
    // numbers rather than call memcmp.
    friend bool operator==(const KLVKey& a, const KLVKey& b) {
        return a.half(0) == b.half(0) && a.half(1) == b.half(1);
    }
    friend bool operator!=(const KLVKey& a, const KLVKey& b) { return !(a == b); }
    friend bool operator<(const KLVKey& a, const KLVKey& b) {
        const std::uint64_t a0 = a.half(0), b0 = b.half(0);
        return a0 != b0 ? a0 < b0 : a.half(1) < b.half(1);
    }

    // Identity of labels ignores byte 7, the registry version.
    bool equalsIgnoringVersion(const KLVKey& o) const {
        for (std::size_t i = 0; i < 16; ++i)
            if (i != 7 && bytes[i] != o.bytes[i]) return false;
        return true;
    }
    bool isZero() const {
        for (auto b : bytes)
            if (b) return false;
        return true;
    }
    // Sixteen dotted hexadecimal bytes, e.g. "06.0e.2b.34...".
    std::string toString() const;

private:
    // Bytes 0-7 or 8-15 as one big-endian number.
    std::uint64_t half(std::size_t which) const {
        std::uint64_t v = 0;
        std::memcpy(&v, bytes.data() + 8 * which, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        v = __builtin_bswap64(v);
#endif
        return v;
    }
};

// A 16-byte identifier that is either a UUID or a universal label (instance UIDs, product UIDs,
// MCA link IDs).
using MXFUID = KLVKey;

struct MXFRational {
    std::int32_t numerator = 0;
    std::int32_t denominator = 0;
};

// A SMPTE 330 UMID: kind 0 basic (32 bytes), 1 extended (64 bytes).
struct UMID {
    std::uint32_t kind = 0;
    std::vector<std::uint8_t> bytes;

    friend bool operator==(const UMID& a, const UMID& b) { return a.kind == b.kind && a.bytes == b.bytes; }
    friend bool operator!=(const UMID& a, const UMID& b) { return !(a == b); }
};

struct MXFTimestamp {
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint8_t quarterMilliseconds = 0;

    friend bool operator==(const MXFTimestamp& a, const MXFTimestamp& b) {
        return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
               a.minute == b.minute && a.second == b.second &&
               a.quarterMilliseconds == b.quarterMilliseconds;
    }
    friend bool operator!=(const MXFTimestamp& a, const MXFTimestamp& b) { return !(a == b); }
};

// Parses "06.0e.2b.34...." (dots optional); throws std::invalid_argument on bad text.
KLVKey keyFromString(const std::string& text);

}  // namespace truv
