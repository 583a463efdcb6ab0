#pragma once
// The engine's item table: item ids with their default local tags, in table order.

#include <cstdint>

#include "writer/hdrftr/mehf_info.h"

struct MxfItemDef {
    std::int32_t id;
    std::uint16_t tag;  // 0: from the primer, or none
};

enum : std::int32_t {
    MXF_ITEM_UNKNOWN = 101,
    MXF_ITEM_FIRST_DYNAMIC = 211,
    MXF_ITEM_MAXGOP = 217,
    MXF_ITEM_END = 227,
};

const MxfItemDef* mxfItemTable();  // kMxfItemCount entries
std::int32_t mxfItemIndex(std::int32_t id);  // -1 when not in the table
// Item id of a local tag: the tagged items, then the dynamic items by their primer tags; 101 else.
std::int32_t mxfTagToItem(std::uint16_t tag, const MxfDynTags* dyn);
// Dynamic item i (0 to 9): UL byte 13.
std::uint8_t mxfDynamicUlByte(int i);
