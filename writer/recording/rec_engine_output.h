#pragma once
// The recording engine's real output: the clip's stream writers over one write manager, the
// header/footer finishing and the clip-end documents. Every byte of the clip is built; only with
// a volume root do the files reach a disc.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "writer/recording/rec_engine_driver.h"

namespace NorlWriter {

inline constexpr std::uint32_t kEngineMehfFinalize = 0x89000015;
inline constexpr std::uint32_t kEngineFormatCheck = 0x89000003;
inline constexpr std::uint32_t kEngineFormatIntermingle = 0x89000004;
inline constexpr std::uint32_t kEngineOddOverrun = 0x86000101;

// What the picture bookkeeping decided when the clip ended.
struct ClipCutOutcome {
    std::int32_t status = 0;   // 0 complete, 1 failed, 2 cut for size, 3 for duration, 4 for audio
    std::int64_t end = 0;      // frames up to the clip's end, its begin included
    std::int64_t overrun = 0;  // frames behind the clip's body
    // End positions of the last annulus in its files (video, audio channels 1..8, real-time
    // metadata, sub-stream; -1: none) and the end of its video body.
    std::array<std::int64_t, 11> lastAnnulus{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::int64_t bodyEnd = -1;
};
// What only tests change in every clip's output (through testing/writeraccess/engine_access.h):
// cuts that on this road only a full volume makes, made from what the bookkeeping reports, and a
// recordable maximum in place of the volume's. Unset, nothing changes.
class EngineOutputTestHooks {
    friend struct EngineTestAccess;
    // An empty function removes the adjustment.
    static void setClipCutAdjustment(std::function<void(ClipCutOutcome&)> adjust);
    // A negative value removes the maximum.
    static void setMaxRecordableFrames(std::int64_t frames);
};

struct EngineOutputSettings {
    // Native folder of the volume; empty: no volume, nothing is written anywhere.
    std::string volumeRoot;
    // Names the clip's folder and files on the volume.
    std::wstring clipId;
    // Naming mode 2 with an alias: the alias list gets the clip's record.
    std::int32_t namingMode = 1;
    std::wstring aliasName;
    // The clip object: its volume control serves the repair after a failure.
    std::shared_ptr<ClipObject> clip;
};

std::unique_ptr<EngineOutput> makeEngineOutput(EngineOutputSettings settings);

// The engine over its real output, for a source and a clip object (its root and target id).
std::shared_ptr<TRUVDriver2> makeRecordingEngine(std::shared_ptr<TRUVSource2> source,
                                                 std::shared_ptr<ClipObject> clip);

// The timecode the volume's last clip ended on (its last LTC change of status 3, with the flag bits
// and user bits of its typical user bits), for a regenerated timecode to follow; all zero without
// a volume or a clip on it. Throws TRUVDriver2Exception when the clip's metadata cannot be read.
void previousClipTimecode(const std::wstring& root, std::uint8_t out[8]);

// The layout's name of a clip file slot (video 10, audio 2..9, real-time metadata 1); empty for
// any other slot.
std::wstring clipFileName(std::int32_t slot);

// A volume root as given to the clip writer, as a native folder (UTF-8).
std::string nativeVolumeRoot(const std::wstring& root);

}  // namespace NorlWriter
