/*
 * Receives file structure, header metadata, essence elements, system metadata and AVC access units
 * through five handler interfaces on one object, so that the three sources of colour signalling
 * meet in one place. Four of the interfaces have a next handler given to the constructor; the
 * access unit interface has none. The camera unit, the sequence parameter set and the master
 * metadata are held as members until the comparison is made, either during the read or by a later
 * call of checkColourSignalling(). The error handler is set apart from the constructor and is null
 * until then.
 */
#pragma once
// Looks up the colour signalling of an AVC file (header picture descriptor, camera acquisition
// metadata, SPS VUI) in the table of accepted combinations, once per file.

#include <memory>
#include <optional>
#include "core/essence/avc/avc_essence_parser_handler.h"
#include "truv/AcquisitionMetadata.h"
#include "truv/ErrorHandler.h"
#include "truv/MasterMetadata.h"
#include "truv/handlers.h"

namespace velk {
namespace veridane {

// 0 accepted, 1 unexpected, 2 not recommended. The VUI values are colour_primaries,
// transfer_characteristics and matrix_coefficients (1, 1, 1 when absent).
int colourSignallingResult(const truv::KLVKey& primaries, const truv::KLVKey& transfer, const truv::KLVKey& coding,
                           const truv::KLVKey& captureColourPrimaries, const truv::KLVKey& captureGamma,
                           const truv::KLVKey& captureCoding, std::uint8_t vuiPrimaries, std::uint8_t vuiTransfer,
                           std::uint8_t vuiMatrix);

// The standard-range capture gamma family.
bool isStandardRangeGamma(const truv::KLVKey& gamma);

class AVCHDRValidator : public truv::TRUVMetadataHandler,
                        public truv::MXFStructureHandler,
                        public AVCEssenceParserHandler,
                        public truv::MXFGCEssenceHandler,
                        public truv::MXFSDTICPSystemHandler {
public:
    // The four handlers are taken as raw pointers and the class declares no destructor that frees
    // them, so the caller keeps ownership and must keep them alive while this object may use them.
    AVCHDRValidator(truv::TRUVMetadataHandler* nextMetadata, truv::MXFStructureHandler* nextStructure,
                    truv::MXFGCEssenceHandler* nextEssence, truv::MXFSDTICPSystemHandler* nextSystem);

    // Set this before the read starts, because the check can already run while the file is being
    // read.
    void setErrorHandler(truv::ErrorHandler* handler) { m_errorHandler = handler; }
    // Runs the check unless it ran during the read.
    void checkColourSignalling();

    void startHeaderMetadata() override;
    void endHeaderMetadata() override;
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    void darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) override;

    void runIn(std::int64_t headerPosition) override;
    void startStream() override;
    void endStream() override;
    void partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) override;
    void endPartition() override;
    void randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) override;

    // second is a reference and is bound to an object in any case, so secondPresent decides
    // whether its contents mean anything.
    void accessUnit(const AVCAccessUnitInfo& first, const AVCAccessUnitInfo& second, bool secondPresent,
                    std::vector<std::int32_t> firstNalTypes, std::vector<std::int32_t> secondNalTypes,
                    std::uint64_t elementLength) override;

    bool acceptElement(const truv::KLVKey& key, std::uint64_t length) override;
    void pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void setLengthForm(std::uint8_t form) override;

    void systemMetadataPack(const truv::SystemMetadataPack& pack) override;
    void packageMetadataSet(const truv::MetadataItems& items) override;
    void pictureMetadataSet(const truv::MetadataItems& items) override;
    void soundMetadataSet(const truv::MetadataItems& items) override;
    void dataMetadataSet(const truv::MetadataItems& items) override;
    void controlDataSet(const truv::MetadataItems& items) override;

    bool done() const { return m_done; }

private:
    void cameraUnits(const std::vector<std::shared_ptr<truv::AcquisitionMetadataObject>>& objects);

    truv::ErrorHandler* m_errorHandler = nullptr;
    truv::TRUVMetadataHandler* m_nextMetadata;
    truv::MXFStructureHandler* m_nextStructure;
    truv::MXFGCEssenceHandler* m_nextEssence;
    truv::MXFSDTICPSystemHandler* m_nextSystem;
    std::shared_ptr<truv::MXFAcquisitionMetadataModelParser> m_acquisitionParser;
    bool m_done = false;
    // Shared ownership keeps a stored object alive after the callback that led to it has returned,
    // so a check made after the read can still use it.
    std::shared_ptr<truv::CameraUnitMetadata> m_cameraUnit;
    bool m_hasSps = false;
    // Empty until a parameter set has been stored; test it before dereferencing.
    std::optional<AVCSequenceParameterSet> m_sps;
    std::shared_ptr<truv::TRUVMasterMetadata> m_master;
};

}  // namespace veridane
}  // namespace velk
