#pragma once
// The MXF timestamp of now and its 8-byte packed form, shared by clips and components.

#include <cstdint>

#include "recording/rec_master_meta.h"

namespace MasterMetadata {

// From the system identity's clock, in UTC; all zero when the clock cannot be read.
MXFTimestamp currentUtcTimestamp();
// Year (big-endian), month, day, hour, minute, second, quarter milliseconds.
void packTimestamp(const MXFTimestamp& t, std::uint8_t out[8]);

}  // namespace MasterMetadata
