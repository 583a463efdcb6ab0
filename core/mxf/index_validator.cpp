/*
 * Listens in on an MXF read: the truv handler events are handed on to the next handlers, and on
 * the way the code collects index segments, segment counts per partition, key offsets of elements
 * and an expected index built from the pictures. The header metadata decides which indexer exists,
 * so it has to arrive before the essence. The length form and the locator feed the offset
 * arithmetic and have to be right before the first element. The end of the stream then compares
 * segment counts and durations, which needs every partition closed by then.
 */
#include "core/mxf/index_validator.h"

#include <algorithm>
#include "core/api/MXFStatistics.h"
#include "core/api/message_ids.h"
#include "core/essence/avc/avc_bitstream_validator.h"
#include "core/essence/essence_header.h"
#include "core/mxf/mxf_helpers.h"
#include "truv/HeaderMetadata.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {

using util::assert_true;

namespace {

// report() tests for kWarning alone; any other level goes out as an error.
constexpr int kWarning = 1;
constexpr int kError = 2;

const truv::KLVKey kMpegPictureElement = truv::keyFromString("06.0e.2b.34.01.02.01.01.0d.01.03.01.15.01.05.00");
// System items reach this class as parsed values without their key, so these constants stand in
// for it when the position is recorded.
const truv::KLVKey kSystemMetadataPackKey = truv::keyFromString("06.0e.2b.34.02.05.01.01.0d.01.03.01.04.01.01.00");
const truv::KLVKey kProxySystemItemKey = truv::keyFromString("06.0e.2b.34.02.53.01.01.0d.01.03.01.14.02.01.00");

}  // namespace

// The seven pointers are stored as they are and called without a null test, so each must be valid
// for as long as its events can arrive.
MXFIndexValidator::MXFIndexValidator(truv::MXFIndexHandler* index, truv::MXFStructureHandler* structure,
                                     truv::TRUVMetadataHandler* metadata, truv::MXFGCStructureHandler* gcStructure,
                                     truv::MXFGCEssenceHandler* essence, truv::MXFSDTICPSystemHandler* system,
                                     truv::MXFLMProxySystemHandler* proxy, int mode)
    : m_nextIndex(index),
      m_nextStructure(structure),
      m_nextMetadata(metadata),
      m_nextGCStructure(gcStructure),
      m_nextEssence(essence),
      m_nextSystem(system),
      m_nextProxy(proxy),
      m_mode(mode) {}

// Gives -1 without a locator. Callers subtract from the result unchecked; recordElement() turns
// the negative offset that follows into 0.
std::int64_t MXFIndexValidator::streamPos() const {
    return m_locator ? std::streamoff(m_locator->streampos()) : -1;
}

// Number of bytes a KLV length takes on file, from its form byte. 0x83 is a long form with 3
// length bytes behind the first, so (0x83 & 0x7f) + 1 = 4. A short form must be given as 1, and
// 0x80, which carries no length, fails the assertion.
std::uint32_t MXFIndexValidator::berLengthSize(std::uint8_t form) {
    if (!(form & 0x80)) {
        assert_true(form == 1, "valid BER length form");
        return 1;
    }
    assert_true(form > 0x80, "long form");
    return (form & 0x7f) + 1u;
}

// Numbers the keys in order of first appearance and ignores their version byte, so two versions of
// a key share a number and the first one seen is the one stored.
std::uint8_t MXFIndexValidator::keyNumber(const truv::KLVKey& key) {
    // Elements often repeat the key before them, so the last match is tried first. The size test
    // also covers the empty table at the start.
    if (m_lastKey < m_keys.size() && m_keys[m_lastKey].equalsIgnoringVersion(key))
        return static_cast<std::uint8_t>(m_lastKey);
    for (std::size_t i = 0; i < m_keys.size(); ++i)
        if (m_keys[i].equalsIgnoringVersion(key)) return static_cast<std::uint8_t>(m_lastKey = i);
    // recordElement() has 8 bits for the number: 256 keys use up 0 to 255, and one more would wrap
    // round to 0.
    assert_true(m_keys.size() < 256, "supported number of KLV Keys");
    m_keys.push_back(key);
    return static_cast<std::uint8_t>(m_lastKey = m_keys.size() - 1);
}

// Packs offset and key number into one value: offset 0x1000 with key number 2 becomes 0x100002.
// The shift pushes out the top 8 bits, so offsets must stay below 2^56.
void MXFIndexValidator::recordElement(const truv::KLVKey& key, std::int64_t offset) {
    const std::uint64_t at = offset < 0 ? 0 : static_cast<std::uint64_t>(offset);
    m_elements.push_back((at << 8) | keyNumber(key));
}

// Without an error handler the finding is dropped.
void MXFIndexValidator::report(int level, const util::uuid& id, const std::string& text) {
    if (!m_errorHandler) return;
    if (level == kWarning)
        m_errorHandler->warning(id, text);
    else
        m_errorHandler->error(id, text);
}

// The position has to be set before the finding goes out, and it keeps this value afterwards.
void MXFIndexValidator::reportAt(std::uint64_t offset, int level, const util::uuid& id, const std::string& text) {
    m_inputLocator.position = std::streampos(std::streamoff(offset));
    report(level, id, text);
}

// Alignment counts from the partition pack's first byte, which a run-in moves.
void MXFIndexValidator::checkKagAlignment(std::size_t partition, std::uint64_t offset, const char* text) {
    // One finding stands for the whole file.
    if (m_kagEditUnitReported) return;
    const PartitionRecord& p = m_partitionList.records[partition];
    // A grid of 0 or 1 asks for nothing, and returning here also keeps the modulo below from
    // dividing by zero. With a grid of 512 and a partition start of 1024, offset 2048 fits (1024 %
    // 512 = 0) and 2100 does not (1076 % 512 = 52).
    if (p.pack.kagSize < 2) return;
    if ((offset - m_calculator.partitionStart(p)) % p.pack.kagSize == 0) return;
    m_kagEditUnitReported = true;
    reportAt(offset, kError, E_MXFVALIDATOR_KAG_EDIT_UNIT, text);
}

// --- index ---

void MXFIndexValidator::startIndexTable() { m_nextIndex->startIndexTable(); }
void MXFIndexValidator::endIndexTable() { m_nextIndex->endIndexTable(); }

void MXFIndexValidator::indexTableSegment(const truv::IndexTableSegment& segment) {
    // Forwarded before any test, so the next handler also sees the segments that are dropped
    // further down as repeats or as belonging to another stream.
    m_nextIndex->indexTableSegment(segment);
    if (!m_kagSegmentReported && !m_partitionList.records.empty()) {
        const PartitionRecord& p = m_partitionList.records.back();
        if (p.pack.kagSize >= 2) {
            // The segment's key stands before its own length, whatever form the essence uses.
            const std::int64_t key =
                std::streamoff(segment.streamPosition) - 16 - std::int64_t(berLengthSize(segment.lengthForm));
            // partitionFileOffset() throws when the pack's values give no usable file position;
            // the message then becomes the finding.
            try {
                // Both lie in [0, 2^63), so the difference cannot overflow.
                const std::int64_t start = partitionFileOffset(m_partitionList, p);
                if ((key - start) % std::int64_t(p.pack.kagSize) != 0) {
                    m_kagSegmentReported = true;
                    report(kError, E_MXFVALIDATOR_KAG_INDEX, "Index segment is not KAG aligned");
                }
            } catch (const PositionOutOfRange& e) {
                // The alignment cannot be known; later segments of the file are not tested either.
                m_kagSegmentReported = true;
                report(kError, E_MXF_INDEX_CONSISTENT, e.what());
            }
        }
    }
    // Counted before the filters below, because endStream() needs the repeats as well: a footer
    // that repeats the index must show its own full count.
    ++m_partitionCount;
    StoredSegment stored = StoredSegment::from(segment);
    // A repeat of a segment already kept adds nothing to the index and leaves the order test
    // alone.
    if (!m_distinctSegments.isNew(stored, m_segments)) return;
    // The first non-zero BodySID, and below it the first non-zero IndexSID, pick the one index
    // table that is kept. Segments of other SIDs are counted above but not stored.
    if (m_firstBodySID == 0) m_firstBodySID = stored.bodySID;
    if (stored.bodySID == 0 || stored.bodySID != m_firstBodySID) return;
    if (m_firstIndexSID == 0) m_firstIndexSID = stored.indexSID;
    if (stored.indexSID == 0 || stored.indexSID != m_firstIndexSID) return;
    // Equal start positions count as out of order too. Only the first break is reported, and the
    // segment is stored all the same.
    if (m_segmentsInOrder && !m_segments.empty() &&
        m_segments.back().indexStartPosition >= stored.indexStartPosition) {
        report(kError, E_MXF_INDEX_CONSISTENT, "Index table segments out of order");
        m_segmentsInOrder = false;
    }
    // The size before the push is the place the segment is about to take, and the segment must be
    // registered before it is moved from.
    m_distinctSegments.add(stored, m_segments.size());
    m_segments.push_back(std::move(stored));
}

// --- structure ---

void MXFIndexValidator::runIn(std::int64_t headerPosition) {
    m_nextStructure->runIn(headerPosition);
    // The initializer works on the partition list and the calculator, so the structure events have
    // to reach it as well as the next handler.
    m_initializer.runIn(headerPosition);
}

void MXFIndexValidator::startStream() {
    m_nextStructure->startStream();
    m_initializer.startStream();
}

void MXFIndexValidator::partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) {
    m_nextStructure->partition(key, pack, packSize);
    m_initializer.partition(key, pack, packSize);
    assert_true(isPartitionPackKey(key), "valid partition key");
    // Byte 13 of the key tells header (2), body (3) and footer (4) apart. For another value the
    // kind stays as it was, which is 0 after endPartition().
    switch (key[13]) {
    case 2:
        m_partitionKind = 1;
        m_headerHasEssence = pack.bodySID != 0;
        break;
    case 3: m_partitionKind = 2; break;
    case 4: m_partitionKind = 3; break;
    default: break;
    }
    // Segments are counted per partition; endPartition() books the count under the partition's
    // kind.
    m_partitionCount = 0;
}

void MXFIndexValidator::endPartition() {
    m_nextStructure->endPartition();
    m_initializer.endPartition();
    // Body partitions add up, while header and footer take the count of their latest partition.
    // Three body partitions with one segment each give m_bodyCount 3.
    if (m_partitionKind == 1)
        m_headerCount = m_partitionCount;
    else if (m_partitionKind == 2)
        m_bodyCount += m_partitionCount;
    else if (m_partitionKind == 3)
        m_footerCount = m_partitionCount;
    m_partitionKind = 0;
}

void MXFIndexValidator::randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) {
    m_nextStructure->randomIndexPack(entries);
    m_initializer.randomIndexPack(entries);
}

void MXFIndexValidator::endStream() {
    m_nextStructure->endStream();
    m_initializer.endStream();
    bool fullInHeader = false, fullInBody = false, inBody = false;
    // Without master metadata the flags stay false, so the one placement rule left is that body
    // partitions hold no segments.
    if (m_master) {
        const std::uint32_t format = m_master->getEssenceFormat();
        const bool studio = m_master->isMPEG4StudioProfile();
        switch (format) {
        case 257: m_expectedKind = 0; break;
        case 514: case 517: case 519: case 521: case 522: case 1031: case 1033:
            fullInHeader = true;
            m_expectedKind = 1;
            break;
        case 515:
            fullInHeader = studio;
            inBody = !studio;
            m_expectedKind = studio ? 1 : 2;
            break;
        // This format's placement depends on where the essence lies. Essence in the header
        // partition wants the full index there and none in the body; otherwise it belongs in the
        // body partitions, repeated in the footer, with none in the header.
        case 518: {
            fullInHeader = m_headerHasEssence;
            fullInBody = inBody = !m_headerHasEssence;
            const auto size = m_master->getDisplaySize();
            if (isAvcHdPictureSize(format, m_master->isProgressive(), {size.first, size.second}, m_master->getMaxGOP()))
                m_expectedKind = 1;
            else if (m_master->getMaxGOP() == 1)
                m_expectedKind = m_headerHasEssence ? 0 : 2;
            else
                m_expectedKind = 2;
            break;
        }
        case 772: m_expectedKind = 1; break;
        default: break;
        }
    }
    // These two modes skip the placement rules but not the duration test below.
    if (m_mode != 10 && m_mode != 12) {
        // The number of distinct segments kept is the measure of a full index. With n = 1, essence
        // in the body and a single segment in the header, body and footer both miss it (0 != 1)
        // and the header has one too many: three findings.
        const std::int64_t n = static_cast<std::int64_t>(m_segments.size());
        if (fullInHeader && m_headerCount != n)
            report(kError, E_MXF_INDEX_CONSISTENT, "expected full index in header partition pack");
        if (fullInBody && m_bodyCount != n)
            report(kError, E_MXF_INDEX_CONSISTENT, "expected full index in body partition packs");
        if (fullInBody && m_footerCount != n)
            report(kError, E_MXF_INDEX_CONSISTENT, "expected full index repetition in footer partition pack");
        if (!inBody && m_bodyCount != 0)
            report(kError, E_MXF_INDEX_CONSISTENT, "expected no index segments in body partition packs");
        if (inBody && m_headerCount != 0)
            report(kError, E_MXF_INDEX_CONSISTENT, "expected no index segments in header partition packs");
    }
    // Content packages begun during the read against the duration the descriptor states; a
    // descriptor without one is not tested.
    if (m_hasContainerDuration && m_containerDuration != m_essenceDuration)
        report(kError, E_VELK_ITEM_VALUE,
               "PictureDescriptor.ContainerDuration (" + std::to_string(m_containerDuration) +
                   ") doesn't match essence duration (" + std::to_string(m_essenceDuration) + ")");
}

// --- metadata ---

void MXFIndexValidator::startHeaderMetadata() { m_nextMetadata->startHeaderMetadata(); }
void MXFIndexValidator::endHeaderMetadata() { m_nextMetadata->endHeaderMetadata(); }
void MXFIndexValidator::darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) {
    m_nextMetadata->darkNRTMetadata(bytes, length);
}

void MXFIndexValidator::headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    m_nextMetadata->headerMetadata(root);
    // An exception ends the setup at the point it reached and makes no finding here. Whatever was
    // set before stays, and with no indexer no expected entries are built.
    try {
        const auto preface = std::dynamic_pointer_cast<truv::Preface>(root);
        m_master = truv::createTRUVMasterMetadata(preface);
        const std::uint32_t format = m_master->getEssenceFormat();
        if (format == 515 && !m_master->isMPEG4StudioProfile()) m_mpegIndexer = std::make_shared<MPEGIndexer>();
        // The indexer receives the address of m_expected, while the MPEG path adds its entries in
        // pictureElement().
        if (format == 518) m_avcIndexer = std::make_shared<AVCIndexer>(&m_expected);
        const auto picture = sourcePictureDescriptor(root);
        if (picture && picture->hasContainerDuration()) {
            m_hasContainerDuration = true;
            m_containerDuration = picture->getContainerDuration();
        }
    } catch (const std::exception&) {
    }
}

// --- GC structure ---

void MXFIndexValidator::startGenericContainer(std::uint32_t bodySID) { m_nextGCStructure->startGenericContainer(bodySID); }
void MXFIndexValidator::endGenericContainer() { m_nextGCStructure->endGenericContainer(); }
void MXFIndexValidator::startContentPackage() {
    m_nextGCStructure->startContentPackage();
    // Each content package is one edit unit of the essence duration.
    ++m_essenceDuration;
}
void MXFIndexValidator::endContentPackage() { m_nextGCStructure->endContentPackage(); }
void MXFIndexValidator::startSystemItem() { m_nextGCStructure->startSystemItem(); }
void MXFIndexValidator::endSystemItem() { m_nextGCStructure->endSystemItem(); }
void MXFIndexValidator::startEssenceItem(std::uint8_t itemType) { m_nextGCStructure->startEssenceItem(itemType); }
void MXFIndexValidator::endEssenceItem() { m_nextGCStructure->endEssenceItem(); }
void MXFIndexValidator::fillItem(std::uint64_t length) { m_nextGCStructure->fillItem(length); }
void MXFIndexValidator::unknownItem(const truv::KLVKey& key, std::uint64_t length) {
    m_nextGCStructure->unknownItem(key, length);
}

// --- essence ---

bool MXFIndexValidator::acceptElement(const truv::KLVKey& key, std::uint64_t length) {
    // The stream stands at the start of the value here, so the key lies 16 bytes plus the length
    // field before it: value at 1000 and form 0x83 give 1000 - 16 - 4 = 980. Recording comes
    // first, so elements that nobody accepts have a position too.
    recordElement(key, streamPos() - 16 - std::int64_t(berLengthSize(m_lengthForm)));
    if (m_nextEssence->acceptElement(key, length)) return true;
    // The MPEG picture is accepted even if the next handler declines it, since the indexer needs
    // its data in pictureElement().
    return m_mpegIndexer && key.equalsIgnoringVersion(kMpegPictureElement);
}

void MXFIndexValidator::pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    m_nextEssence->pictureElement(key, data, length);
    if (!m_mpegIndexer || !key.equalsIgnoringVersion(kMpegPictureElement)) return;
    try {
        // The scan extracts the picture's properties, the indexer takes them in stream order, and
        // the entry is read back from the indexer, so a picture's entry can depend on the pictures
        // before it.
        const PictureInfo picture = scanMpeg2Picture(data, length);
        indexPicture(*m_mpegIndexer, picture);
        m_expected.entries.push_back(makeIndexEntry(*m_mpegIndexer));
    } catch (const util::assertion_failure& failure) {
        report(kError, E_MXF_INDEX_CONSISTENT, std::string("error generating index tables: ") + failure.what());
    }
}

void MXFIndexValidator::soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    m_nextEssence->soundElement(key, data, length);
}
void MXFIndexValidator::dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    m_nextEssence->dataElement(key, data, length);
}
void MXFIndexValidator::compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    m_nextEssence->compoundElement(key, data, length);
}
void MXFIndexValidator::setLengthForm(std::uint8_t form) {
    // Kept for the offset arithmetic of the elements that follow, so it must arrive before them.
    m_lengthForm = form;
    m_nextEssence->setLengthForm(form);
}

// --- system items: the key lies a known distance before the end of the value ---

void MXFIndexValidator::systemMetadataPack(const truv::SystemMetadataPack& pack) {
    // The pack's value is 57 bytes long and has been read already: at position 2000 with form 0x83
    // the key lies at 2000 - 57 - 16 - 4 = 1923.
    recordElement(kSystemMetadataPackKey, streamPos() - 57 - 16 - std::int64_t(berLengthSize(m_lengthForm)));
    m_nextSystem->systemMetadataPack(pack);
}
void MXFIndexValidator::packageMetadataSet(const truv::MetadataItems& items) { m_nextSystem->packageMetadataSet(items); }
void MXFIndexValidator::pictureMetadataSet(const truv::MetadataItems& items) { m_nextSystem->pictureMetadataSet(items); }
void MXFIndexValidator::soundMetadataSet(const truv::MetadataItems& items) { m_nextSystem->soundMetadataSet(items); }
void MXFIndexValidator::dataMetadataSet(const truv::MetadataItems& items) { m_nextSystem->dataMetadataSet(items); }
void MXFIndexValidator::controlDataSet(const truv::MetadataItems& items) { m_nextSystem->controlDataSet(items); }

void MXFIndexValidator::proxySystemItem(std::uint16_t flag, const std::vector<truv::ProxyEntry>& entries) {
    // The value's length is worked out from its content: 12 fixed bytes, 8 per entry and 8 more if
    // the flag is set. Two entries with the flag give 12 + 16 + 8 = 36.
    const std::int64_t value = 12 + 8 * std::int64_t(entries.size()) + (flag ? 8 : 0);
    recordElement(kProxySystemItemKey, streamPos() - value - 16 - std::int64_t(berLengthSize(m_lengthForm)));
    m_nextProxy->proxySystemItem(flag, entries);
}

void MXFIndexValidator::accessUnit(const AVCAccessUnitInfo& first, const AVCAccessUnitInfo&, bool,
                                   std::vector<std::int32_t>, std::vector<std::int32_t>, std::uint64_t) {
    // There is an indexer for one format only. The first access unit is all that is indexed; the
    // second, the NAL type lists and the length are not used.
    if (!m_avcIndexer) return;
    m_avcIndexer->addPicture(first);
    m_avcIndexer->setPictureOffset(0, {});
}

}  // namespace veridane
}  // namespace velk
