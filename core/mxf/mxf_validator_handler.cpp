/*
 * Passes kit callbacks on to the next handler of their kind and checks the essence format named by
 * header partitions. Each forwarding method tests its own pointer first, so an empty handler drops
 * its family of events and leaves the others alone. A header partition also goes to
 * noteEssenceContainer, which remembers a recognised label and warns through the error handler if
 * it cannot be checked. The error handler is not a constructor argument, so it has to be set
 * before the first header partition for that warning to be delivered.
 */
#include "core/mxf/mxf_validator_handler.h"

#include <utility>
#include "core/api/MXFStatistics.h"
#include "core/api/message_ids.h"
#include "core/mxf/mxf_helpers.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {

namespace {

// Value of byte 13 in the partition key that makes partition() look at the essence containers.
constexpr std::uint8_t kHeaderPartitionKind = 0x02;

// These wrappers give the equality tests the signature stored in kSupportedContainers, so single
// labels and whole families can be tried in one loop.
bool equalsMpegFrameWrapped(const truv::KLVKey& label) { return label.equalsIgnoringVersion(kMpegFrameWrappedContainer); }
bool equalsPrivate(const truv::KLVKey& label) { return label.equalsIgnoringVersion(kPrivateContainer); }
bool equalsVC3FrameWrapped(const truv::KLVKey& label) { return label.equalsIgnoringVersion(kVC3FrameWrappedContainer); }
bool equalsProResFrameWrapped(const truv::KLVKey& label) {
    return label.equalsIgnoringVersion(kProResFrameWrappedContainer);
}

// The containers the validators can check: every recognised one but MPEG closed-GOP wrapping.
bool (*const kSupportedContainers[])(const truv::KLVKey&) = {
    isAvcEssenceContainer, equalsMpegFrameWrapped, isD10EssenceContainer,  isDVEssenceContainer,
    equalsPrivate,         isVRALEssenceContainer, equalsVC3FrameWrapped, isUncompressedPictureContainer,
    equalsProResFrameWrapped,
};

// A recognised label can still fail here: one ending in 04.60.01 is accepted, while the closed-GOP
// label ending in 04.61.07 is in no entry of the table.
bool isSupportedContainer(const truv::KLVKey& label) {
    for (auto supported : kSupportedContainers)
        if (supported(label)) return true;
    return false;
}

}  // namespace

// Takes shared ownership of the next handlers. The error handler starts empty and no warning can
// be issued until setErrorHandler supplies one.
MXFValidatorHandler::MXFValidatorHandler(std::shared_ptr<truv::MXFStructureHandler> structure,
                                         std::shared_ptr<truv::TRUVMetadataHandler> metadata,
                                         std::shared_ptr<truv::MXFIndexHandler> index,
                                         std::shared_ptr<truv::MXFGCStructureHandler> gcStructure,
                                         std::shared_ptr<truv::MXFSDTICPSystemHandler> system,
                                         std::shared_ptr<truv::MXFLMProxySystemHandler> proxy,
                                         std::shared_ptr<truv::MXFGCEssenceHandler> essence)
    : m_structure(std::move(structure)),
      m_metadata(std::move(metadata)),
      m_index(std::move(index)),
      m_gcStructure(std::move(gcStructure)),
      m_system(std::move(system)),
      m_proxy(std::move(proxy)),
      m_essence(std::move(essence)) {}

// The structure callbacks, from here to randomIndexPack, go to m_structure; among them only
// partition() adds work of its own.
void MXFValidatorHandler::runIn(std::int64_t headerPosition) {
    if (m_structure) m_structure->runIn(headerPosition);
}
void MXFValidatorHandler::startStream() {
    if (m_structure) m_structure->startStream();
}
void MXFValidatorHandler::endStream() {
    if (m_structure) m_structure->endStream();
}

void MXFValidatorHandler::partition(const truv::KLVKey& key, const truv::PartitionPack& pack,
                                    std::uint64_t packSize) {
    // Forwarded before the key is checked, so the next handler sees the pack even if the assertion
    // then fails, and sees it ahead of any format warning.
    if (m_structure) m_structure->partition(key, pack, packSize);
    // A failure throws, so byte 13 is interpreted only for a key accepted as a partition pack key.
    util::assert_true(isPartitionPackKey(key), "valid partition key");
    // Other kinds of partition neither change the remembered container nor cause a warning.
    if (key[13] == kHeaderPartitionKind) noteEssenceContainer(pack);
}

// Chooses one label for the whole pack, then judges only that one. If the pack lists the
// closed-GOP label before an AVC label, the closed-GOP one is chosen and the warning is given,
// although AVC alone would pass.
void MXFValidatorHandler::noteEssenceContainer(const truv::PartitionPack& pack) {
    for (const auto& label : pack.essenceContainers) {
        // Labels that are not recognised are passed over. If none qualifies, m_essenceContainer
        // keeps its earlier value, and that value is what gets tested below.
        if (isRecognisedEssenceContainer(label)) {
            m_essenceContainer = label;
            break;
        }
    }
    // Placed after the loop, so the remembered label still follows later header partitions once
    // the warning has been given.
    if (m_unsupportedFormatReported) return;
    const bool supported = isSupportedContainer(m_essenceContainer);
    if (!supported && m_errorHandler)
        m_errorHandler->warning(E_MXFVALIDATOR_UNSUPPORTED_FORMAT, "unsupported essence format for MXFValidator");
    // Set even when no error handler was there to receive the warning, so one installed afterwards
    // is not told. A supported format leaves the flag false, and the next header partition is
    // checked again.
    m_unsupportedFormatReported = !supported;
}

void MXFValidatorHandler::endPartition() {
    if (m_structure) m_structure->endPartition();
}
void MXFValidatorHandler::randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) {
    if (m_structure) m_structure->randomIndexPack(entries);
}

// The header metadata callbacks depend on m_metadata alone, so a caller can follow metadata
// without supplying a structure handler.
void MXFValidatorHandler::startHeaderMetadata() {
    if (m_metadata) m_metadata->startHeaderMetadata();
}
void MXFValidatorHandler::endHeaderMetadata() {
    if (m_metadata) m_metadata->endHeaderMetadata();
}
void MXFValidatorHandler::headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    if (m_metadata) m_metadata->headerMetadata(root);
}
// The pointer and length are handed on as received; no copy is made or kept here.
void MXFValidatorHandler::darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) {
    if (m_metadata) m_metadata->darkNRTMetadata(bytes, length);
}

// Index events are not inspected or stored, so checks on index tables belong in the handler behind
// m_index.
void MXFValidatorHandler::startIndexTable() {
    if (m_index) m_index->startIndexTable();
}
void MXFValidatorHandler::endIndexTable() {
    if (m_index) m_index->endIndexTable();
}
void MXFValidatorHandler::indexTableSegment(const truv::IndexTableSegment& segment) {
    if (m_index) m_index->indexTableSegment(segment);
}

// From here to unknownItem, start and end calls are relayed one for one. No nesting is tracked, so
// the next handler sees the order in which the calls came in.
void MXFValidatorHandler::startGenericContainer(std::uint32_t bodySID) {
    if (m_gcStructure) m_gcStructure->startGenericContainer(bodySID);
}
void MXFValidatorHandler::endGenericContainer() {
    if (m_gcStructure) m_gcStructure->endGenericContainer();
}
void MXFValidatorHandler::startContentPackage() {
    if (m_gcStructure) m_gcStructure->startContentPackage();
}
void MXFValidatorHandler::endContentPackage() {
    if (m_gcStructure) m_gcStructure->endContentPackage();
}
void MXFValidatorHandler::startSystemItem() {
    if (m_gcStructure) m_gcStructure->startSystemItem();
}
void MXFValidatorHandler::endSystemItem() {
    if (m_gcStructure) m_gcStructure->endSystemItem();
}
void MXFValidatorHandler::startEssenceItem(std::uint8_t itemType) {
    if (m_gcStructure) m_gcStructure->startEssenceItem(itemType);
}
void MXFValidatorHandler::endEssenceItem() {
    if (m_gcStructure) m_gcStructure->endEssenceItem();
}
// Fill and unknown items are relayed as well, so the next handler can account for their lengths.
void MXFValidatorHandler::fillItem(std::uint64_t length) {
    if (m_gcStructure) m_gcStructure->fillItem(length);
}
void MXFValidatorHandler::unknownItem(const truv::KLVKey& key, std::uint64_t length) {
    if (m_gcStructure) m_gcStructure->unknownItem(key, length);
}

// The system item callbacks share m_system: the pack and its metadata sets reach the same object,
// in the order received.
void MXFValidatorHandler::systemMetadataPack(const truv::SystemMetadataPack& pack) {
    if (m_system) m_system->systemMetadataPack(pack);
}
void MXFValidatorHandler::packageMetadataSet(const truv::MetadataItems& items) {
    if (m_system) m_system->packageMetadataSet(items);
}
void MXFValidatorHandler::pictureMetadataSet(const truv::MetadataItems& items) {
    if (m_system) m_system->pictureMetadataSet(items);
}
void MXFValidatorHandler::soundMetadataSet(const truv::MetadataItems& items) {
    if (m_system) m_system->soundMetadataSet(items);
}
void MXFValidatorHandler::dataMetadataSet(const truv::MetadataItems& items) {
    if (m_system) m_system->dataMetadataSet(items);
}
void MXFValidatorHandler::controlDataSet(const truv::MetadataItems& items) {
    if (m_system) m_system->controlDataSet(items);
}

// Proxy system items have their own handler, so an empty m_system does not silence them.
void MXFValidatorHandler::proxySystemItem(std::uint16_t flag, const std::vector<truv::ProxyEntry>& entries) {
    if (m_proxy) m_proxy->proxySystemItem(flag, entries);
}

bool MXFValidatorHandler::acceptElement(const truv::KLVKey& key, std::uint64_t length) {
    // The next handler is still asked, so it sees the key and length, but its return value is
    // dropped.
    if (m_essence) m_essence->acceptElement(key, length);
    return false;
}
// Forwarding does not look at what acceptElement returned; an element callback that arrives is
// passed on whenever m_essence is set.
void MXFValidatorHandler::pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_essence) m_essence->pictureElement(key, data, length);
}
void MXFValidatorHandler::soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_essence) m_essence->soundElement(key, data, length);
}
void MXFValidatorHandler::dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_essence) m_essence->dataElement(key, data, length);
}
void MXFValidatorHandler::compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_essence) m_essence->compoundElement(key, data, length);
}
// Goes with the essence callbacks, not the structure ones, so it is lost when m_essence is empty.
void MXFValidatorHandler::setLengthForm(std::uint8_t form) {
    if (m_essence) m_essence->setLengthForm(form);
}

}  // namespace veridane
}  // namespace velk
