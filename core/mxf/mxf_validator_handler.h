/*
 * Declares one object that takes seven families of kit callbacks and relays them to seven optional
 * next handlers. Data moves one way, from the kit through an override to the matching pointer. The
 * only state of its own is the remembered essence container and the flag that limits the warning
 * to one; both are changed only while a header partition is handled. Call setErrorHandler before
 * parsing starts, or the warning may be lost.
 */
#pragma once
// Head of the validator chain: hands every kit callback to the caller's own handlers, and warns
// once when the header partition names an essence container the validators cannot check.

#include <memory>
#include "truv/ErrorHandler.h"
#include "truv/handlers.h"

namespace velk {
namespace veridane {

// Each base has a matching pointer below. A callback added to one of the bases needs an override
// here as well, or it will not reach the caller's handler.
class MXFValidatorHandler : public truv::MXFStructureHandler,
                            public truv::TRUVMetadataHandler,
                            public truv::MXFIndexHandler,
                            public truv::MXFGCStructureHandler,
                            public truv::MXFSDTICPSystemHandler,
                            public truv::MXFLMProxySystemHandler,
                            public truv::MXFGCEssenceHandler {
public:
    // Any of the next handlers may be empty.
    MXFValidatorHandler(std::shared_ptr<truv::MXFStructureHandler> structure,
                        std::shared_ptr<truv::TRUVMetadataHandler> metadata,
                        std::shared_ptr<truv::MXFIndexHandler> index,
                        std::shared_ptr<truv::MXFGCStructureHandler> gcStructure,
                        std::shared_ptr<truv::MXFSDTICPSystemHandler> system,
                        std::shared_ptr<truv::MXFLMProxySystemHandler> proxy,
                        std::shared_ptr<truv::MXFGCEssenceHandler> essence);

    void runIn(std::int64_t headerPosition) override;
    void startStream() override;
    void endStream() override;
    // The only structure callback that does more than forward: it asserts that the key is a
    // partition pack key and checks the format of header partitions.
    void partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) override;
    void endPartition() override;
    void randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) override;
    // Replaces the previous handler and shares ownership of the new one. An empty pointer turns
    // the warning off, but an unsupported format met meanwhile still counts as reported.
    virtual void setErrorHandler(std::shared_ptr<truv::ErrorHandler> handler) { m_errorHandler = std::move(handler); }

    // Sent to the metadata handler only; the format check uses the partition pack and not this
    // metadata.
    void startHeaderMetadata() override;
    void endHeaderMetadata() override;
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    void darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) override;

    void startIndexTable() override;
    void endIndexTable() override;
    void indexTableSegment(const truv::IndexTableSegment& segment) override;

    // Relayed without checking that starts and ends pair up.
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

    void systemMetadataPack(const truv::SystemMetadataPack& pack) override;
    void packageMetadataSet(const truv::MetadataItems& items) override;
    void pictureMetadataSet(const truv::MetadataItems& items) override;
    void soundMetadataSet(const truv::MetadataItems& items) override;
    void dataMetadataSet(const truv::MetadataItems& items) override;
    void controlDataSet(const truv::MetadataItems& items) override;

    void proxySystemItem(std::uint16_t flag, const std::vector<truv::ProxyEntry>& entries) override;

    // Answers false whatever the caller's handler answers: the head wants no element data.
    bool acceptElement(const truv::KLVKey& key, std::uint64_t length) override;
    // The element callbacks pass the data pointer through without reading it, so how long the
    // bytes stay valid is up to whoever makes the call.
    void pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void setLengthForm(std::uint8_t form) override;

private:
    // Expects the pack of a header partition; partition() makes that distinction before calling.
    void noteEssenceContainer(const truv::PartitionPack& pack);

    // Used only for the format warning and not passed to the next handlers, which need their own
    // if they report errors.
    std::shared_ptr<truv::ErrorHandler> m_errorHandler;
    // This pointer and the six after it are set in the constructor and not replaced later. Null
    // means that nobody listens to that family.
    std::shared_ptr<truv::MXFStructureHandler> m_structure;
    std::shared_ptr<truv::TRUVMetadataHandler> m_metadata;
    std::shared_ptr<truv::MXFIndexHandler> m_index;
    std::shared_ptr<truv::MXFGCStructureHandler> m_gcStructure;
    std::shared_ptr<truv::MXFSDTICPSystemHandler> m_system;
    std::shared_ptr<truv::MXFLMProxySystemHandler> m_proxy;
    std::shared_ptr<truv::MXFGCEssenceHandler> m_essence;
    // Goes from false to true at the first unsupported format and is not reset, so one object
    // warns at most once, even across several streams.
    bool m_unsupportedFormatReported = false;
    // The last recognised label from a header partition. It is default-constructed until one is
    // seen, and a pack without a recognised label does not clear it.
    truv::KLVKey m_essenceContainer;
};

}  // namespace veridane
}  // namespace velk
