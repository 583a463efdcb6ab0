// The disc stand-in's state file reader and the free-run scan over a bitmap. A state that reads
// must read back the same after it is written; a bitmap head that claims more blocks than the
// buffer holds must never make the scan read past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include "platform/discfs/discfs.h"
#include "writer/volume/zyma_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    discfs::State state;
    if (discfs::parse(text, state) == 0) {
        const std::string written = discfs::serialize(state);
        discfs::State again;
        if (discfs::parse(written, again) != 0 || discfs::serialize(again) != written) std::abort();
    }
    std::uint32_t start = 0;
    for (std::size_t i = 0; i < size && i < 4; ++i) start |= std::uint32_t{data[i]} << (8 * i);
    AnnulusFileIO::ZYMAVolume::AreaList runs;
    const AnnulusFileIO::ZYMAVolume::UnAllocatedInfo bitmap(std::vector<std::uint8_t>(data, data + size));
    AnnulusFileIO::ZYMAVolume::scanRuns(bitmap, start % 4096, 0, runs);
    for (const auto& run : runs)
        if (run.m_startBlock % 32 != 0 || std::uint64_t{run.m_startBlock} + run.m_numBlocks > bitmap.blocks()) std::abort();
    return 0;
}
