#pragma once
// The free-space total of rewritable media that the content objects' free-space check uses.

#include <cstdint>
#include <optional>
#include <vector>
#include "writer/volume/zyma_volume.h"

class VolumeFreeSpace {
public:
    struct Run {
        std::uint32_t firstBlock = 0;
        std::uint32_t blockCount = 0;
        bool flag = false;
    };

    void attachHandle(const VolumeHandle& handle) { m_volume.attachHandle(handle); }
    // Bytes in whole free 32-block units; nothing when the volume cannot be asked.
    std::optional<std::uint64_t> getFreeSize();
    const std::vector<Run>& runs() const { return m_runs; }

private:
    AnnulusFileIO::ZYMAVolume m_volume;
    std::vector<Run> m_runs;
};
