/*
 * Declares one handler that stands in three callback chains at once: header metadata, essence
 * elements and container structure. Each chain has its own next handler, given to the constructor.
 * The element callbacks supply the key and length to check, while the package callbacks mark where
 * an edit unit starts and ends. Counters for the current edit unit and a total for the whole file
 * are kept side by side.
 */
#pragma once
// Checks the frame-wrapped AES3 and broadcast-wave sound elements of each content package against
// the audio tracks of the header metadata: element count, whole sample frames, equal sample counts
// within an edit unit and the running sample count against the edit rate (audio/video sync).

#include <cstdint>
#include <memory>
#include "truv/ErrorHandler.h"
#include "truv/MasterMetadata.h"
#include "truv/handlers.h"

namespace velk {
namespace veridane {

class AudioValidator : public truv::TRUVMetadataHandler,
                       public truv::MXFGCEssenceHandler,
                       public truv::MXFGCStructureHandler {
public:
    AudioValidator(truv::TRUVMetadataHandler* nextMetadata, truv::MXFGCEssenceHandler* nextEssence,
                   truv::MXFGCStructureHandler* nextGCStructure);

    void startHeaderMetadata() override;
    void endHeaderMetadata() override;
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    void darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) override;
    virtual void setErrorHandler(truv::ErrorHandler* handler) { m_errorHandler = handler; }

    bool acceptElement(const truv::KLVKey& key, std::uint64_t length) override;
    void pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void setLengthForm(std::uint8_t form) override;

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

private:
    // Gets no sample bytes, so the count has to come from the length: at 3 bytes a sample, 5760
    // bytes are 1920 samples and 5761 are not a whole number.
    void checkElement(const truv::KLVKey& key, std::uint64_t length);
    void checkSync();

    truv::ErrorHandler* m_errorHandler = nullptr;
    truv::TRUVMetadataHandler* m_nextMetadata;
    truv::MXFGCEssenceHandler* m_nextEssence;
    truv::MXFGCStructureHandler* m_nextGCStructure;
    // Signed, so that the start value -1 can't be mistaken for an edit unit numbered 0.
    std::int64_t m_editUnit = -1;
    std::uint32_t m_packageElements = 0;
    std::uint32_t m_channelOffset = 0;
    std::uint64_t m_firstElementSamples = 0;
    // Runs on across packages, so a gap in one still shows in later ones.
    std::uint64_t m_totalSamples = 0;
    // Limits a repeated fault to one finding, as the flags below do. The element count has no such
    // flag, and the tests expect its message once for each faulty package.
    bool m_editUnitSamplesReported = false;
    bool m_syncReported = false;
    bool m_wholeSamplesReported = false;
    bool m_rateReported = false;
    bool m_enabled = false;
    std::shared_ptr<truv::TRUVMasterMetadata> m_master;
};

}  // namespace veridane
}  // namespace velk
