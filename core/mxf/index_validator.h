/*
 * Declares a validator that is linked into the handler chains of a read and keeps everything it
 * learns in one object. The error handler and the locator are set before the read, the handler
 * events fill the members during it, and checkIndexTables() runs once after the stream has ended.
 * The segments, the partition list and the expected index are shared by address with the
 * calculator, the initializer and the AVC indexer, so they belong to this object for its whole
 * life.
 */
#pragma once
// Checks the index tables against the partitions and the essence the read delivers: segments as
// they arrive, their placement at the end of the stream, and every entry after the read.

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "core/api/error_logger.h"
#include "core/essence/avc/avc_essence_parser_handler.h"
#include "core/mxf/index_calculator.h"
#include "truv/ErrorHandler.h"
#include "truv/MasterMetadata.h"
#include "truv/TRUVOverridableLocator.h"
#include "truv/handlers.h"
#include "core/util/locator.h"

namespace velk {
namespace veridane {

// Each of the seven truv bases has a next handler to which its events are passed on. The AVC
// listener has none: accessUnit() ends here.
class MXFIndexValidator : public truv::MXFIndexHandler,
                          public truv::MXFStructureHandler,
                          public truv::TRUVMetadataHandler,
                          public truv::MXFGCStructureHandler,
                          public truv::MXFGCEssenceHandler,
                          public truv::MXFSDTICPSystemHandler,
                          public truv::MXFLMProxySystemHandler,
                          public AVCEssenceParserHandler {
public:
    // None of the next handlers is owned.
    MXFIndexValidator(truv::MXFIndexHandler* index, truv::MXFStructureHandler* structure,
                      truv::TRUVMetadataHandler* metadata, truv::MXFGCStructureHandler* gcStructure,
                      truv::MXFGCEssenceHandler* essence, truv::MXFSDTICPSystemHandler* system,
                      truv::MXFLMProxySystemHandler* proxy, int mode);

    void startIndexTable() override;
    void endIndexTable() override;
    void indexTableSegment(const truv::IndexTableSegment& segment) override;
    // Not owned. Until it is set, findings are dropped silently.
    virtual void setErrorHandler(truv::ErrorHandler* handler) { m_errorHandler = handler; }
    // The logger behind the error handler, which counts the findings of a run too long to send
    // one by one; without one every finding is sent.
    void setLineCounter(ErrorLogger* logger) { m_lineCounter = logger; }
    // Needed before the first element: without it the stream position reads as -1 and the recorded
    // offsets become 0.
    virtual void setOverridableLocator(std::shared_ptr<truv::TRUVOverridableLocator> locator) {
        m_locator = std::move(locator);
    }

    void runIn(std::int64_t headerPosition) override;
    void startStream() override;
    void endStream() override;
    void partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) override;
    void endPartition() override;
    void randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) override;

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

    // True if the next handler wants the element or the MPEG indexer needs it, so the next handler
    // may be given a picture it has declined.
    bool acceptElement(const truv::KLVKey& key, std::uint64_t length) override;
    void pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    // The form byte of the element's length field; has to be called before the element it
    // describes.
    void setLengthForm(std::uint8_t form) override;

    void systemMetadataPack(const truv::SystemMetadataPack& pack) override;
    void packageMetadataSet(const truv::MetadataItems& items) override;
    void pictureMetadataSet(const truv::MetadataItems& items) override;
    void soundMetadataSet(const truv::MetadataItems& items) override;
    void dataMetadataSet(const truv::MetadataItems& items) override;
    void controlDataSet(const truv::MetadataItems& items) override;

    void proxySystemItem(std::uint16_t flag, const std::vector<truv::ProxyEntry>& entries) override;

    void accessUnit(const AVCAccessUnitInfo& first, const AVCAccessUnitInfo& second, bool secondPresent,
                    std::vector<std::int32_t> firstNalTypes, std::vector<std::int32_t> secondNalTypes,
                    std::uint64_t elementLength) override;

    // The whole-index checks, once, after the read.
    void checkIndexTables(std::uint64_t fileSize);

    // What the essence calls for, for tests and the AVC listener.
    const ExpectedIndex& expectedIndex() const { return m_expected; }
    // Counts content packages as they begin, so it is final only after the read.
    std::int64_t essenceDuration() const { return m_essenceDuration; }

private:
    // Elements seen in the stream: file offset of the key (high 56 bits) and key number.
    using ElementPosition = std::uint64_t;
    // The state of one pass over the elements, handed by reference from step to step so that no
    // member has to be reset for it.
    struct Walk;

    // File position of the read, or -1 without a locator.
    std::int64_t streamPos() const;
    static std::uint32_t berLengthSize(std::uint8_t form);
    void recordElement(const truv::KLVKey& key, std::int64_t offset);
    std::uint8_t keyNumber(const truv::KLVKey& key);

    void report(int level, const util::uuid& id, const std::string& text);
    void reportAt(std::uint64_t offset, int level, const util::uuid& id, const std::string& text);
    // The partition is given as its place in m_partitionList.records, not as a SID, and must exist
    // there.
    void checkKagAlignment(std::size_t partition, std::uint64_t offset, const char* text);

    void runFinalChecks(std::uint64_t fileSize);
    void checkCBEIndex(std::uint64_t fileSize);
    std::int64_t skipBetweenElements(const StoredSegment& s, std::int64_t i, std::size_t p, std::uint64_t f,
                                     std::uint64_t fileSize, Walk& walk);
    void checkVBEIndex();
    bool entriesMatchDurations();
    void compareWithExpected();
    // false: the walk stops.
    bool checkElement(Walk& walk, std::uint64_t offset, std::size_t place, bool firstEditUnit);
    truv::KLVKey lookupIndexedElement(Walk& walk, std::uint64_t offset);

    truv::ErrorHandler* m_errorHandler = nullptr;
    ErrorLogger* m_lineCounter = nullptr;
    // These seven have no default value and are set by the constructor alone.
    truv::MXFIndexHandler* m_nextIndex;
    truv::MXFStructureHandler* m_nextStructure;
    truv::TRUVMetadataHandler* m_nextMetadata;
    truv::MXFGCStructureHandler* m_nextGCStructure;
    truv::MXFGCEssenceHandler* m_nextEssence;
    truv::MXFSDTICPSystemHandler* m_nextSystem;
    truv::MXFLMProxySystemHandler* m_nextProxy;
    std::shared_ptr<truv::TRUVOverridableLocator> m_locator;
    int m_mode;

    // Distinct segments of the first BodySID and IndexSID met, in order of arrival. Their places
    // are registered in m_distinctSegments, so during the read segments are only appended.
    std::vector<StoredSegment> m_segments;
    DistinctSegments m_distinctSegments;
    // Goes false at the first segment out of order and stays so, which limits the finding to one.
    bool m_segmentsInOrder = true;
    // Segments per partition kind, repeats included; m_partitionCount belongs to the partition
    // being read and starts from 0 with each one.
    std::int64_t m_headerCount = 0, m_bodyCount = 0, m_footerCount = 0, m_partitionCount = 0;
    int m_partitionKind = 0;  // 0 none, 1 header, 2 body, 3 footer
    // Whether the header partition pack names a BodySID; it decides where endStream() expects the
    // index of some formats.
    bool m_headerHasEssence = false;
    // Set by endStream() from the format, so it means nothing before that.
    int m_expectedKind = 0;  // 0 none, 1 CBE, 2 VBE
    // In both SIDs 0 means that none has been met yet; the first other value stays for the rest of
    // the read.
    std::uint32_t m_firstIndexSID = 0;
    std::uint32_t m_firstBodySID = 0;
    // Until setLengthForm() says otherwise a length field is taken as 4 bytes: one form byte and
    // three of length.
    std::uint8_t m_lengthForm = 0x83;
    std::shared_ptr<truv::TRUVMasterMetadata> m_master;
    // A flag of its own, because a stated duration of 0 is still a value to compare.
    bool m_hasContainerDuration = false;
    std::int64_t m_containerDuration = 0;
    std::int64_t m_essenceDuration = 0;
    // One 8-byte value per element keeps long files affordable: value >> 8 is the offset, value &
    // 0xff the index into m_keys.
    std::deque<ElementPosition> m_elements;
    std::vector<truv::KLVKey> m_keys;  // key number -> key
    // Place of the latest match in m_keys, meaningful only once that table has an entry.
    std::size_t m_lastKey = 0;

    PartitionList m_partitionList;
    // This and the next member are built from addresses of members of this object, so a copied
    // validator would still work on the original's data.
    MXFIndexCalculator m_calculator{&m_segments};
    MXFIndexCalculator::InitializingStructureHandler m_initializer{&m_partitionList, &m_calculator};
    std::shared_ptr<MPEGIndexer> m_mpegIndexer;
    // Writes into m_expected through a pointer, so it must not be used after this object is gone.
    std::shared_ptr<AVCIndexer> m_avcIndexer;
    ExpectedIndex m_expected;

    // The flags here hold a kind of finding to one per file. This one is also set when the
    // partition's position cannot be worked out, which ends the alignment test for the segments
    // that follow.
    bool m_kagSegmentReported = false;
    bool m_kagEditUnitReported = false;
    bool m_segmentLengthReported = false;
    bool m_validSliceReported = false;
    bool m_videoAtEndReported = false;
    std::vector<truv::KLVKey> m_firstEditUnit;
    // Carries the offset of the finding being sent; reportAt() writes it just before the report.
    InputLocator m_inputLocator;
};

}  // namespace veridane
}  // namespace velk
