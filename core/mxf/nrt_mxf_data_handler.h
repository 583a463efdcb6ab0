#pragma once
// What the later checks of the embedded NRT against the clip need of the MXF read: the master
// metadata, each content package's UMID and user timecode, and whether the index is CBE.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include "truv/MasterMetadata.h"
#include "truv/handlers.h"

namespace lumbra {

// The UMID of one frame's system item.
struct FrameUmid {
    std::int32_t extended = 0;  // 1 for a 64-byte UMID
    std::vector<std::uint8_t> bytes;
};

// Real-time metadata of one content package; a new record holds no values.
struct RealtimeFrameMetadata {
    std::optional<FrameUmid> umid;
    std::optional<std::array<std::uint8_t, 8>> userTimecode;  // the 12M user stamp's data bytes
};

struct NonRealtimeMetaMXFData {
    std::shared_ptr<truv::TRUVMasterMetadata> masterMetadata;
    std::vector<RealtimeFrameMetadata> frames;  // one per content package, in stream order
    bool constantBytesPerEditUnit = false;
};

class NonRealtimeMetaMXFDataHandler : public truv::MXFSDTICPSystemHandler,
                                      public truv::MXFGCStructureHandler,
                                      public truv::MXFIndexHandler,
                                      public truv::TRUVMetadataHandler {
public:
    // Any of the next handlers may be empty.
    NonRealtimeMetaMXFDataHandler(std::shared_ptr<NonRealtimeMetaMXFData> data,
                                  std::shared_ptr<truv::MXFSDTICPSystemHandler> system,
                                  std::shared_ptr<truv::MXFGCStructureHandler> gcStructure,
                                  std::shared_ptr<truv::MXFIndexHandler> index,
                                  std::shared_ptr<truv::TRUVMetadataHandler> metadata);

    void systemMetadataPack(const truv::SystemMetadataPack& pack) override;
    void packageMetadataSet(const truv::MetadataItems& items) override;
    void pictureMetadataSet(const truv::MetadataItems& items) override;
    void soundMetadataSet(const truv::MetadataItems& items) override;
    void dataMetadataSet(const truv::MetadataItems& items) override;
    void controlDataSet(const truv::MetadataItems& items) override;

    void startGenericContainer(std::uint32_t bodySID) override;
    void endGenericContainer() override;
    void startContentPackage() override;
    void endContentPackage() override;
    void startSystemItem() override;
    void endSystemItem() override;
    void startEssenceItem(std::uint8_t itemType) override;
    void endEssenceItem() override;
    void fillItem(std::uint64_t length) override;
    void unknownItem(const truv::KLVKey& key, std::uint64_t length) override;

    void startIndexTable() override;
    void endIndexTable() override;
    void indexTableSegment(const truv::IndexTableSegment& segment) override;

    void startHeaderMetadata() override;
    void endHeaderMetadata() override;
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    void darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) override;

private:
    std::shared_ptr<NonRealtimeMetaMXFData> m_data;
    std::shared_ptr<truv::MXFSDTICPSystemHandler> m_system;
    std::shared_ptr<truv::MXFGCStructureHandler> m_gcStructure;
    std::shared_ptr<truv::MXFIndexHandler> m_index;
    std::shared_ptr<truv::TRUVMetadataHandler> m_metadata;
};

}  // namespace lumbra
