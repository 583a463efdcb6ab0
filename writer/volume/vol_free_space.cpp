#include "writer/volume/vol_free_space.h"

namespace {
constexpr std::uint64_t kUnitBlocks = 32;
constexpr std::uint64_t kUnitBytes = kUnitBlocks * 2048;
}  // namespace

std::optional<std::uint64_t> VolumeFreeSpace::getFreeSize() {
    AnnulusFileIO::ZYMAVolume::AreaList answer;
    if (!m_volume.getUnAllocatedSpace(answer)) return std::nullopt;
    m_runs.clear();
    std::uint64_t bytes = 0;
    for (const auto& a : answer) {
        m_runs.push_back({a.m_startBlock, a.m_numBlocks, false});
        // Block counts are 32-bit, so the sum over any answer the driver can give stays far inside 64 bits.
        bytes += (a.m_numBlocks / kUnitBlocks) * kUnitBytes;
    }
    return bytes;
}
