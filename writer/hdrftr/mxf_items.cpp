/*
 * Translates between local tags, item ids and table positions. A tag is first looked up among the
 * fixed tags, in a sorted list built from the item table on first use, and then among the tags
 * that the source's primer gave to the dynamic items. The fixed tags therefore win when both know
 * a tag. What neither knows becomes MXF_ITEM_UNKNOWN, so callers always get an id.
 */
#include "writer/hdrftr/mxf_items.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Ids are not in ascending order throughout (162 comes after 201), so a position cannot be
// computed from an id and mxfItemIndex has to scan.
constexpr MxfItemDef kItems[kMxfItemCount] = {
    {102, 0},      {103, 0},      {104, 0},      {105, 0},      {106, 0},      {107, 0},      {108, 0},
    {109, 0},      {110, 0},      {111, 0},      {112, 0},      {113, 0},      {114, 0},      {115, 0},
    {116, 0},      {117, 0x3C0A}, {118, 0x3B02}, {119, 0x3B05}, {120, 0x3B06}, {121, 0x3B03}, {122, 0x3B09},
    {123, 0x3B0A}, {124, 0x3B0B}, {125, 0x3C09}, {126, 0x3C01}, {127, 0x3C02}, {128, 0x3C04}, {129, 0x3C05},
    {130, 0x3C06}, {131, 0x1901}, {132, 0x1902}, {133, 0x2701}, {134, 0x3F06}, {135, 0x3F07}, {136, 0x4401},
    {137, 0x4405}, {138, 0x4404}, {139, 0x4403}, {140, 0x4801}, {141, 0x4804}, {142, 0x4B01}, {143, 0x4B02},
    {144, 0x4803}, {145, 0x0201}, {146, 0x0202}, {147, 0x1001}, {148, 0x1502}, {149, 0x1501}, {150, 0x1503},
    {151, 0x1201}, {152, 0x1101}, {153, 0x1102}, {154, 0x4701}, {163, 0x3001}, {164, 0x3004}, {201, 0x3F01},
    {162, 0x3006}, {165, 0x3215}, {166, 0x320C}, {167, 0x3203}, {168, 0x3202}, {169, 0x3216}, {170, 0x3205},
    {171, 0x3204}, {172, 0x3206}, {173, 0x3207}, {174, 0x3208}, {175, 0x3209}, {176, 0x320A}, {177, 0x320B},
    {178, 0x3217}, {179, 0x320E}, {180, 0x320D}, {181, 0x3210}, {182, 0x3211}, {183, 0x3213}, {184, 0x3214},
    {185, 0x3212}, {186, 0x3201}, {187, 0x3301}, {188, 0x3302}, {189, 0x3308}, {190, 0x3303}, {191, 0x330B},
    {192, 0x3307}, {193, 0x3304}, {194, 0x3305}, {195, 0x3306}, {196, 0x3D03}, {197, 0x3D02}, {198, 0x3D04},
    {199, 0x3D07}, {200, 0x3D01}, {202, 0x3D0A}, {203, 0x3D09}, {204, 0x3D10}, {205, 0x3D11}, {206, 0x3D06},
    {155, 0x3F0B}, {156, 0x3F0C}, {157, 0x3F0D}, {158, 0x3F05}, {159, 0x3F08}, {160, 0x3F09}, {161, 0x3F0A},
    {211, 0},      {212, 0},      {213, 0},      {214, 0},      {215, 0},      {216, 0},      {217, 0},
    {218, 0},      {219, 0},      {220, 0},      {221, 0x8201}, {222, 0x4402}, {223, 0x3C03}, {224, 0x3C08},
    {225, 0x3C07}, {226, 0},
};

// Entry i belongs to item 211 + i. The last two are not in ascending order: item 219 has 0x0B and
// item 220 has 0x0A.
constexpr std::uint8_t kDynamicUl[kMxfDynamicItems] = {0x02, 0x03, 0x04, 0x05, 0x06,
                                                       0x07, 0x08, 0x09, 0x0B, 0x0A};

struct TagRow {
    std::uint16_t tag;
    std::int32_t id;
};

// Sorted by tag, searched by halving.
const std::vector<TagRow>& tagRows() {
    static const std::vector<TagRow> rows = [] {
        std::vector<TagRow> r;
        // Tag 0 means that an item has no fixed tag, so those rows stay out of the search list.
        for (const MxfItemDef& d : kItems)
            if (d.tag != 0) r.push_back({d.tag, d.id});
        std::sort(r.begin(), r.end(), [](const TagRow& a, const TagRow& b) { return a.tag < b.tag; });
        return r;
    }();
    return rows;
}

}  // namespace

const MxfItemDef* mxfItemTable() { return kItems; }

std::int32_t mxfItemIndex(std::int32_t id) {
    for (int i = 0; i < kMxfItemCount; ++i)
        if (kItems[i].id == id) return i;
    return -1;
}

std::int32_t mxfTagToItem(std::uint16_t tag, const MxfDynTags* dyn) {
    const std::vector<TagRow>& rows = tagRows();
    auto it = std::lower_bound(rows.begin(), rows.end(), tag, [](const TagRow& r, std::uint16_t t) { return r.tag < t; });
    if (it != rows.end() && it->tag == tag) return it->id;
    // A null dyn limits the search to fixed tags. Tag 0 is refused, so it cannot match an entry
    // that holds 0. A match in slot 6 returns 217, MXF_ITEM_MAXGOP.
    if (dyn)
        for (int i = 0; i < kMxfDynamicItems; ++i)
            if (dyn->tag[i] == tag && tag != 0) return MXF_ITEM_FIRST_DYNAMIC + i;
    return MXF_ITEM_UNKNOWN;
}

std::uint8_t mxfDynamicUlByte(int i) { return i >= 0 && i < kMxfDynamicItems ? kDynamicUl[i] : 0; }
