#pragma once
// Test support: edits of a synthesised clip's description before it is built.

#include <algorithm>
#include <functional>

#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/header_model.h"
#include "testing/mxfsynth/mxfsynth/tables.h"

namespace mehftest {

// A clip edit that changes every picture track.
inline std::function<void(mxfsynth::ClipModel&)> forPicture(std::function<void(mxfsynth::PictureTrack&)> f) {
    return [f](mxfsynth::ClipModel& clip) {
        for (mxfsynth::EssenceTrack& t : clip.tracks)
            if (t.picture) f(*t.picture);
    };
}

// Every occurrence of a label, in the packs and in the header sets, becomes another.
inline void relabel(mxfsynth::FileDescription& d, const char* from, const char* toHex) {
    const mxfsynth::UL a = mxfsynth::tables::label(from), b = mxfsynth::ulFromHex(toHex);
    for (mxfsynth::UL& l : d.essenceContainers)
        if (l == a) l = b;
    for (mxfsynth::MetadataSet& s : d.headerSets)
        for (mxfsynth::Property& p : s.properties)
            for (std::size_t i = 0; i + 16 <= p.value.size(); ++i)
                if (std::equal(a.begin(), a.end(), p.value.begin() + static_cast<std::ptrdiff_t>(i)))
                    std::copy(b.begin(), b.end(), p.value.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace mehftest
