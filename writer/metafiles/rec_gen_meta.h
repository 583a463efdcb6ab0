#pragma once
// The recording engine's check of a clip's general metadata: the bytes must import through the
// header/footer engine's general-metadata road and match the clip they are to describe.

#include <cstdint>

#include "writer/hdrftr/mehf_info.h"
#include "writer/metafiles/rec_master_meta.h"

namespace NorlWriter {

// 0 with out set to in (no copy), or -1: empty bytes, or a failed import or judgement (logged).
std::int32_t judgeGenMeta(const MasterMetadata::DataArea& in, const MehfClipParam& clip,
                          MasterMetadata::DataArea& out);

// Whether the clip's end writes a general metadata file: valid bytes, and as many disc channels
// as source channels.
bool carriesGeneralMeta(const MasterMetadata::TRUVKOBMasterMetadataEx& meta);

}  // namespace NorlWriter
