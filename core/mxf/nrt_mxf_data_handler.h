#pragma once
// What the later checks of the embedded NRT against the clip need of the MXF read: the master
// metadata, each content package's UMID and user timecode, and whether the index is CBE.

#include <algorithm>
#include <array>
#include <deque>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include "truv/MasterMetadata.h"
#include "truv/handlers.h"

namespace lumbra {

// The bytes of a basic or extended UMID, kept in place: one record a frame and no heap node.
class UmidBytes {
public:
    UmidBytes() = default;
    UmidBytes(const std::vector<std::uint8_t>& bytes)  // NOLINT: converts like the vector it replaces
        : m_size(static_cast<std::uint8_t>(std::min<std::size_t>(bytes.size(), 64))) {
        std::copy(bytes.begin(), bytes.begin() + m_size, m_bytes.begin());
    }
    std::size_t size() const { return m_size; }
    const std::uint8_t* data() const { return m_bytes.data(); }
    const std::uint8_t* begin() const { return m_bytes.data(); }
    const std::uint8_t* end() const { return m_bytes.data() + m_size; }
    std::uint8_t operator[](std::size_t i) const { return m_bytes[i]; }
    friend bool operator==(const UmidBytes& a, const std::vector<std::uint8_t>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    std::array<std::uint8_t, 64> m_bytes{};
    std::uint8_t m_size = 0;
};

// The UMID of one frame's system item.
struct FrameUmid {
    std::int32_t extended = 0;  // 1 for a 64-byte UMID
    UmidBytes bytes;
};

// Real-time metadata of one content package; a new record holds no values.
struct RealtimeFrameMetadata {
    std::optional<FrameUmid> umid;
    std::optional<std::array<std::uint8_t, 8>> userTimecode;  // the 12M user stamp's data bytes
};

struct NonRealtimeMetaMXFData {
    std::shared_ptr<truv::TRUVMasterMetadata> masterMetadata;
    std::deque<RealtimeFrameMetadata> frames;  // one per content package, in stream order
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
