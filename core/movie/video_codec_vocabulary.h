#pragma once
// Turns the picture-format words of a clip's non-real-time metadata (video codec name, frame-rate
// text, aspect ratio) into kit metadata values, plus the small packed-timecode and BER helpers of
// the real-time sample reader. Every refusal is a util::assertion_failure with a fixed phrase.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include "core/sidecar/nrt_meta.h"
#include "truv/MasterMetadata.h"

namespace lumbra {

// Fills the essence format and the picture attributes the name implies.
void interpretVideoCodec(const std::string& videoCodec, std::shared_ptr<truv::TRUVDefaultMetadata> metadata);
std::uint32_t videoCodecBitRate(const std::string& videoCodec);

bool isProgressiveFormatFps(const std::string& formatFps);
// (numerator, denominator); "variable" gives (0, 0).
std::pair<std::int32_t, std::int32_t> parseFrameRate(const std::string& formatFps);
std::pair<std::uint32_t, std::uint32_t> parseRatio(const std::string& text, char separator);
std::uint32_t parseUInt32(const std::string& text);
std::uint8_t parseUInt8(const std::string& text);

std::optional<std::string> nrtFormatFps(const NonRealTimeMeta& nrt);
std::optional<std::string> nrtVideoCodec(const NonRealTimeMeta& nrt);
std::optional<std::string> nrtAspectRatio(const NonRealTimeMeta& nrt);

// Packed 12M timecode: bytes 0-3 frames, seconds, minutes, hours in BCD; the flag bits stay.
using PackedTimecode = std::array<std::uint8_t, 8>;
void setTimecodeFrames(PackedTimecode& timecode, std::uint8_t value);
void setTimecodeSeconds(PackedTimecode& timecode, std::uint8_t value);
void setTimecodeMinutes(PackedTimecode& timecode, std::uint8_t value);
void setTimecodeHours(PackedTimecode& timecode, std::uint8_t value);

// Size of a BER length field from its form: 1 for the short form, else 0x81..0x88.
std::size_t berLengthFieldSize(std::uint8_t form);

}  // namespace lumbra
