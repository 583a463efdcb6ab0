#pragma once
// The clip's metadata documents at the end of a clip: clip information, non-real-time metadata,
// picture pointers of an HD MPEG-2 clip, the clip's INDEX entry and its general metadata,
// written onto the clip's volume together, or built in memory only when there is no volume.

#include <cstdint>
#include <functional>
#include <string>

#include "writer/metafiles/mf_stream_writer.h"
#include "writer/metafiles/rec_master_meta.h"

namespace NorlWriter {

namespace Index {
struct Clip;
}

inline constexpr std::uint32_t kEngineUmidUsed = 0x89000009;
inline constexpr std::uint32_t kEngineNoProvider = 0x8900000b;

// Stands in for the clip's non-real-time metadata writer; 0 or its code. Only tests set one
// (through testing/writeraccess/engine_access.h).
using ClipNrtDocumentWriter =
    std::function<std::uint32_t(NRTMetaFileProvider& provider, MasterMetadata::TRUVKOBMasterMetadataEx& master)>;
class ClipEndTestHooks {
    friend struct EngineTestAccess;
    // An empty writer restores the library's own.
    static void setNrtDocumentWriter(ClipNrtDocumentWriter writer);
};

struct ClipEndTarget {
    // The volume root as the clip writer was given it; empty: no volume, nothing reaches a disc.
    std::wstring root;
    std::wstring clipId;
    std::int32_t namingMode = 1;
    std::wstring aliasName;
    bool hd = false;  // HD MPEG-2: the clip has picture pointers
};

// The clip's INDEX entry as its files are named on the volume.
Index::Clip indexClipEntry(const MasterMetadata::TRUVKOBMasterMetadataEx& master, const std::wstring& clipId);

// An extended UMID (UMID mode 2) that the volume's index already lists for a clip, component
// or edit list is refused: kEngineUmidUsed with step set. 0 otherwise, also without an index.
std::uint32_t checkClipUmid(const std::wstring& root, const MasterMetadata::TRUVKOBMasterMetadataEx& master,
                            std::string& step);

// 0, or the failing code with step naming it.
std::uint32_t writeClipEndDocuments(const ClipEndTarget& target, MasterMetadata::TRUVKOBMasterMetadataEx& master,
                                    std::string& step);

}  // namespace NorlWriter
