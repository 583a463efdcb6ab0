#pragma once
// Reduction of a frame's lens-unit and camera-unit metadata sets to the 33-byte camera summary.

#include <cstddef>
#include <cstdint>

constexpr int kRttcItemCount = 17;
constexpr std::size_t kRttcBlockSize = 33;

struct RttcCameraRecord {
    std::uint32_t sizeLimit;
    std::uint32_t runningSize;
    std::uint32_t scratch;
    std::uint32_t lensSets;
    std::uint32_t cameraSets;
    std::uint32_t reserved;
    std::uint8_t block[kRttcBlockSize];
    std::uint32_t occurrences[kRttcItemCount];
};

std::int32_t rttcInitCameraRecord(RttcCameraRecord* record);
// packetSize bounds every read: the packet's own lengths are checked against it.
std::int32_t rttcImpLensUnitSet(RttcCameraRecord* record, const std::uint8_t* packet, std::size_t packetSize,
                                std::uint32_t reportValue);
std::int32_t rttcImpCameraUnitSet(RttcCameraRecord* record, const std::uint8_t* packet, std::size_t packetSize,
                                  std::uint32_t reportValue);
std::int32_t rttcDecodeBerLength(const std::uint8_t* bytes, std::size_t available, std::uint32_t* size,
                                 std::uint32_t* value);
