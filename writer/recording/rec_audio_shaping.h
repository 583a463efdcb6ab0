#pragma once
// Audio held to the sample counts the disc layout allows per frame and per clip, the duration
// rules of the layout, and the timecode the engine writes when it regenerates one.

#include <cstdint>
#include <memory>
#include <vector>

#include "truv/TRUVSourceBuffer.h"

namespace NorlWriter {

inline constexpr std::uint8_t kAudioFillByte = 0xD5;

// A channel's buffer made anew: a cut, padded or extended copy of a source buffer.
class NewAudioBuffer : public truv::TRUVSourceBuffer {
public:
    static std::shared_ptr<NewAudioBuffer> cut(const truv::TRUVSourceBuffer& source, std::uint32_t n);
    static std::shared_ptr<NewAudioBuffer> padded(const truv::TRUVSourceBuffer& source, std::uint32_t n,
                                                  std::uint8_t fill);
    // Repeats the source's last bytesPerSample bytes; zeros when the source holds none.
    static std::shared_ptr<NewAudioBuffer> extended(const truv::TRUVSourceBuffer& source, std::uint32_t n,
                                                    std::uint32_t bytesPerSample);
    const std::uint8_t* data() const override { return m_bytes.data(); }
    std::uint32_t size() const override { return static_cast<std::uint32_t>(m_bytes.size()); }

private:
    explicit NewAudioBuffer(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    std::vector<std::uint8_t> m_bytes;
};

using AudioBufferPtr = std::shared_ptr<truv::TRUVSourceBuffer>;

// True when the buffer was replaced by one of the frame's accepted length.
bool shapeFrameAudio(std::int32_t fps, std::uint32_t bytesPerSample, AudioBufferPtr& buffer);

// Samples at 48 kHz that n frames hold; 0 for a type without audio.
std::int64_t getAudioSampleCount(std::int32_t fps, std::int64_t frames);
// Two seconds of frames; -1 for an unknown type.
std::int32_t getMinimumDuration(std::int32_t fps);
// 0 60 Hz, 1 50 Hz, 2 24, 3 none.
std::int32_t getTimecodeSystem(std::int32_t fps);

// 50p and 59.94p timecodes count frame pairs; `second` tells the pair's second frame, carried in
// bit 7 of the timecode byte that pairFlagByte names for the timecode system.
struct FramePair {
    std::uint64_t count;
    std::uint8_t second;
};
inline FramePair framePairOf(std::int32_t fps, std::uint64_t frames) {
    if (fps != 4 && fps != 5) return {frames, 0};
    return {frames / 2, static_cast<std::uint8_t>(frames % 2)};
}
inline int pairFlagByte(std::int32_t system) { return system == 0 || system == 2 ? 1 : 3; }

// Makes the channel's bytes exactly the clip's total: the excess is cut from the newest buffers
// backwards (a buffer may shrink to nothing, never below), a shortfall extends the newest one.
// written: bytes of the channel already handed on, not in queued. False when the written bytes
// alone exceed the total (nothing left to cut).
bool fixClipEndAudio(std::int32_t fps, std::uint32_t bytesPerSample, std::int64_t frames, std::uint64_t written,
                     std::vector<AudioBufferPtr>& queued);

// Throws TRUVDriver2Exception for a duration the layout cannot hold.
void checkDuration(std::int32_t fps, std::int64_t duration);

class TimeCodeConverter {
public:
    // Throws for a type without a timecode system.
    void setup(std::int32_t fps, bool dropFrame);
    bool ready() const { return m_ready; }
    std::int32_t mode() const { return m_mode; }
    // 4 timecode bytes (frames first) and 4 zero bytes.
    void frameToTime(std::int32_t frames, std::uint8_t out[8]) const;
    std::int32_t timeToFrame(const std::uint8_t timecode[4]) const;

private:
    std::int32_t m_mode = 0;
    bool m_ready = false;
};

// The continuous timecode of the regenerating mode, following the previous clip on the disc.
class TimecodeRegenerator {
public:
    std::uint8_t previousClipTimecode[8] = {};
    std::uint8_t endTimecode[8] = {};
    std::int32_t timecodeCount = 0;

    std::int32_t setupTimecode(std::int32_t fps, std::uint32_t dfMode, std::uint8_t* dropFrame);
    // written: frames written including this one; begin and duration of the clip window.
    void regenerate(const std::uint8_t src[8], std::int64_t written, std::int64_t begin, std::int64_t duration,
                    std::uint8_t out[8]);
    const TimeCodeConverter& converter() const { return m_converter; }

private:
    std::int32_t m_fps = 0;
    TimeCodeConverter m_converter;
};

}  // namespace NorlWriter
