/*
 * Sits in the MXF read as a handler for system items, container structure, index and header
 * metadata, and passes each event to the matching next handler if there is one. On the way it
 * writes what it needs into the shared data record. startContentPackage opens a frame record and
 * the system item callbacks fill the newest one, so a package must have started before its
 * timecode or UMID arrives. The index flag and the master metadata belong to the whole read and
 * are overwritten by later events.
 */
#include "core/mxf/nrt_mxf_data_handler.h"

#include <algorithm>
#include <exception>
#include <utility>
#include "truv/HeaderMetadata.h"
#include "core/util/assertion.h"

namespace lumbra {

namespace {

constexpr std::uint8_t kSmpte12MStamp = 0x81;
constexpr std::uint8_t kUmidTag = 0x83;
constexpr std::size_t kBasicUmidSize = 32;
constexpr std::size_t kExtendedUmidSize = 64;

}  // namespace

// The data record must not be null, since the callbacks write through it untested; only the four
// next handlers may be absent.
NonRealtimeMetaMXFDataHandler::NonRealtimeMetaMXFDataHandler(
    std::shared_ptr<NonRealtimeMetaMXFData> data, std::shared_ptr<truv::MXFSDTICPSystemHandler> system,
    std::shared_ptr<truv::MXFGCStructureHandler> gcStructure, std::shared_ptr<truv::MXFIndexHandler> index,
    std::shared_ptr<truv::TRUVMetadataHandler> metadata)
    : m_data(std::move(data)),
      m_system(std::move(system)),
      m_gcStructure(std::move(gcStructure)),
      m_index(std::move(index)),
      m_metadata(std::move(metadata)) {}

void NonRealtimeMetaMXFDataHandler::systemMetadataPack(const truv::SystemMetadataPack& pack) {
    const auto& stamp = pack.userDateTimeStamp;
    if (stamp[0] == kSmpte12MStamp) {
        // Calling back() on an empty deque is undefined, so a stamp before the first content
        // package fails here. Stamps of another type need no record and go straight to the next
        // handler.
        util::assert_true(!m_data->frames.empty(), "realtime metadata storage initialised");
        auto& timecode = m_data->frames.back().userTimecode.emplace();
        // Byte 0 is the type mark just tested; bytes 1 to 8 are the eight that are kept.
        std::copy(stamp.begin() + 1, stamp.begin() + 1 + timecode.size(), timecode.begin());
    }
    if (m_system) m_system->systemMetadataPack(pack);
}

void NonRealtimeMetaMXFDataHandler::packageMetadataSet(const truv::MetadataItems& items) {
    for (const auto& item : items) {
        if (item.tag != kUmidTag) continue;
        util::assert_true(!m_data->frames.empty(), "umid storage initialised");
        const std::size_t size = item.value.size();
        // The size is checked before the record is touched, because UmidBytes would silently cut a
        // longer value to 64 bytes. A failure throws, so the set does not reach the next handler
        // either.
        util::assert_true(size == kBasicUmidSize || size == kExtendedUmidSize, "valid size");
        // A second UMID item in the same package replaces the first. 64 bytes set the flag to 1,
        // 32 bytes leave it 0.
        m_data->frames.back().umid = FrameUmid{size == kExtendedUmidSize ? 1 : 0, item.value};
    }
    if (m_system) m_system->packageMetadataSet(items);
}

void NonRealtimeMetaMXFDataHandler::pictureMetadataSet(const truv::MetadataItems& items) {
    if (m_system) m_system->pictureMetadataSet(items);
}
void NonRealtimeMetaMXFDataHandler::soundMetadataSet(const truv::MetadataItems& items) {
    if (m_system) m_system->soundMetadataSet(items);
}
void NonRealtimeMetaMXFDataHandler::dataMetadataSet(const truv::MetadataItems& items) {
    if (m_system) m_system->dataMetadataSet(items);
}
void NonRealtimeMetaMXFDataHandler::controlDataSet(const truv::MetadataItems& items) {
    if (m_system) m_system->controlDataSet(items);
}

void NonRealtimeMetaMXFDataHandler::startGenericContainer(std::uint32_t bodySID) {
    if (m_gcStructure) m_gcStructure->startGenericContainer(bodySID);
}
void NonRealtimeMetaMXFDataHandler::endGenericContainer() {
    if (m_gcStructure) m_gcStructure->endGenericContainer();
}
void NonRealtimeMetaMXFDataHandler::startContentPackage() {
    // The record is added with or without a next handler, and before the event goes on, so package
    // n of the stream is always frames[n], counted from 0. A package without a stamp or UMID keeps
    // its empty optionals.
    m_data->frames.emplace_back();
    if (m_gcStructure) m_gcStructure->startContentPackage();
}
void NonRealtimeMetaMXFDataHandler::endContentPackage() {
    if (m_gcStructure) m_gcStructure->endContentPackage();
}
void NonRealtimeMetaMXFDataHandler::startSystemItem() {
    if (m_gcStructure) m_gcStructure->startSystemItem();
}
void NonRealtimeMetaMXFDataHandler::endSystemItem() {
    if (m_gcStructure) m_gcStructure->endSystemItem();
}
void NonRealtimeMetaMXFDataHandler::startEssenceItem(std::uint8_t itemType) {
    if (m_gcStructure) m_gcStructure->startEssenceItem(itemType);
}
void NonRealtimeMetaMXFDataHandler::endEssenceItem() {
    if (m_gcStructure) m_gcStructure->endEssenceItem();
}
void NonRealtimeMetaMXFDataHandler::fillItem(std::uint64_t length) {
    if (m_gcStructure) m_gcStructure->fillItem(length);
}
void NonRealtimeMetaMXFDataHandler::unknownItem(const truv::KLVKey& key, std::uint64_t length) {
    if (m_gcStructure) m_gcStructure->unknownItem(key, length);
}

void NonRealtimeMetaMXFDataHandler::startIndexTable() {
    if (m_index) m_index->startIndexTable();
}
void NonRealtimeMetaMXFDataHandler::endIndexTable() {
    if (m_index) m_index->endIndexTable();
}
void NonRealtimeMetaMXFDataHandler::indexTableSegment(const truv::IndexTableSegment& segment) {
    // Each segment overwrites the flag, so after several the last one decides: a byte count of 0
    // there turns it back to false.
    m_data->constantBytesPerEditUnit = segment.editUnitByteCount != 0;
    if (m_index) m_index->indexTableSegment(segment);
}

void NonRealtimeMetaMXFDataHandler::startHeaderMetadata() {
    if (m_metadata) m_metadata->startHeaderMetadata();
}
void NonRealtimeMetaMXFDataHandler::endHeaderMetadata() {
    if (m_metadata) m_metadata->endHeaderMetadata();
}

void NonRealtimeMetaMXFDataHandler::headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    // A null root or one that is not a preface skips the description but is still forwarded.
    if (const auto preface = std::dynamic_pointer_cast<const truv::Preface>(root)) {
        try {
            // The call throws before the assignment takes place, and catching it here lets the
            // root still reach the next handler.
            m_data->masterMetadata = truv::createTRUVMasterMetadata(preface);
        } catch (const std::exception&) {
            // A header the kit cannot describe leaves the previous description in place.
        }
    }
    if (m_metadata) m_metadata->headerMetadata(root);
}

// Dark NRT bytes are only passed on; the data record takes nothing from them.
void NonRealtimeMetaMXFDataHandler::darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) {
    if (m_metadata) m_metadata->darkNRTMetadata(bytes, length);
}

}  // namespace lumbra
