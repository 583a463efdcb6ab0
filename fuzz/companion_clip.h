#pragma once
// The clip the clip-folder target lays beside each input, and the UMID its seeds name: both come
// from here, so the seeds reach the frame-by-frame checks against the clip.
#include <cstdio>
#include <string>
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"

namespace fuzzsupport {

struct CompanionClip {
    std::string bytes;
    std::string umid;  // the material package UID in 64 hexadecimal digits
};

inline CompanionClip companionClip() {
    CompanionClip clip;
    mxfsynth::PresetOptions options;
    options.frames = 6;
    options.systemItem = true;  // per-frame timecode and body UMIDs
    options.editClip = [&](mxfsynth::ClipModel& model) {
        for (std::uint8_t byte : model.materialPackageUID) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", byte);
            clip.umid += digits;
        }
    };
    const auto built = mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options));
    clip.bytes.assign(built.bytes.begin(), built.bytes.end());
    return clip;
}

}  // namespace fuzzsupport
