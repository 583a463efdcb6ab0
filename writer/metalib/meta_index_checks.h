#pragma once
// The INDEX record against the recording platform's rules: clips, components, the disc as a
// whole, the 720p halving of the index, and the clips' reference-id bit maps.

#include <cstdint>

#include "writer/metalib/meta_records.h"

std::int32_t idxCheckDiscFormat(IdxIndex* index);
// reference may be null (the first clip): then only the clip's own rules apply.
std::int32_t idxCheckClipFormat(IdxClip* clip, IdxClip* reference);
std::int32_t idxCheckComponentFormat(IdxComponent* component);
std::int32_t idx720pEncodeFrame(IdxIndex* index);

std::int32_t setReferIdOn(IdxClipInfo* info, std::int32_t id);
std::int32_t isReferIdExist(const IdxClipInfo* info, std::int32_t id);
std::uint32_t idxGetEditlistFps(const IdxEditlist* entry);
