#pragma once
// The questions the movie reader asks of the box reader, one per library query it relies on, each
// answering the library's result code. Sub-handles (meta, a track's sample descriptions) are
// opened and closed through it so that their lifetimes stay the reader's.

#include <array>
#include <cstdint>
#include "core/mp4reader/zq7.h"

namespace lumbra {

struct MovieVideoProfile {
    std::array<std::uint32_t, 6> fields{};               // the first six 32-bit fields
    std::array<std::array<std::uint16_t, 2>, 4> halves{};  // the last four, high half first
};

struct MovieVisualEntry {
    std::uint32_t fourcc = 0;
    std::uint16_t width = 0, height = 0, depth = 0;
};

struct MovieAudioEntry {
    std::uint32_t fourcc = 0;
    std::uint16_t channels = 0, sampleSize = 0;
};

struct MovieAvcConfig {
    std::uint8_t profile = 0, compatibility = 0, level = 0;
};

class MovieBoxQueries {
public:
    virtual ~MovieBoxQueries() = default;
    // Opening the file; a non-zero code ends the read.
    virtual zq7_retcode open(std::uint32_t& foundMask) = 0;
    virtual zq7_retcode majorBrand(std::uint32_t& brand) = 0;
    virtual zq7_retcode movieMediaDuration(std::uint64_t& duration) = 0;
    virtual zq7_retcode movieCreationTime(std::uint64_t& seconds) = 0;
    // level 1 file, 2 movie; 512 when there is no meta box there.
    virtual zq7_retcode openMeta(std::uint32_t level) = 0;
    virtual zq7_retcode metaXml(std::uint64_t& offset, std::uint64_t& length) = 0;
    virtual void closeMeta() = 0;
    virtual zq7_retcode trackCount(std::uint32_t& count) = 0;
    virtual zq7_retcode trackSize(std::uint32_t track, std::uint32_t& width, std::uint32_t& height) = 0;
    virtual zq7_retcode mediaTimescale(std::uint32_t track, std::uint32_t& timescale) = 0;
    virtual zq7_retcode handlerType(std::uint32_t track, std::uint32_t& type) = 0;
    virtual zq7_retcode useTrack(std::uint32_t track) = 0;
    virtual zq7_retcode trackMediaDuration(std::uint32_t track, std::uint64_t& duration) = 0;
    virtual zq7_retcode sampleDuration(std::uint32_t track, std::uint32_t sample, std::uint32_t& duration) = 0;
    virtual zq7_retcode sampleExtent(std::uint32_t track, std::uint32_t sample, std::uint64_t& offset,
                                     std::uint64_t& size) = 0;
    // A refused open ends the read.
    virtual zq7_retcode openSampleDescriptions(std::uint32_t track) = 0;
    virtual void closeSampleDescriptions() = 0;
    virtual zq7_retcode sampleDescriptionCount(std::uint32_t& count) = 0;
    virtual zq7_retcode sampleDescriptionType(std::uint32_t entry, std::uint32_t& type) = 0;
    virtual zq7_retcode visualEntry(std::uint32_t entry, MovieVisualEntry& out) = 0;
    virtual zq7_retcode avcConfig(std::uint32_t entry, MovieAvcConfig& out) = 0;
    virtual zq7_retcode audioEntry(std::uint32_t entry, MovieAudioEntry& out) = 0;
    virtual zq7_retcode videoProfileCount(std::uint32_t& count) = 0;
    virtual zq7_retcode videoProfile(std::uint32_t n, MovieVideoProfile& out) = 0;
};

}  // namespace lumbra
