#pragma once
// SMPTE 12M timecode arithmetic for one timecode base and drop-frame mode. Frame numbers count
// sub-frames when a sub-frame factor is given (a 50 or 60 frame rate counted on a 25 or 30
// timecode, the sub-frame being the field flag).

#include <cstdint>
#include <memory>

namespace truv {

struct TimecodeFields {
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
    std::uint8_t subFrame = 0;  // the field flag with a factor of 2

    friend bool operator==(const TimecodeFields& a, const TimecodeFields& b) {
        return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds &&
               a.frames == b.frames && a.subFrame == b.subFrame;
    }
};

class TimecodeCalculator {
public:
    virtual ~TimecodeCalculator() = default;
    virtual std::uint8_t base() const = 0;
    virtual bool dropFrame() const = 0;
    virtual std::uint8_t subFrameFactor() const = 0;

    // Hours, minutes, seconds, frames and sub-frame to a frame number within the day. Fields out
    // of range, or a frame label that drop frame skips, throw std::range_error.
    virtual std::int64_t toFrameNumber(const TimecodeFields& fields) const = 0;
    std::int64_t toFrameNumber(std::uint8_t h, std::uint8_t m, std::uint8_t s, std::uint8_t f,
                               std::uint8_t subFrame = 0) const {
        return toFrameNumber(TimecodeFields{h, m, s, f, subFrame});
    }
    // A frame number (normalised into the day first) to its timecode.
    virtual TimecodeFields toTimecode(std::int64_t frameNumber) const = 0;
    // The timecode value split into its fields; the value is already the fields.
    TimecodeFields split(const TimecodeFields& value) const { return value; }
    // Into 0 .. framesPerDay() - 1.
    virtual std::int64_t normalise(std::int64_t frameNumber) const = 0;
    virtual std::int64_t framesPerDay() const = 0;
};

// base: frames per second of the timecode (24, 25, 30, ...; 0 is taken as 1). Drop frame applies
// to bases that are multiples of 30 and is ignored for others. The third argument is the field
// flag of a high frame rate (a factor of 2) or a sub-frame factor (1 to 32).
std::unique_ptr<TimecodeCalculator> createTimecodeCalculator(std::uint8_t base, bool dropFrame, bool highFrameRate);
std::unique_ptr<TimecodeCalculator> createTimecodeCalculator(std::uint8_t base, bool dropFrame,
                                                             std::uint8_t subFrameFactor);

}  // namespace truv
