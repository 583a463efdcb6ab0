#pragma once
// The codes of a file on the recording media, in its disc form and in the write-once form of the
// metadata files alike.

#include <cstdint>

namespace AnnulusFileIO {

inline constexpr std::uint32_t kRMediaNotOpen = 0x82000006;
inline constexpr std::uint32_t kRMediaOpenFailed = 0x82000005;
inline constexpr std::uint32_t kRMediaInvalidHandle = 0x82000027;
// The fill buffer could not be made for a write.
inline constexpr std::uint32_t kRMediaNoBuffer = 0x82000028;
// Codes of the write-once form's steps.
inline constexpr std::uint32_t kRMediaWriteFailed = 0x8200000D;
inline constexpr std::uint32_t kRMediaSizeFailed = 0x8200001C;
inline constexpr std::uint32_t kRMediaReadFailed = 0x8200001F;

}  // namespace AnnulusFileIO
