#pragma once
// The kit's handlers that cut a parsed clip into edit units: each element goes into the edit-unit
// source, and at the end of each content package one step of the recording engine runs.
// Also holds the copies of the source's header and footer partitions.

#include <cstdint>
#include <memory>
#include <vector>
#include "writer/base/Util.h"
#include "writer/base/klv_keys.h"
#include "writer/base/refusal_detail.h"
#include "writer/metafiles/clip_param.h"
#include "writer/recording/rec_edit_unit_source.h"
#include "writer/recording/rec_engine_seam.h"
#include "writer/recording/rec_header_footer.h"
#include "truv/ErrorHandler.h"
#include "truv/handlers.h"

struct _MehfInfo;

namespace NorlWriter {

// Copies larger than this are refused rather than allocated on a length field's word. Half the
// ring: a header copy still missing bytes can always be completed while the reader waits for it.
inline constexpr std::uint64_t kMaxPartitionCopy = 16u << 20;

class DataSplitter : public truv::MXFStructureHandler,
                     public truv::TRUVMetadataHandler,
                     public truv::MXFGCStructureHandler,
                     public truv::MXFSDTICPSystemHandler,
                     public truv::MXFGCEssenceHandler,
                     public truv::ErrorHandler {
public:
    DataSplitter(std::shared_ptr<ClipObject> clip, const _Clip_Param& param);
    ~DataSplitter() override;
    DataSplitter(const DataSplitter&) = delete;
    DataSplitter& operator=(const DataSplitter&) = delete;

    std::uint32_t init();
    std::uint32_t close();
    void kill();

    // Called on the caller's thread by the input path.
    void setWrapped(bool wrapped);
    void newSideBuffer(std::uint32_t length);
    void appendSideData(const std::uint8_t* bytes, std::uint32_t length);
    // False when the size is refused.
    bool setHeaderSize(std::uint64_t size, const std::uint8_t* staged, std::uint32_t count);
    // True once the copy is complete.
    bool appendHeader(const std::uint8_t* bytes, std::uint32_t length);
    bool beginFooter(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t headerByteCount);
    bool appendFooter(const std::uint8_t* bytes, std::uint32_t length);
    void releaseHeaderWait() { m_headerEvent.setEvent(); }

    bool footerSeen() const { return m_footerSeen; }
    std::shared_ptr<DataSource2> source() const { return m_source; }
    std::shared_ptr<TRUVDriver2> engine() const { return m_engine; }
    // The clip is over: the engine goes, and with it the process's recording turn.
    void releaseEngine() { m_engine.reset(); }
    _MehfInfo* work() { return m_work.get(); }

    // Roles the reader's callbacks are mapped onto.
    void partitionPack(const truv::PartitionPack& pack);
    void partitionKey(const truv::KLVKey& key);
    void model();
    void endEditUnit();
    void systemItem(const std::uint8_t* bytes, std::size_t length);
    void systemMetadataItems(const truv::MetadataItems& items);
    void cameraMetadataItems(const truv::MetadataItems& items);
    bool elementFilter(const truv::KLVKey& key);

    // Kit callbacks.
    void partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) override;
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    void startContentPackage() override;
    void fillItem(std::uint64_t length) override;
    void endContentPackage() override;
    void systemMetadataPack(const truv::SystemMetadataPack& pack) override;
    void packageMetadataSet(const truv::MetadataItems& items) override;
    void pictureMetadataSet(const truv::MetadataItems& items) override;
    bool acceptElement(const truv::KLVKey& key, std::uint64_t length) override;
    void pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void setLocator(const truv::Locator& locator) override { m_locator = &locator; }
    void startStream() override {}
    void endStream() override {}
    void warning(const util::uuid&, const std::string&) override {}
    void error(const util::uuid&, const std::string&) override {}
    void fatalError(const util::uuid&, const std::string&) override {}

private:
    void d10Sound(const std::uint8_t* data, std::uint64_t length);
    // At the unit's first element, or with atElement at the element being read.
    RefusalDetail unitDetail(const char* item, std::int64_t value = 0, bool atElement = false) const;
    std::int64_t position() const;
    void engineWrite();

    std::shared_ptr<DataSource2> m_source;
    std::shared_ptr<TRUVDriver2> m_engine;
    std::shared_ptr<ClipObject> m_clip;
    std::int32_t m_videoKind = -1;
    std::uint32_t m_channelCount = 0;
    std::uint32_t m_bytesPerSample = 0;
    Util::Event m_headerEvent{false, true};
    std::vector<std::uint8_t> m_header;
    std::uint64_t m_headerSize = 0;
    _Clip_Param m_param;
    bool m_footerSeen = false;
    std::int32_t m_analysisKind = 1;
    std::vector<std::uint8_t> m_footer;
    std::uint64_t m_footerSize = 0;
    bool m_footerCaptured = false;
    std::uint8_t m_cameraArea[128] = {};
    const truv::Locator* m_locator = nullptr;
    std::int64_t m_elementPosition = 0;
    // The edit unit being read: where its first element and the latest one stood, and how many
    // units came before it.
    bool m_unitOpen = false;
    std::int64_t m_unitStart = 0;
    // Where the next edit unit begins: after the partition's header and index, then after the
    // last unit and its fill. A unit whose first KLV the walk did not take as an item begins here,
    // not at the first item taken. -1 unknown.
    std::int64_t m_nextUnitFrom = -1;
    std::int64_t m_fillEnd = -1;
    std::int64_t m_elementAt = 0;
    std::int64_t m_units = 0;
    bool m_positionPending = false;
    std::int32_t m_dataItemLength = 0;
    bool m_firstModel = true;
    std::unique_ptr<_MehfInfo> m_work;
    MehfAnalysis m_analysis;
};


// Header partition pack results the input path needs, from the engine's pack import.
struct HeaderPackFacts {
    std::int32_t status = 0;
    std::int32_t videoCodec = 0;
    std::uint64_t headerByteCount = 0;
    std::uint64_t indexByteCount = 0;
    std::uint64_t kag = 0;
};
// The pack import of the header's first 512 bytes; the clip's work record, when given, takes the
// time stamp of the clip.
HeaderPackFacts parseHeaderPack(std::int32_t analysisKind, const std::uint8_t* first512, _MehfInfo* clipWork = nullptr);

}  // namespace NorlWriter
