#pragma once
// The recording engine's real output: the clip's stream writers over one write manager, the
// header/footer finishing and the clip-end documents. Every byte of the clip is built; only with
// a volume root do the files reach a disc.

#include <cstdint>
#include <memory>
#include <string>

#include "recording/rec_engine_driver.h"

namespace NorlWriter {

inline constexpr std::uint32_t kEngineMehfFinalize = 0x89000015;
inline constexpr std::uint32_t kEngineFormatIntermingle = 0x89000004;

struct EngineOutputSettings {
    // Native folder of the volume; empty: no volume, nothing is written anywhere.
    std::string volumeRoot;
    // Names the clip's folder and files on the volume.
    std::wstring clipId;
};

std::unique_ptr<EngineOutput> makeEngineOutput(EngineOutputSettings settings);

// The engine over its real output, for a source and a clip object (its root and target id).
std::shared_ptr<TRUVDriver2> makeRecordingEngine(std::shared_ptr<TRUVSource2> source,
                                                 std::shared_ptr<ClipObject> clip);

// The layout's name of a clip file slot (video 10, audio 2..9, real-time metadata 1); empty for
// any other slot.
std::wstring clipFileName(std::int32_t slot);

// A volume root as given to the clip writer, as a native folder (UTF-8).
std::string nativeVolumeRoot(const std::wstring& root);

}  // namespace NorlWriter
