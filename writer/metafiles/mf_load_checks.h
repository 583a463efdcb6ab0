#pragma once
// An index entry as the format mix check sees it.

#include "writer/disc/mixed_check.h"

struct IdxClip;

namespace NorlWriter {

// The video stream kind of TESK recordings.
inline constexpr std::int32_t kTeskStreamKind = 3;

// Frame-rate type, channel count, video type and the first eight audio formats of a clip or
// component entry of the index record, in the master metadata's codes (0 where missing).
MixedCheck::FormatRecord componentFormatRecord(const IdxClip& entry);

}  // namespace NorlWriter
