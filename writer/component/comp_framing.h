#pragma once
// A component's body cut to whole frames of audio, and its duration in frames.

#include <cstdint>

namespace NorlWriter {

struct ComponentFraming {
    std::int32_t fps = 0;            // frame-rate code 1..8
    std::int32_t quantizationBits = 0;
    std::int64_t dataLength = 0;     // bytes of the body element's value
    std::int64_t maxRecordableFrames = 0;
    // Results.
    std::int64_t bodyLength = 0;
    std::int64_t duration = 0;
};

// 0, or -1 when the rate is not recorded, the sample size is unusable, or the duration is below
// two seconds or above the maximum. Codes above 8 are left as they are (0).
std::int32_t correctBodyLengthDuration(ComponentFraming& f);

// Units a rate counts in a second (fields for the interlaced ones), which is also the least
// duration of a component: two seconds of frames. 0 where the rate is not recorded.
std::int64_t componentCountingRate(std::int32_t fps);

}  // namespace NorlWriter
