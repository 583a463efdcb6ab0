/*
 * Declares one object that takes the place of three reader callbacks: essence, system item and
 * header metadata. It has to be a single object because the header values stored by one interface
 * are needed by the checks started from the other two.
 */
#pragma once
// Decodes the per-frame acquisition metadata (picture metadata sets and ANC data elements) and
// checks the maker's pixel aspect ratio against the header's aspect ratio and display size.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "truv/AcquisitionMetadata.h"
#include "truv/ErrorHandler.h"
#include "truv/MasterMetadata.h"
#include "truv/handlers.h"

namespace velk {
namespace veridane {

// The next handlers are called without a null test, so all three must be given and must outlive
// the validator.
class MXFAcquisitionMetadataValidator : public truv::MXFGCEssenceHandler,
                                        public truv::MXFSDTICPSystemHandler,
                                        public truv::TRUVMetadataHandler {
public:
    // None of the next handlers is owned.
    MXFAcquisitionMetadataValidator(truv::MXFGCEssenceHandler* essence, truv::MXFSDTICPSystemHandler* system,
                                    truv::TRUVMetadataHandler* metadata);

    bool acceptElement(const truv::KLVKey& key, std::uint64_t length) override;
    void pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void setLengthForm(std::uint8_t form) override;
    // Also hands the handler to the parser. Until it is called, mismatches and ANC failures are
    // found but not reported.
    virtual void setErrorHandler(truv::ErrorHandler* handler);

    void systemMetadataPack(const truv::SystemMetadataPack& pack) override;
    void packageMetadataSet(const truv::MetadataItems& items) override;
    void pictureMetadataSet(const truv::MetadataItems& items) override;
    void soundMetadataSet(const truv::MetadataItems& items) override;
    void dataMetadataSet(const truv::MetadataItems& items) override;
    void controlDataSet(const truv::MetadataItems& items) override;

    void startHeaderMetadata() override;
    void endHeaderMetadata() override;
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    void darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) override;

private:
    // Takes the objects by value so that the caller's temporary can be moved on into the search
    // for the maker's set.
    void checkConsistency(std::vector<std::shared_ptr<truv::AcquisitionMetadataObject>> objects);

    truv::ErrorHandler* m_errorHandler = nullptr;
    truv::MXFGCEssenceHandler* m_nextEssence;
    truv::MXFSDTICPSystemHandler* m_nextSystem;
    truv::TRUVMetadataHandler* m_nextMetadata;
    std::shared_ptr<truv::MXFAcquisitionMetadataModelParser> m_parser;
    // Null until a header has been read successfully; no comparison is made while it is null.
    std::shared_ptr<truv::TRUVMasterMetadata> m_masterMetadata;
    // True when the header's display height counts the lines of one field and has to be doubled.
    bool m_separateFields = false;
    // Names of properties already reported. It isn't cleared between frames or headers, so one
    // validator gives one message per property.
    std::set<std::string> m_reportedProperties;
};

}  // namespace veridane
}  // namespace velk
