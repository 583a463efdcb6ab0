#pragma once
// Tables of the header metadata import: captured items and their widths, rate and coding
// classes, and the save-decision templates.

#include <cstdint>

#include "writer/hdrftr/mehf_info.h"

std::int32_t mxfPicItemIndex(std::int32_t id);  // -1 when not a picture descriptor item
std::int32_t mxfPicItemId(std::int32_t index);
int mxfPicItemWidth(std::int32_t index);
std::int32_t mxfSoundItemIndex(std::int32_t id, bool aes3);
int mxfSoundItemWidth(std::int32_t index, bool aes3);

// 1 to 6 for 60000/1001, 50/1, 30000/1001, 25/1, 24/1, 24000/1001; 0 else.
std::int32_t mxfEditRateClass(const std::uint8_t* rational8);
// Frame-rate code of an edit-rate class; fields: the frame-layout flag.
std::int32_t mxfFpsOfRateClass(std::int32_t rateClass, bool fields);
// Picture-coding class of a label for a descriptor kind; -1: unchanged; -2: not accepted.
std::int32_t mxfPictureCodingClass(const std::uint8_t* label, std::int32_t kind);
bool mxfDynamicRequired(std::int32_t id);

struct MxfTemplateRow {
    std::int32_t role;
    std::int32_t max[3];
    std::int32_t len[6];
};
// Family of a partition pack codec, -1 when none.
std::int32_t mxfTemplateFamily(std::int32_t codec);
const MxfTemplateRow* mxfTemplateRows(std::int32_t family);  // kMxfTemplateRows rows
