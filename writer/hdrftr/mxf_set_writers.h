#pragma once
// The creation side's partition templates: KLV descriptors of every creation kind, their items
// with local tags and value writers, the set key table and the primer's tag lists.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "writer/hdrftr/mehf_info.h"

// Creation kinds: the templates of each output file.
enum : std::int32_t {
    MXF_CRE_D10 = 1,
    MXF_CRE_DV = 2,
    MXF_CRE_MPEG2 = 3,
    MXF_CRE_AUDIO = 4,
    MXF_CRE_AVC = 5,
    MXF_CRE_SUB = 16,
};

// What a value writer sees. Values go to `value`, never at or past `end`.
struct MxfItemCtx {
    std::uint8_t* group;
    std::uint8_t* item;
    std::int32_t channel;
    std::uint8_t* base;      // start of the output area
    std::uint8_t* end;       // 65,536 bytes from the area's start at most
    std::uint8_t* fillBase;  // where the fills measure from (the sub-stream's header: area + 8)
    std::uint8_t* klv;
    std::uint8_t* value;
    std::int32_t kind;
    std::int32_t setId;
    MehfCreationState* cre;
    const MxfImpModInfo* imp;
};

// Bytes written, or -1.
using MxfValueWriter = std::int32_t (*)(MxfItemCtx& ctx, std::int32_t arg);

struct MxfItemDesc {
    std::uint16_t tag;  // 0: the value alone
    MxfValueWriter write;
    std::int32_t arg;
};

struct MxfKlvDesc {
    std::int32_t setId;
    std::vector<MxfItemDesc> items;
};

struct MxfGroupDesc {
    std::int32_t nominal;  // 512 or 65,536; informational
    std::vector<MxfKlvDesc> klvs;
};

using MxfTemplate = std::vector<MxfGroupDesc>;

// Null for a kind without templates.
const MxfTemplate* mxfHeaderTemplate(std::int32_t kind);
const MxfTemplate* mxfFooterTemplate();

// The creation key table: set id to key; null (and "MetaErr") for an id not in it.
const std::uint8_t* mxfCreateSetKey(std::int32_t setId);
// Every (set id, key) row, for the comparison with the kit's dictionary.
struct MxfCreateKeyRow {
    std::int32_t setId;
    std::uint8_t key[16];
};
const std::vector<MxfCreateKeyRow>& mxfCreateKeyRows();

// The UL a primer gives a local tag; false when the tag has none.
bool mxfTagUl(std::uint16_t tag, std::uint8_t* out16);
// The primer's tags of a creation kind, in order.
const std::vector<std::uint16_t>& mxfPrimerTags(std::int32_t kind);

// A channel's default AES3 batches: the channel mode (one 1-byte item) and the fixed channel status
// (one 24-byte item, professional 48 kHz; audio for the LPCM formats 2 and 3, data for 4 and 5).
inline constexpr std::uint8_t kMxfDefaultChannelMode[9] = {0, 0, 0, 1, 0, 0, 0, 1, 1};
constexpr std::size_t kMxfChannelStatusBatchSize = 32;
void mxfDefaultChannelStatus(std::int32_t audioFormat, std::uint8_t out[kMxfChannelStatusBatchSize]);

// Bytes of one channel's clip-wrapped essence of `units` edit units.
std::uint64_t mxfAudioEssenceBytes(std::int32_t fps, std::int32_t audioFormat, std::uint64_t units);

// Essence container label of a creation kind (the first for the sub-stream); false for none.
bool mxfCreateEcLabel(std::int32_t kind, std::int32_t codec, std::int32_t fps, std::uint8_t* out16);

// The selected import record, or null.
const MxfPartRec* mxfSelectedRecord(const MxfImpModInfo* imp);
