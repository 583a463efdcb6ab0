#pragma once
// The clip's metadata documents at the end of a clip: clip information, picture pointers of an
// HD MPEG-2 clip and the clip's non-real-time metadata, written onto the clip's volume.

#include <cstdint>
#include <functional>
#include <string>

#include "metafiles/mf_stream_writer.h"
#include "recording/rec_master_meta.h"

namespace NorlWriter {

inline constexpr std::uint32_t kEngineNoProvider = 0x8900000b;

// Stands in for the clip's non-real-time metadata writer (tests); 0 or its code.
using ClipNrtDocumentWriter =
    std::function<std::uint32_t(NRTMetaFileProvider& provider, MasterMetadata::TRUVKOBMasterMetadataEx& master)>;
// An empty writer restores the library's own.
void setClipNrtDocumentWriter(ClipNrtDocumentWriter writer);

// 0, or the failing code with step naming it. hd: the clip's picture pointers are written too.
std::uint32_t writeClipEndDocuments(MetaVolumeFiles& volume, const std::wstring& clipId,
                                    MasterMetadata::TRUVKOBMasterMetadataEx& master, bool hd, std::string& step);

}  // namespace NorlWriter
