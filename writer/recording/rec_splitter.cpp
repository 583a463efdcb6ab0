/*
 * Feeds the recording engine from the reader's callbacks. init() creates the source and the engine
 * that reads from it; before that, and once the footer partition key has been seen, the handlers
 * that store into the source return early. The input path fills the header copy while model()
 * waits on an event for it, analyses it and sets the channel count and video kind that the element
 * handlers depend on. Elements then gather in the source until endEditUnit() finds the unit
 * complete, marks it ready and steps the engine. close() needs the whole footer copy before it
 * ends the source.
 */
#include "writer/recording/rec_splitter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ctime>
#include <stdexcept>
#include <utf8.h>
#include "writer/base/NorlLogger.h"
#include "writer/base/NorlWriterException.h"
#include "writer/base/error_points.h"
#include "writer/hdrftr/mehf_codes.h"
#include "writer/hdrftr/mehf_imp_api.h"
#include "writer/hdrftr/mehf_info.h"
#include "writer/hdrftr/mxf_klv.h"
#include "writer/metalib/meta_camera.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_lib_start.h"
#include "writer/metalib/meta_umid.h"
#include "writer/recording/rec_header_footer.h"
#include "platform/win32/system_identity.h"

#define SPLIT_LOG(fn, ...) NorlLogger::logWrite(1, NorlLogger::LOG_DEBUG, false, L"DataSplitter", fn, __LINE__, __VA_ARGS__)

namespace NorlWriter {

namespace {

const std::uint8_t kLensUnitKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                       0x0C, 0x02, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00};
const std::uint8_t kCameraUnitKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                         0x0C, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x00};
constexpr std::uint8_t kUmidTag = 131;
constexpr std::uint8_t kKlvPacketTag = 136;

// The analysed header's embedded XML texts, decoded for the master metadata.
std::vector<std::wstring> nrtTexts(const _MehfInfo& work) {
    std::vector<std::wstring> out;
    for (std::int32_t i = 0; i < std::min(work.common.xmlCount, 3); ++i) {
        const std::uint8_t* klv = mehfHeldNrtItem(&work, i);
        if (!klv) continue;
        const std::size_t available = static_cast<std::size_t>(work.held.bytes + work.held.size - klv);
        const std::uint8_t* value = nullptr;
        const std::int64_t length = mxfKlvNextLength(klv, available, &value);
        // The value must end inside the held buffer: a 20-byte key and length before a 100-byte
        // value needs 120 bytes available. An item that fails is skipped and the others are still
        // decoded.
        if (length <= 0 || !value || static_cast<std::size_t>(value - klv) + static_cast<std::size_t>(length) > available)
            continue;
        std::wstring text;
        std::string bytes(reinterpret_cast<const char*>(value), static_cast<std::size_t>(length));
        std::string valid;
        // utf8to32 throws on malformed input, so bad sequences are replaced first.
        utf8::replace_invalid(bytes.begin(), bytes.end(), std::back_inserter(valid));
        utf8::utf8to32(valid.begin(), valid.end(), std::back_inserter(text));
        out.push_back(std::move(text));
    }
    return out;
}

}  // namespace

// Works on a throwaway record, so a clip's own record gains nothing but the time stamp. Exactly
// 512 bytes are read from first512, and the import's result is passed on in status rather than
// acted on here.
HeaderPackFacts parseHeaderPack(std::int32_t analysisKind, const std::uint8_t* first512, _MehfInfo* clipWork) {
    std::unique_ptr<_MehfInfo> work = newMehfInfo();
    // The clip's one time stamp, taken when its header partition pack arrives.
    setMehfCurrentTime(*work);
    if (clipWork) std::memcpy(clipWork->common.creationTime, work->common.creationTime, sizeof work->common.creationTime);
    std::vector<std::uint8_t> bytes(first512, first512 + 512);
    MehfCommon& c = work->common;
    c.umidKind = analysisKind;
    c.srcAdrs = bytes.data();
    c.srcSize = 512;
    HeaderPackFacts f;
    f.status = mehfAsImportParseHpp(0, work.get());
    f.videoCodec = c.videoCodec;
    // A negative count becomes 0 here; cast directly, it would turn into a huge unsigned size.
    f.headerByteCount = static_cast<std::uint32_t>(std::max(c.headerByteCount, 0));
    f.indexByteCount = static_cast<std::uint32_t>(std::max(c.indexByteCount, 0));
    f.kag = c.kag;
    return f;
}

// m_analysis takes the raw pointer of m_work, which works because m_work is declared before it and
// so is constructed first.
DataSplitter::DataSplitter(std::shared_ptr<ClipObject> clip, const _Clip_Param& param)
    : m_clip(std::move(clip)), m_param(param), m_analysisKind(param.umidMode == 2 ? 2 : 1),
      m_work(newMehfInfo()), m_analysis{m_work.get(), false} {
    static_assert(sizeof(RttcCameraRecord) <= sizeof m_cameraArea, "camera work area");
}

DataSplitter::~DataSplitter() { SPLIT_LOG(L"DataSplitter::~DataSplitter", L"DataSplitter::~DataSplitter()\n"); }

// Must succeed before any callback is useful. A non-zero clip status is returned unchanged and
// leaves both source and engine null.
std::uint32_t DataSplitter::init() {
    const std::uint32_t good = m_clip ? m_clip->good() : kWaitFailed;
    if (good != 0) {
        recordErrorPoint(errorpoint::clipObjectStatus);
        return good;
    }
    m_source = std::make_shared<DataSource2>();
    SPLIT_LOG(L"DataSplitter::init", L"createTRUVDriver2( %p, %p )\n", static_cast<void*>(m_source.get()),
              static_cast<void*>(m_clip.get()));
    m_engine = createTRUVDriver2(m_source, m_clip);
    SPLIT_LOG(L"DataSplitter::init", L"m_TRUVDriver2 = %p", static_cast<void*>(m_engine.get()));
    return 0;
}

void DataSplitter::engineWrite() {
    SPLIT_LOG(L"DataSplitter::engineWrite", L"TRUVDriver2::write()\n");
    if (m_engine) m_engine->write();
}

// Both failure returns come before setEnd(), so the source is not ended by them. On success the
// end is set first, so that the last engine step runs with it in place.
std::uint32_t DataSplitter::close() {
    if (!m_footerCaptured) {
        recordErrorPoint(errorpoint::missingFooter);
        return kMissingFooter;
    }
    // Uses the same analysis state that model() used for the header.
    if (mxfFpFmAnalyze(m_analysis, m_analysisKind, m_footer.data(), m_footer.size()) == 0) {
        recordErrorPoint(errorpoint::footerAnalysis);
        return kFooterAnalysisFailed;
    }
    if (m_source) m_source->setEnd();
    engineWrite();
    return 0;
}

void DataSplitter::kill() {
    SPLIT_LOG(L"DataSplitter::kill", L"DataSplitter::kill()");
    if (m_source) m_source->setEnd();
    if (m_engine) m_engine->kill();
    // Wakes a model() call that is still waiting for header bytes which may not come any more.
    m_headerEvent.setEvent();
}

void DataSplitter::setWrapped(bool wrapped) {
    if (m_source) m_source->setWrapped(wrapped);
}
void DataSplitter::newSideBuffer(std::uint32_t length) {
    if (m_source) m_source->newSideBuffer(length);
}
void DataSplitter::appendSideData(const std::uint8_t* bytes, std::uint32_t length) {
    if (m_source) m_source->appendSideData(bytes, length);
}

// Refusing a size below count keeps the copy no longer than m_headerSize, which the subtraction in
// appendHeader() relies on.
bool DataSplitter::setHeaderSize(std::uint64_t size, const std::uint8_t* staged, std::uint32_t count) {
    if (size > kMaxPartitionCopy || size < count) return false;
    m_headerSize = size;
    // Grows as the bytes arrive, so a stream that stops early never costs the whole size.
    m_header.assign(staged, staged + count);
    // The staged bytes may already be the whole header, and then no appendHeader() call is needed
    // to release model().
    if (m_header.size() == m_headerSize) m_headerEvent.setEvent();
    return true;
}

bool DataSplitter::appendHeader(const std::uint8_t* bytes, std::uint32_t length) {
    const std::uint64_t missing = m_headerSize - m_header.size();
    // Takes only what is missing: with 16000 of 16384 bytes held, 384 of the next 1000 are copied
    // and the rest ignored.
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(missing, length));
    m_header.insert(m_header.end(), bytes, bytes + n);
    if (m_header.size() < m_headerSize) return false;
    m_headerEvent.setEvent();
    return true;
}

bool DataSplitter::beginFooter(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t headerByteCount) {
    // Added in 64 bits, so two large 32-bit lengths cannot wrap round to a small size that passes
    // the limit.
    const std::uint64_t size = std::uint64_t{length} + headerByteCount;
    if (size > kMaxPartitionCopy) return false;
    m_footerSize = size;
    m_footer.assign(bytes, bytes + length);
    // With no header metadata to follow, the pack alone is the whole footer copy.
    if (headerByteCount == 0) m_footerCaptured = true;
    return true;
}

// Completes the copy as appendHeader() does, but nobody waits on it: close() just checks the flag.
bool DataSplitter::appendFooter(const std::uint8_t* bytes, std::uint32_t length) {
    const std::uint64_t missing = m_footerSize - m_footer.size();
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(missing, length));
    m_footer.insert(m_footer.end(), bytes, bytes + n);
    if (m_footer.size() < m_footerSize) return false;
    m_footerCaptured = true;
    return true;
}

std::int64_t DataSplitter::position() const {
    return m_locator ? static_cast<std::int64_t>(std::streamoff(m_locator->streampos())) : 0;
}

void DataSplitter::partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t) {
    partitionPack(pack);
    partitionKey(key);
    // The reader stands after the pack, and the counts take in the fill that follows it; without
    // either, a fill after the pack is counted nowhere. The counts are the file's and may be anything.
    std::uint64_t from = 0;
    // Adds with overflow checks. A position of 1024 with 7168 header bytes and no index gives
    // 8192; a sum that overflows or passes INT64_MAX makes the next start unknown.
    const bool fits = !__builtin_add_overflow(static_cast<std::uint64_t>(position()), pack.headerByteCount, &from) &&
                      !__builtin_add_overflow(from, pack.indexByteCount, &from) && from <= std::uint64_t(INT64_MAX);
    const bool counted = pack.headerByteCount != 0 || pack.indexByteCount != 0;
    m_nextUnitFrom = fits && counted ? static_cast<std::int64_t>(from) : -1;
}

void DataSplitter::partitionPack(const truv::PartitionPack& pack) {
    // Just the partition at offset 0 supplies the version numbers.
    if (m_footerSeen || pack.thisPartition != 0 || !m_source) return;
    // Split high byte first, so 0x0103 becomes 01 03.
    const std::uint8_t major[2] = {static_cast<std::uint8_t>(pack.majorVersion >> 8),
                                   static_cast<std::uint8_t>(pack.majorVersion)};
    const std::uint8_t minor[2] = {static_cast<std::uint8_t>(pack.minorVersion >> 8),
                                   static_cast<std::uint8_t>(pack.minorVersion)};
    m_source->setMajor(major);
    m_source->setMinor(minor);
}

void DataSplitter::partitionKey(const truv::KLVKey& key) {
    if (m_footerSeen) return;
    // Nothing clears this flag again, so elements and metadata after the footer key no longer
    // reach the source.
    if (isFooterPartitionKey(key.bytes.data())) m_footerSeen = true;
}

void DataSplitter::headerMetadata(const std::shared_ptr<truv::MetadataRoot>&) { model(); }

// The setup runs on the first call only; each later header metadata set just steps the engine.
void DataSplitter::model() {
    if (m_footerSeen || !m_source) return;
    if (m_firstModel) {
        m_firstModel = false;
        MasterMetadata::TRUVKOBMasterMetadata& master = m_source->getMasterMetadata();
        master.setClipParam(m_param);
        // The reader can get here before the input path has delivered the whole header, and
        // m_header must not be read while it is still growing.
        if (!m_headerEvent.lock(Util::kInfinite)) {
            recordErrorPoint(errorpoint::headerBytesWait);
            throw kWaitFailed;
        }
        if (mxfHpHmAnalyze(m_analysis, m_analysisKind, m_header.data(), m_header.size()) == 0) {
            recordErrorPoint(errorpoint::splitterHeaderAnalysis);
            throw kHeaderAnalysisFailed;
        }
        master.setMehfInfo(m_work.get());
        master.setHeaderMehfInfo(*m_work);
        const std::vector<std::wstring> texts = nrtTexts(*m_work);
        if (!texts.empty()) {
            MasterMetadata::XmlTextData list;
            for (const std::wstring& t : texts)
                list.entries.push_back({t.c_str(), static_cast<std::int32_t>(t.size())});
            list.count = static_cast<std::int32_t>(list.entries.size());
            m_source->setNRTMetaData(list);
        }
        m_source->fillFromHeader(*m_work);
        // soundElement() and d10Sound() check and loop against this count, so it must be known
        // before the first sound element.
        m_channelCount = master.getChNum();
        m_source->setChannelCount(m_channelCount);
        m_videoKind = MasterMetadata::getVideoStreamKind(master.getType());
        if (m_videoKind == 1) {
            // Rounds bits up to whole bytes: 16 gives 2, 20 and 24 give 3.
            m_bytesPerSample = (master.getQuantizationBits() + 7) / 8;
            // One to three bytes a sample fit the four-byte subframe.
            if (m_bytesPerSample < 1 || m_bytesPerSample > 3) throw kBadAudioChannel;
        }
        if (m_param.tcMode == 2 && m_engine) {
            bool dropFrame = false;
            const std::int64_t start = m_engine->setupTimecode(MasterMetadata::fromMehfFps(m_work->common.fps),
                                                               m_param.dfndfMode, &dropFrame);
            std::uint8_t tc[8];
            // Stores the value most significant byte first: i = 0 shifts by 56, i = 7 by 0.
            for (int i = 0; i < 8; ++i) tc[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(start) >> (56 - 8 * i));
            std::memcpy(m_work->common.startTimecode, tc, 8);
            // Given to the master metadata again because the start timecode in the record has
            // changed since the first time.
            master.setHeaderMehfInfo(*m_work);
            m_source->setStartTimecode(tc);
            m_source->setDropFrame(dropFrame);
        }
    }
    engineWrite();
}

// The unit begins at its first KLV, its system item included; the walk let through only keys
// with 4-byte lengths, and the reader stands at that KLV's value.
void DataSplitter::startContentPackage() {
    if (m_footerSeen || !m_source) return;
    m_unitOpen = true;
    // Steps back over the 16-byte key and 4-byte length: a value at 8212 belongs to a KLV at 8192.
    m_unitStart = std::max<std::int64_t>(position() - 20, 0);
    // Moves the start back over KLVs that were not taken as items: if the last unit ended at 8192
    // and the first item stands at 8704, the unit starts at 8192.
    if (m_nextUnitFrom >= 0 && m_nextUnitFrom < m_unitStart) m_unitStart = m_nextUnitFrom;
}

// The reader stands at the fill's value, so position 10000 and length 492 give an end of 10492.
// endEditUnit() uses it to place the next unit.
void DataSplitter::fillItem(std::uint64_t length) {
    const std::uint64_t end = static_cast<std::uint64_t>(position()) + length;
    if (end <= std::uint64_t(INT64_MAX)) m_fillEnd = static_cast<std::int64_t>(end);
}

void DataSplitter::endContentPackage() { endEditUnit(); }

// Throws when something is missing, leaving the unit open and uncounted; otherwise the source is
// marked ready before the engine step that follows.
void DataSplitter::endEditUnit() {
    if (m_footerSeen || !m_source) return;
    if (m_positionPending && m_locator) {
        // Measures from the data element's value, noted by elementFilter(), to where the reader
        // stands now: 5000 to 11144 gives 6144. A unit without such an element passes on the
        // previous length.
        m_dataItemLength = static_cast<std::int32_t>(static_cast<std::uint32_t>(position() - m_elementPosition));
        m_positionPending = false;
    }
    m_source->setDataItemLength(m_dataItemLength);
    const bool needsPicture = m_videoKind >= 1 && m_videoKind <= 3;
    // Every edit unit carries its system item: the disc layout takes each unit's timecode from it.
    const char* lacking = !m_source->hasTimecode()                       ? "system item"
                          : needsPicture && !m_source->hasPicture()          ? "picture element"
                          : !m_source->allChannelsPresent()                  ? "sound element"
                          : m_videoKind == 0 && !m_source->hasCompound()     ? "compound element"
                                                                             : nullptr;
    if (lacking) {
        recordErrorPoint(errorpoint::incompleteEditUnit, unitDetail(lacking));
        throw kIncompleteEditUnit;
    }
    m_unitOpen = false;
    // The reader may not have passed a trailing fill yet, so the later of the two positions
    // counts. A fill end left from an earlier unit loses to the current position.
    m_nextUnitFrom = std::max(position(), m_fillEnd);
    ++m_units;
    m_source->setReady();
    engineWrite();
}

void DataSplitter::systemMetadataPack(const truv::SystemMetadataPack& pack) {
    const auto bytes = pack.bytes();
    systemItem(bytes.data(), bytes.size());
}

void DataSplitter::systemItem(const std::uint8_t* bytes, std::size_t length) {
    if (m_footerSeen || !m_source) return;
    if (length < 50) return;  // too short to hold the user stamp's timecode
    // The eight bytes from offset 42 end at 50, the length checked above.
    m_source->setTimecode(bytes + 42);
}

void DataSplitter::packageMetadataSet(const truv::MetadataItems& items) { systemMetadataItems(items); }
void DataSplitter::pictureMetadataSet(const truv::MetadataItems& items) { cameraMetadataItems(items); }

// The first UMID item wins, and one that is not 32 or 64 bytes long throws. The packet list is set
// even when empty.
void DataSplitter::systemMetadataItems(const truv::MetadataItems& items) {
    if (m_footerSeen || !m_source) return;
    for (const truv::MetadataItem& item : items) {
        if (item.tag != kUmidTag) continue;
        if (item.value.size() != 32 && item.value.size() != 64)
            throw std::runtime_error("assertion failure: valid size");
        BodyUmidRecord umid;
        umid.extended = item.value.size() == 64 ? 1 : 0;
        umid.umid = item.value;
        m_source->setBodyUmid(umid);
        break;
    }
    std::list<std::vector<std::uint8_t>> packets;
    for (const truv::MetadataItem& item : items)
        if (item.tag == kKlvPacketTag) packets.push_back(item.value);
    m_source->setKlvPackets(packets);
}

// Builds the record in the zeroed work area from the first lens set and the first camera set. The
// block goes to the source even when neither was found.
void DataSplitter::cameraMetadataItems(const truv::MetadataItems& items) {
    if (m_footerSeen || !m_source) return;
    std::memset(m_cameraArea, 0, sizeof m_cameraArea);
    auto* record = reinterpret_cast<RttcCameraRecord*>(m_cameraArea);
    rttcInitCameraRecord(record);
    bool lens = false, camera = false;
    for (const truv::MetadataItem& item : items) {
        // The key comparisons below read 16 bytes, so shorter values are passed over.
        if (item.tag != kKlvPacketTag || item.value.size() < 16) continue;
        const std::uint8_t* v = item.value.data();
        if (!lens && std::memcmp(v, kLensUnitKey, 16) == 0) {
            lens = true;
            rttcImpLensUnitSet(record, v, item.value.size(), 0);
        } else if (!camera && std::memcmp(v, kCameraUnitKey, 16) == 0) {
            camera = true;
            rttcImpCameraUnitSet(record, v, item.value.size(), 1);
        }
    }
    m_source->setSystemItemMetadata(record->block, static_cast<std::uint32_t>(kRttcBlockSize));
}

bool DataSplitter::acceptElement(const truv::KLVKey& key, std::uint64_t) { return elementFilter(key); }

// More than a yes or no: it notes where the element stands for unitDetail(), so it has to run
// before the element's own handler.
bool DataSplitter::elementFilter(const truv::KLVKey& key) {
    if (m_footerSeen) return false;
    const std::uint8_t type = key[12];
    // The reader stands at the value; the walk let through only keys with 4-byte lengths.
    m_elementAt = std::max<std::int64_t>(position() - 20, 0);
    // Opens the unit here when no startContentPackage() came first.
    if (!m_unitOpen) {
        m_unitOpen = true;
        m_unitStart = m_elementAt;
    }
    if ((type == 0x07 || type == 0x17) && m_locator) {
        m_elementPosition = position();
        m_positionPending = true;
    }
    switch (type) {
    case 0x05: case 0x06: case 0x07: case 0x15: case 0x16: case 0x17: case 0x18: return true;
    default: return false;
    }
}

namespace {
std::uint32_t elementLength(std::uint64_t length) {
    // The source takes 32-bit lengths; without this check 0x100000000 would be cut to 0.
    if (length > 0xFFFFFFFFu) throw kBadLengthForm;
    return static_cast<std::uint32_t>(length);
}
}  // namespace

RefusalDetail DataSplitter::unitDetail(const char* item, std::int64_t value, bool atElement) const {
    RefusalDetail d;
    d.kind = RefusalDetail::Kind::EditUnit;
    d.offset = static_cast<std::uint64_t>(atElement ? m_elementAt : m_unitStart);
    d.item = item;
    d.value = value;
    // Counts completed units, so it is also the zero-based index of the failing one.
    d.value2 = m_units;
    return d;
}

void DataSplitter::pictureElement(const truv::KLVKey&, const std::uint8_t* data, std::uint64_t length) {
    if (m_footerSeen || !m_source) return;
    // Recording the detail does not stop the method: setPicture() is still called with the second
    // picture.
    if (m_source->hasPicture()) recordRefusalDetail(unitDetail("second picture element", 0, true));
    m_source->setPicture(data, elementLength(length));
}

void DataSplitter::compoundElement(const truv::KLVKey&, const std::uint8_t* data, std::uint64_t length) {
    if (m_footerSeen || !m_source) return;
    m_source->setCompoundElement(data, elementLength(length));
}

void DataSplitter::dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_footerSeen || !m_source || key[14] != 2) return;
    m_source->setDataItem(data, elementLength(length));
}

void DataSplitter::soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_footerSeen || !m_source) return;
    // Kind 1 carries its channels interleaved in one element; otherwise each element is one
    // channel, numbered from key byte 15, where 0 means channel 1.
    if (m_videoKind == 1) {
        d10Sound(data, length);
        return;
    }
    const std::uint32_t channel = std::uint32_t{key[15]} + 1;
    if (channel > m_channelCount) recordRefusalDetail(unitDetail("sound element past the channels", channel, true));
    m_source->setAudioElement(data, elementLength(length), channel);
}

void DataSplitter::d10Sound(const std::uint8_t* data, std::uint64_t length) {
    // The element's header and whole samples of eight subframes must be there before any is read.
    if (length < 4 || m_channelCount > kMaxAudioChannels) throw kBadAudioChannel;
    // After the 4-byte header each sample takes 32 bytes: 61444 bytes give 1920 samples. An
    // incomplete sample at the end is dropped.
    const std::uint32_t samples = elementLength((length - 4) / 32);
    const std::uint32_t bps = m_bytesPerSample;
    for (std::uint32_t k = 0; k < m_channelCount; ++k) m_source->allocAudioChannel(bps * samples, k + 1);
    std::uint8_t out[3];
    for (std::uint32_t s = 0; s < samples; ++s) {
        for (std::uint32_t k = 0; k < m_channelCount; ++k) {
            // Sample 2 of the second channel (k = 1) starts at 4 + 64 + 4 = 72.
            const std::uint8_t* sub = data + 4 + 32 * static_cast<std::size_t>(s) + 4 * k;
            for (std::uint32_t j = 0; j < bps; ++j)
                out[j] = static_cast<std::uint8_t>((sub[3 - bps + j] >> 4) | (sub[4 - bps + j] << 4));
            m_source->writeAudioChannel(bps * s, out, bps, k + 1);
        }
    }
    for (std::uint32_t k = 0; k < m_channelCount; ++k) m_source->markAudioChannel(k + 1);
}

}  // namespace NorlWriter
