#pragma once
// AVC-Intra knowledge: the class of a stream from its bit rate, the bit rate of a class, and the
// picture essence coding label a descriptor must carry for a profile, size, rate and class.

#include <cstdint>
#include "truv/types.h"

namespace velk {
namespace veridane {

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;  // field height when interlaced
};

// 50, 100, 200, or 0 for no class.
std::uint8_t avcIntraClass(const truv::MXFRational& rate, std::uint32_t bitRate, PictureSize size, bool progressive);

// Bits per second of the class at that size and rate; 0 for a combination without an entry.
std::int32_t expectedAvcIntraFrameSize(std::uint8_t avcClass, bool progressive, PictureSize size,
                                       const truv::MXFRational& rate);

// Fails util::assertion_failure "recognized profile" for a profile_idc outside the table.
truv::KLVKey expectedAvcEssenceCoding(std::uint8_t profileIdc, std::uint8_t constraints, PictureSize size,
                                      bool progressive, const truv::MXFRational& rate, std::uint32_t bitRate);

// ceil(rate) in signed 32-bit division; 0 for a zero denominator.
std::int32_t rateCeiling(const truv::MXFRational& rate);

}  // namespace veridane
}  // namespace velk
