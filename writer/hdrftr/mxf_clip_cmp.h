#pragma once
// Comparison of the clip being recorded with the source's selected import record: whether the
// source's general metadata region still describes the clip (0) or must be dropped (negative).

#include <cstdint>

struct MxfClipCmp {
    // The source, as imported.
    bool recordRtMeta;                  // the record holds an ANC data descriptor
    std::int32_t recordChannels;        // the record's audio channel count
    std::int32_t d10Elements;           // elements of the record's D-10 sound element layout
    std::int32_t d10ElementSize[8];     // bits per sample of each element
    // The clip being recorded.
    std::int32_t videoCodec;
    std::int32_t channels;
    std::int32_t audioFormat[16];       // 2 and 4: 16-bit; 3 and 5: 24-bit
    std::int32_t rtMetaType;
};

std::int32_t mxfCompareClip(const MxfClipCmp* c);
