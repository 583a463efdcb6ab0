#pragma once
// An edit list's master metadata, derived from its media items and the volume's INDEX.XML after
// the edit list is checked against the disc format's reference limits.

#include <cstdint>
#include <string>
#include <vector>

#include "writer/metafiles/mf_editlist_writer.h"
#include "writer/metafiles/mf_umid_builder.h"

namespace NorlWriter {

inline constexpr std::uint32_t kErrNoIndexRecord = 0x88000001;
inline constexpr std::uint32_t kErrEdlFormat = 0x8800001B;
inline constexpr std::int32_t kMaxEdlClipReferences = 300;
inline constexpr std::int32_t kMaxEdlComponentReferences = 99;

class CEditlistMasterMetadata {
public:
    // Fresh edit-list UMIDs (modes 0 and 1) come from the generator.
    explicit CEditlistMasterMetadata(UmidGenerator& generator) : m_generator(generator) {}
    ~CEditlistMasterMetadata();
    CEditlistMasterMetadata(const CEditlistMasterMetadata&) = delete;
    CEditlistMasterMetadata& operator=(const CEditlistMasterMetadata&) = delete;

    // 0, kErrNoIndexRecord, or kErrEdlFormat (limits broken, or no item references the index).
    std::uint32_t createEditMasterMeta(const EditlistRecord& list, MetaVolumeFiles& volume,
                                       const std::wstring& qarinPath, const std::uint8_t editlistId[12],
                                       std::int32_t umidMode);
    // 0 when the edit list respects the limits (and has a duration), -1 otherwise.
    int CheckQORVAEdlFormat();
    bool CheckClipComponentNum();
    const EditlistMasterMetadataRecord& record() const { return m_record; }

private:
    void fillChannelsAndAspect();
    void fillVideoCodecs();
    void fillLtcTable();

    UmidGenerator& m_generator;
    const EditlistRecord* m_list = nullptr;
    struct ::IdxIndex* m_index = nullptr;
    EditlistMasterMetadataRecord m_record;
    std::int64_t m_duration = 0;
    std::vector<std::int32_t> m_fps;
};

}  // namespace NorlWriter
