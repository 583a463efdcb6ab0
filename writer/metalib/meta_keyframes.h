#pragma once
// Keeps the disc key frame consistent with the index: gone with its clip, gone past its clip's end.

#include <cstdint>

#include "writer/metalib/meta_records.h"

// META_CHANGED when the key frame was deleted.
std::int32_t dmtDltKeyFrameWithClipNum(DmtDiscMeta* meta, std::uint32_t clipNumber);
std::int32_t dmtChkAndDltKeyFrameWithUmid(DmtDiscMeta* meta, std::uint32_t clipNumber, const std::uint8_t* umid22);
std::int32_t dmtParseDiscMetaPostProcess(DmtDiscMeta* meta, IdxIndex* index);
std::int32_t dmtFindClipByNum(std::uint32_t clipNumber, IdxIndex* index, IdxClip** out);
