/*
 * Fits audio to the sample counts of the video frame rate and produces continuous timecode.
 * shapeFrameAudio corrects single frames to an accepted length, and fixClipEndAudio then brings
 * the whole channel to the exact total from getAudioSampleCount. TimecodeRegenerator needs
 * setupTimecode first, which derives the starting count from the previous clip; regenerate then
 * runs once per frame and advances that count inside the clip window. Invalid durations, unknown
 * rates and a converter that was not set up end in fail.
 */
#include "writer/recording/rec_audio_shaping.h"

#include <algorithm>
#include <cstring>

#include "writer/base/error_points.h"
#include "writer/metalib/meta_timecode.h"
#include "writer/recording/rec_engine_seam.h"
#include "writer/metafiles/rec_master_meta.h"

namespace NorlWriter {

namespace {

constexpr std::int64_t kCadence2997[5] = {0, 1602, 3203, 4805, 6406};
constexpr std::int64_t kCadence5994[5] = {0, 801, 1602, 2402, 3203};

// Copies at most keep bytes from the front. A source without data gives an empty vector whatever
// size it reports.
std::vector<std::uint8_t> copyOf(const truv::TRUVSourceBuffer& source, std::size_t keep) {
    const std::uint8_t* d = source.data();
    keep = std::min<std::size_t>(keep, d ? source.size() : 0);
    return std::vector<std::uint8_t>(d, d + keep);
}

struct EmptyBuffer : truv::TRUVSourceBuffer {
    const std::uint8_t* data() const override { return nullptr; }
    std::uint32_t size() const override { return 0; }
};

// The callers count on not getting control back: setup, for one, would otherwise go on to mark an
// unusable converter as ready.
[[noreturn]] void fail(const char* text, std::uint32_t code) { engineFail(text, code); }

}  // namespace

std::shared_ptr<NewAudioBuffer> NewAudioBuffer::cut(const truv::TRUVSourceBuffer& source, std::uint32_t n) {
    std::uint32_t size = source.size();
    // A cut of the whole size or more gives an empty buffer; the unsigned subtraction would wrap
    // otherwise. Plain new is used because make_shared cannot reach the private constructor.
    return std::shared_ptr<NewAudioBuffer>(new NewAudioBuffer(copyOf(source, n >= size ? 0 : size - n)));
}

std::shared_ptr<NewAudioBuffer> NewAudioBuffer::padded(const truv::TRUVSourceBuffer& source, std::uint32_t n,
                                                       std::uint8_t fill) {
    std::vector<std::uint8_t> bytes = copyOf(source, source.size());
    bytes.insert(bytes.end(), n, fill);
    return std::shared_ptr<NewAudioBuffer>(new NewAudioBuffer(std::move(bytes)));
}

std::shared_ptr<NewAudioBuffer> NewAudioBuffer::extended(const truv::TRUVSourceBuffer& source, std::uint32_t n,
                                                         std::uint32_t bytesPerSample) {
    std::vector<std::uint8_t> bytes = copyOf(source, source.size());
    std::size_t base = bytes.size();
    // Without one whole sample there is nothing to repeat, so silence is added. The test for 0
    // also keeps the modulo below from dividing by zero.
    if (bytesPerSample == 0 || base < bytesPerSample) {
        bytes.insert(bytes.end(), n, 0);
    } else {
        bytes.resize(base + n);
        const std::size_t from = base - bytesPerSample;
        // Cycles through the last original sample: with 4 bytes, 2 per sample and n = 4, bytes 2,
        // 3, 2, 3 are appended.
        for (std::size_t i = 0; i < n; ++i) bytes[base + i] = bytes[from + i % bytesPerSample];
    }
    return std::shared_ptr<NewAudioBuffer>(new NewAudioBuffer(std::move(bytes)));
}

// The accepted lengths are in bytes, samples per frame times s. A null buffer is left alone and
// counts as not replaced.
bool shapeFrameAudio(std::int32_t fps, std::uint32_t s, AudioBufferPtr& buffer) {
    if (!buffer) return false;
    const std::uint64_t b = buffer->size();
    std::uint64_t t = 0;
    switch (fps) {
    case 1:
    case 6: t = 1920ull * s; break;
    case 3: t = 2002ull * s; break;
    case 4: t = 960ull * s; break;
    case 2:
    case 7:
        // The 29.97 cadence mixes frame lengths, so several are accepted unchanged; the clip's
        // exact total is settled later by fixClipEndAudio.
        if (b == 1600ull * s || b == 1601ull * s || b == 1602ull * s) return false;
        // Goes up to the next accepted length, with 1602 samples as the ceiling. With s = 3, a
        // buffer of 4804 bytes lies above 1601 samples (4803) and is padded to 4806.
        t = b > 1601ull * s ? 1602ull * s : b > 1600ull * s ? 1601ull * s : 1600ull * s;
        break;
    case 5:
        if (b == 800ull * s || b == 801ull * s) return false;
        t = b > 800ull * s ? 801ull * s : 800ull * s;
        break;
    // A rate without a sample rule gets an unchanged copy and still reports a replacement.
    default: buffer = NewAudioBuffer::padded(*buffer, 0, kAudioFillByte); return true;
    }
    if (b == t) return false;
    if (b > t)
        buffer = NewAudioBuffer::cut(*buffer, static_cast<std::uint32_t>(b - t));
    else
        buffer = NewAudioBuffer::padded(*buffer, static_cast<std::uint32_t>(t - b), kAudioFillByte);
    return true;
}

std::int64_t getAudioSampleCount(std::int32_t fps, std::int64_t n) {
    if (n <= 0) return 0;
    switch (fps) {
    case 1:
    case 6: return 1920 * n;
    case 2:
    // Whole five-frame cycles plus the table entry for the rest: 7 frames give 8008 + 3203 = 11211
    // samples. Working from the total keeps the rounding from building up over a long clip.
    case 7: return 8008 * (n / 5) + kCadence2997[n % 5];
    case 3: return 2002 * n;
    case 4: return 960 * n;
    case 5: return 4004 * (n / 5) + kCadence5994[n % 5];
    default: return 0;
    }
}

// Fractional rates count as their nominal ones, so 29.97 needs 60 frames and 23.976 needs 48. Code
// 8 has a minimum here although getAudioSampleCount gives it no samples.
std::int32_t getMinimumDuration(std::int32_t fps) {
    switch (fps) {
    case 1:
    case 6: return 50;
    case 2:
    case 7: return 60;
    case 3:
    case 8: return 48;
    case 4: return 100;
    case 5: return 120;
    default: return -1;
    }
}

std::int32_t getTimecodeSystem(std::int32_t fps) { return MasterMetadata::getTimecodeSystem(fps); }

bool fixClipEndAudio(std::int32_t fps, std::uint32_t s, std::int64_t frames, std::uint64_t written,
                     std::vector<AudioBufferPtr>& queued) {
    // The target in bytes comes from the clip's frame count, not from adding up the shaped frames,
    // whose lengths need not follow the cadence.
    const std::uint64_t expected = static_cast<std::uint64_t>(getAudioSampleCount(fps, frames)) * s;
    std::uint64_t total = written;
    for (const AudioBufferPtr& b : queued) total += b ? b->size() : 0;
    if (total > expected) {
        // The excess can reach past the newest buffer (at 29.97 it grows by a frame's audio every
        // few thousand frames), so it is taken from as many queued buffers as it needs.
        std::uint64_t excess = total - expected;
        // With an excess of 10 bytes and a newest buffer of 6, that buffer becomes empty and the
        // one before it loses 4. Emptied buffers keep their place in the queue.
        for (auto it = queued.rbegin(); it != queued.rend() && excess > 0; ++it) {
            if (!*it || (*it)->size() == 0) continue;
            const std::uint64_t take = std::min<std::uint64_t>(excess, (*it)->size());
            *it = NewAudioBuffer::cut(**it, static_cast<std::uint32_t>(take));
            excess -= take;
        }
        // Any excess left here lies in bytes already handed on; by then all queued buffers are
        // empty.
        return excess == 0;
    }
    if (total < expected) {
        const std::uint64_t gap = expected - total;
        // extended takes a 32-bit count, and an empty queue has no buffer to grow. The queue is
        // unchanged in both cases.
        if (gap > 0xFFFFFFFFull || queued.empty()) return false;
        // The newest buffer that holds a whole sample gives the sample to repeat.
        auto target = queued.end() - 1;
        // Searches from the newest backwards. If no buffer holds a whole sample, target stays on
        // the newest one, which extended then fills up with zeros.
        for (auto it = queued.end(); it != queued.begin();) {
            --it;
            if (*it && (*it)->size() >= s) {
                target = it;
                break;
            }
        }
        const EmptyBuffer empty;
        // A null entry is treated as an empty buffer. The reference points into the old buffer,
        // which lives until the finished copy is assigned to the entry.
        const truv::TRUVSourceBuffer& from = *target ? **target : static_cast<const truv::TRUVSourceBuffer&>(empty);
        *target = NewAudioBuffer::extended(from, static_cast<std::uint32_t>(gap), s);
    }
    return true;
}

void checkDuration(std::int32_t fps, std::int64_t d) {
    RefusalDetail detail;
    detail.kind = RefusalDetail::Kind::Duration;
    detail.value = d;
    // These rates count timecode in frame pairs, so a clip must end on a whole pair. Comparing
    // with 0 also catches negative odd values, whose remainder is -1. This comes before the length
    // check: 119 frames at rate 5 are refused as odd, 118 as too short.
    if ((fps == 4 || fps == 5) && d % 2 != 0) {
        recordErrorPoint(errorpoint::A(21, 5), detail);
        fail("FPS is 50P or 60P. But duration is odd number.", 0x8900000a);
    }
    const std::int32_t minimum = getMinimumDuration(fps);
    // The -1 of an unknown rate has to be caught here, since no duration from 0 up would be below
    // it.
    if (minimum < 0) fail("unknown MasterMetadata::video.fps", 0x89000010);
    if (d < minimum) {
        detail.value2 = minimum;
        recordErrorPoint(errorpoint::A(21, 6), detail);
        fail("Duration too short", 0x8900000f);
    }
}

// The drop-frame choice matters for timecode system 0 alone; the other systems have one mode each.
// The ready mark is set last, so a failed first setup leaves the converter refusing to convert.
void TimeCodeConverter::setup(std::int32_t fps, bool dropFrame) {
    switch (getTimecodeSystem(fps)) {
    case 0: m_mode = dropFrame ? 2 : 1; break;
    case 1: m_mode = 0; break;
    case 2: m_mode = 3; break;
    default: recordErrorPoint(errorpoint::A(29, 2)); fail("unknown fps", 0x89000010);
    }
    m_ready = true;
}

void TimeCodeConverter::frameToTime(std::int32_t frames, std::uint8_t out[8]) const {
    if (!m_ready) fail("TimeCodeConverter is not setup", 0x89000012);
    const std::uint32_t tc = metaFrmCntToTc(m_mode, frames);
    // Lowest byte first, which puts the frames in byte 0: 0x01020304 becomes 04 03 02 01.
    // timeToFrame puts the bytes together in the same order.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(tc >> (8 * i));
    std::memset(out + 4, 0, 4);
}

std::int32_t TimeCodeConverter::timeToFrame(const std::uint8_t timecode[4]) const {
    if (!m_ready) fail("TimeCodeConverter is not setup", 0x89000012);
    std::uint32_t tc = 0;
    for (int i = 0; i < 4; ++i) tc |= std::uint32_t{timecode[i]} << (8 * i);
    return metaTcToFrmCnt(m_mode, tc);
}

std::int32_t TimecodeRegenerator::setupTimecode(std::int32_t fps, std::uint32_t dfMode, std::uint8_t* dropFrame) {
    m_fps = fps;
    // Bit 6 of the first byte is the drop-frame flag, so a new clip continues in the mode of the
    // previous one.
    std::uint8_t flag = (previousClipTimecode[0] >> 6) & 1;
    const bool unset = std::all_of(previousClipTimecode, previousClipTimecode + 8, [](std::uint8_t b) { return b == 0; });
    if (unset && getTimecodeSystem(fps) == 0) {
        flag = dfMode == 1 ? 1 : 0;
        // Stored back because regenerate takes the flag for its output from here. The result of
        // the all-zero test was saved before, so this write does not turn the empty timecode into
        // a previous clip.
        previousClipTimecode[0] = static_cast<std::uint8_t>((previousClipTimecode[0] & ~0x40) | (flag << 6));
    }
    if (dropFrame) *dropFrame = flag;
    m_converter.setup(fps, flag != 0);
    if (unset) {
        timecodeCount = 0;
        return 0;
    }
    std::uint8_t masked[4];
    // Removes the flag bits that share the bytes with the digits; left in, they would be read as
    // part of the time.
    const std::uint8_t mask[4] = {0x3F, 0x7F, 0x7F, 0x3F};
    for (int i = 0; i < 4; ++i) masked[i] = previousClipTimecode[i] & mask[i];
    const std::int32_t frame = m_converter.timeToFrame(masked);
    // A damaged previous timecode has no frame count: the regenerated one starts at zero.
    std::int32_t count = frame < 0 ? 0 : frame + 1;
    // The converter counts pairs, timecodeCount counts frames. After a previous clip ending at
    // pair 99 the count is (99 + 1) * 2 = 200, which regenerate halves to pair 100 again.
    if (fps == 4 || fps == 5) count *= 2;
    timecodeCount = count;
    return count;
}

void TimecodeRegenerator::regenerate(const std::uint8_t src[8], std::int64_t w, std::int64_t b, std::int64_t d,
                                     std::uint8_t r[8]) {
    // The window covers frames b + 1 to b + d. With b = 10 and d = 5, frames up to 10 repeat the
    // previous clip's timecode, 11 to 15 are regenerated, and 16 onwards repeat the one saved at
    // frame 15.
    if (w <= b) {
        std::memcpy(r, previousClipTimecode, 8);
        return;
    }
    if (w > b + d) {
        std::memcpy(r, endTimecode, 8);
        return;
    }
    const FramePair pair = framePairOf(m_fps, static_cast<std::uint64_t>(timecodeCount));
    std::uint8_t t[8];
    m_converter.frameToTime(static_cast<std::int32_t>(pair.count), t);
    std::memcpy(r + 4, src + 4, 4);
    r[0] = t[0] & 0x3F;
    r[2] = static_cast<std::uint8_t>((t[2] & 0x7F) | (src[2] & 0x80));
    // Bit 6 of the hours byte carries on from the previous clip, not from the source.
    const std::uint8_t hours = static_cast<std::uint8_t>((t[3] & ~0x40) | (previousClipTimecode[3] & 0x40));
    const std::int32_t system = getTimecodeSystem(m_fps);
    if (system == 0) r[0] = static_cast<std::uint8_t>(r[0] | (previousClipTimecode[0] & 0x40));
    // Bit 7 of bytes 1 and 3: the pair flag in its byte, the source's bit in the other.
    r[1] = static_cast<std::uint8_t>(t[1] & 0x7F);
    r[3] = static_cast<std::uint8_t>(hours & 0x7F);
    const int flagAt = pairFlagByte(system), other = flagAt == 1 ? 3 : 1;
    // Set for the second frame of a pair: count 201 is pair 100 with second = 1. At rates without
    // pairs second is 0 and the bit stays clear.
    r[flagAt] = static_cast<std::uint8_t>(r[flagAt] | (pair.second << 7));
    r[other] = static_cast<std::uint8_t>(r[other] | (src[other] & 0x80));
    if (w - b == d) std::memcpy(endTimecode, r, 8);
    // Advances inside the window only, so frames before the clip begins use up no timecode.
    ++timecodeCount;
}

}  // namespace NorlWriter
