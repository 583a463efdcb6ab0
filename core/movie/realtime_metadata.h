#pragma once
// One sample of a movie's timed metadata track: the frame's LTC, body UMID and acquisition
// metadata sets.

#include <cstdint>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include "core/movie/movie_frame.h"
#include "core/movie/video_codec_vocabulary.h"
#include "truv/ErrorHandler.h"
#include "truv/uuid.h"

namespace klvutil {

class parse_error : public std::runtime_error {
public:
    parse_error(const std::string& message, const util::uuid& id) : std::runtime_error(message), m_id(id) {}
    const util::uuid& id() const { return m_id; }

private:
    util::uuid m_id;
};

// (value, form): form 1 for the short form, else the long-form byte 0x81..0x88.
std::pair<std::uint64_t, std::uint8_t> readBERLength(std::istream& in, truv::ErrorHandler* handler);

}  // namespace klvutil

namespace lumbra {

// One per movie file read; its flag spans the file's samples.
struct RealtimeMetadataReader {
    truv::ErrorHandler* handler = nullptr;  // borrowed, may be null
    bool lengthFormReported = false;
};

// Reads the sample of size bytes at offset into out. A seen flag is set when the sample has the
// item and is never cleared. Damaged samples throw std::runtime_error.
void readRealtimeMetadata(RealtimeMetadataReader& reader, MovieFrameMetadata& out, std::shared_ptr<std::istream> stream,
                          std::uint64_t offset, std::uint64_t size, bool& timecodeSeen, bool& umidSeen);

// The 16-byte timecode item value in the packed 12M form.
PackedTimecode convertRealtimeTimecode(const std::uint8_t* value);

}  // namespace lumbra
