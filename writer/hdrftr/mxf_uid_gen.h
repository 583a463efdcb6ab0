#pragma once
// UUIDs from the clock and the network adapter, series of consecutive UUIDs, and the package and
// track UMIDs of an output file derived from base UMIDs.

#include <cstdint>

struct MxfUmidRequest {
    std::int32_t kind;    // 0 to 3
    std::int32_t tracks;  // 0 to 8
    std::uint8_t base[32];
    std::uint8_t base2[32];
    std::int32_t carried;
};

struct MxfUmidSet {
    std::uint8_t material[32];
    std::uint8_t file[32];
    std::uint8_t track[8][32];
};

// 1, or -1 when the second's 10,000,000 UUIDs are used up.
std::int32_t mxfUidGenUuid(std::uint8_t* out16);
// 88 consecutive UUIDs (1,408 bytes) from the base, the first carrying the base timestamp + offset.
void mxfUidGenUuidSeries(std::uint8_t* out, const std::uint8_t* base16, std::uint32_t offset);
std::int32_t mxfUidGenUmids(const MxfUmidRequest* request, MxfUmidSet* out);
std::int32_t mxfUidGenUmidsForHeader(const MxfUmidRequest* request, MxfUmidSet* out);

// The 60-bit timestamp of a UUID.
std::uint64_t mxfUuidTimestamp(const std::uint8_t* uuid16);

// Tests set the generator's clock (testing/writeraccess/hdrftr_access.h).
class MxfUidGenTestHooks {
    friend struct HdrFtrTestAccess;
    static void setClock(std::int64_t second, std::uint64_t counter);
};
