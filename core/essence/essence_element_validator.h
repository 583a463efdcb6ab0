/*
 * Declares a pass-through validator that joins the essence, metadata and structure callbacks in
 * one object, because its checks need all three: metadata supplies the expectations, essence calls
 * the observed elements, and structure calls the package limits. Header metadata should come
 * before the first content package; otherwise that package becomes the reference and the header is
 * measured against it.
 */
#pragma once
// Checks the generic-container elements of every content package against the header metadata:
// element keys, element counts, the track numbers the keys carry, the BER length form and the size
// of uncompressed standard-definition pictures.

#include <cstdint>
#include <memory>
#include <vector>
#include "truv/ErrorHandler.h"
#include "truv/MasterMetadata.h"
#include "truv/handlers.h"
#include "truv/types.h"

namespace truv {
// A forward declaration is enough, as the class is only named in a reference parameter here.
class SourcePackage;
}

namespace velk {
namespace veridane {

// The state lasts for the object's lifetime and has no reset, so each file needs a validator of
// its own.
class MXFEssenceValidator : public truv::MXFGCEssenceHandler,
                            public truv::TRUVMetadataHandler,
                            public truv::MXFGCStructureHandler {
public:
    MXFEssenceValidator(truv::MXFGCEssenceHandler* nextEssence, truv::TRUVMetadataHandler* nextMetadata,
                        truv::MXFGCStructureHandler* nextGCStructure);

    // Call between startContentPackage and endContentPackage; the key is recorded whatever the
    // return value.
    bool acceptElement(const truv::KLVKey& key, std::uint64_t length) override;
    void pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void setLengthForm(std::uint8_t form) override;

    // Not owned. Set it before the first callback: a mismatch found without a handler still sets
    // its flag and is not reported later.
    virtual void setErrorHandler(truv::ErrorHandler* handler) { m_errorHandler = handler; }

    void startHeaderMetadata() override;
    void endHeaderMetadata() override;
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    void darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) override;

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

    // The key each element position of a content package must have (all-zero: any, once).
    static std::vector<truv::KLVKey> expectedElementKeys(const truv::SourcePackage& package);

private:
    void checkPictureSize(const truv::KLVKey& key, std::uint64_t length);
    void checkLengthForm(std::uint8_t expected);
    // numbers: sorted, each once.
    void compareTrackNumbers(const std::vector<std::uint32_t>& numbers);
    // keys: in the order of the elements, duplicates included; an all-zero entry is not compared.
    void compareElementKeys(const std::vector<truv::KLVKey>& keys);

    truv::ErrorHandler* m_errorHandler = nullptr;
    truv::MXFGCEssenceHandler* m_nextEssence;
    truv::TRUVMetadataHandler* m_nextMetadata;
    truv::MXFGCStructureHandler* m_nextGCStructure;
    // Fixed by the first non-empty list, normally the header's; sorted and unique like
    // m_packageTrackNumbers.
    std::vector<std::uint32_t> m_referenceTrackNumbers;
    std::vector<std::uint32_t> m_packageTrackNumbers;
    // All-zero entries are open positions, filled by the first key that arrives there.
    std::vector<truv::KLVKey> m_expectedKeys;
    std::vector<truv::KLVKey> m_packageKeys;
    // Each flag goes from false to true once and then turns its check off for the rest of the
    // file.
    bool m_trackNumbersReported = false;
    bool m_elementKeysReported = false;
    bool m_pictureSizeReported = false;
    bool m_lengthFormReported = false;
    // Starts as the form most elements must have, so elements pass as 0x83 if setLengthForm is
    // never called.
    std::uint8_t m_lengthForm = 0x83;
    // Null until a preface has been read successfully; until then picture sizes and picture length
    // forms go unchecked.
    std::shared_ptr<truv::TRUVMasterMetadata> m_master;
};

}  // namespace veridane
}  // namespace velk
