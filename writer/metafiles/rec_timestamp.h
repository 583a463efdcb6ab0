#pragma once
// The MXF timestamp of now and its 8-byte packed form, shared by clips and components.

#include <cstdint>

#include "writer/metafiles/rec_master_meta.h"

namespace MasterMetadata {

// From the system identity's clock, in UTC; all zero when the clock cannot be read.
MXFTimestamp currentUtcTimestamp();
// Year (big-endian), month, day, hour, minute, second, quarter milliseconds.
void packTimestamp(const MXFTimestamp& t, std::uint8_t out[8]);
MXFTimestamp unpackTimestamp(const std::uint8_t in[8]);
// A date a document can carry: month 1-12, day 1-31, hour below 24, minute and second below 60.
bool isCalendarDate(const MXFTimestamp& t);
// The time of this process's recordings: taken on the first call, the same for every later one.
MXFTimestamp recordingTimestamp();

}  // namespace MasterMetadata
