#pragma once
// SMIL clock values of the disc layout's timing attributes: "smpte-<rate>[-drop]=hh:mm:ss:ff"
// or "count=<n>fr" / "count=<n>frames".

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumbra {
namespace smptetimecode {

struct Type {
    std::uint8_t rate = 0;  // 0 for a frame count
    bool dropFrame = false;
    bool isCount = false;

    friend bool operator==(const Type& a, const Type& b) {
        return a.rate == b.rate && a.dropFrame == b.dropFrame && a.isCount == b.isCount;
    }
    friend bool operator!=(const Type& a, const Type& b) { return !(a == b); }
};

// The all-zero value stands for an absent timing attribute.
struct Timecode {
    Type type;
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
    std::uint32_t count = 0;

    friend bool operator==(const Timecode& a, const Timecode& b) {
        return a.type == b.type && a.hours == b.hours && a.minutes == b.minutes &&
               a.seconds == b.seconds && a.frames == b.frames && a.count == b.count;
    }
    friend bool operator!=(const Timecode& a, const Timecode& b) { return !(a == b); }
};

class exception : public std::runtime_error {
public:
    explicit exception(const std::string& text) : std::runtime_error(text) {}
};

// Rates must be multiples of 24, 25 or 30; numbers above 255 are refused, not truncated.
Type parseType(const std::string& text);
Timecode parse(const std::string& text);

}  // namespace smptetimecode
}  // namespace lumbra
