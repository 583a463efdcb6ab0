/*
 * Takes the real-time metadata of a recording frame by frame, gives each accepted frame a
 * fixed-size slot in the annulus file, and at the end turns the collected records into the clip's
 * change lists. create has to succeed first. Then each frame goes through realTimeMetadata and
 * after it KLVPacketMetadata, which moves on the frame count that both use. Frames inside the
 * clip's window leave a record in m_records, and createChangeTable compares these in order and
 * copies the resulting tables into the master metadata. close pads the body to the annulus
 * boundary, and Header fills the area that create set aside.
 */
#include "writer/recording/rtmeta_stream_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "writer/base/NorlLogger.h"
#include "writer/base/error_points.h"
#include "writer/metafiles/pict_manager.h"
#include "writer/metalib/meta_720p.h"
#include "writer/metalib/meta_chgpoint.h"
#include "writer/metalib/meta_lib_start.h"
#include "writer/metalib/meta_nrt_keys.h"
#include "writer/metalib/meta_timecode.h"
#include "writer/metafiles/rec_master_meta.h"
#include "writer/recording/rec_umid_generator.h"

namespace NorlWriter {

using MasterMetadata::TRUVKOBMasterMetadataEx;

namespace {
constexpr std::int32_t kDebug = NorlLogger::LOG_DEBUG;
constexpr std::int32_t kInfo = NorlLogger::LOG_INFO;
// Annulus cuts and the closed body length are brought to multiples of this, 64 KiB.
constexpr std::uint64_t kAnnulusAlign = 65536;
// The index of this stream's entries in the master metadata's essenceSize and headerSize.
constexpr int kRtMetaFile = 10;
constexpr std::int32_t kMaxChangePoints = 11000;
constexpr std::uint8_t kRecStartKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                                           0x03, 0x01, 0x02, 0x0A, 0x02, 0x00, 0x00, 0x00};

// fps is a code, not a rate. The half-rate codes 4 and 5 give 25 and 30, the rate of pages of two
// frames, so timecode is checked per page and not per frame.
std::int32_t pageRate(std::int32_t fps) { return fps == 1 || fps == 4 || fps == 6 ? 25 : fps == 3 ? 24 : 30; }

// The 264-byte entry of the clip's KLV packet list: frame, key, length-prefixed value, status.
std::array<std::uint8_t, 264> klvEntry(std::int32_t frame, const std::uint8_t* key, const std::uint8_t* value,
                                       std::size_t length, std::int32_t status) {
    // Starts zeroed, so the bytes behind a short value and the three before the status are 0.
    std::array<std::uint8_t, 264> e{};
    std::memcpy(e.data(), &frame, 4);
    std::memcpy(e.data() + 4, key, 16);
    // The length has to fit the one byte at 20, and the value has to end before the status at 260:
    // 21 + 236 = 257. A longer value is cut here without an error.
    length = std::min<std::size_t>(length, 236);
    e[20] = static_cast<std::uint8_t>(length);
    if (length) std::memcpy(e.data() + 21, value, length);
    std::memcpy(e.data() + 260, &status, 4);
    return e;
}

// The list entry of a stored KLV packet: its length field is read off the value bytes.
std::array<std::uint8_t, 264> klvEntry(const ::KlvPacket& k) {
    // A packet without value bytes counts as length 0 and still gets an entry with its frame, key
    // and status.
    const std::uint8_t* p = k.value;
    const std::size_t n = p ? k.length : 0;
    std::int32_t lengthBytes = 0;
    // The total is taken as counting the length bytes themselves, so a total of 10 with 1 length
    // byte leaves 9 value bytes, starting at offset 1.
    const std::int32_t total = n > 0 ? metaGetKlvBerLen(p, static_cast<std::int32_t>(n), &lengthBytes) : 0;
    const std::size_t at = std::min(static_cast<std::size_t>(lengthBytes), n);
    // The declared length is not relied on beyond the stored bytes: with 20 bytes stored, 1 length
    // byte and a declared total of 40, 19 bytes are taken and not 39.
    const std::size_t len = total > lengthBytes ? std::min(static_cast<std::size_t>(total - lengthBytes), n - at) : 0;
    return klvEntry(static_cast<std::int32_t>(k.frameCount), k.key, p ? p + at : nullptr, len,
                    static_cast<std::int32_t>(k.status));
}

// A UMID change-list entry: frame, value, status.
template <std::size_t Size, std::size_t ValueSize>
std::array<std::uint8_t, Size> umidEntry(std::uint32_t frame, const std::uint8_t (&value)[ValueSize],
                                         std::uint32_t status) {
    // The status follows the value directly, so its place depends on the value's size: a 12-byte
    // value puts it at bytes 20 to 23. An entry size too small for all three parts does not
    // compile.
    static_assert(8 + ValueSize + 4 <= Size);
    std::array<std::uint8_t, Size> e{};
    // Widened because the entry keeps the frame in 8 bytes, while the tables count in 32 bits.
    const std::uint64_t f = frame;
    std::memcpy(e.data(), &f, 8);
    std::memcpy(e.data() + 8, value, ValueSize);
    std::memcpy(e.data() + 8 + ValueSize, &status, 4);
    return e;
}

// The table holds its first node untyped, so Entry must be the node type this very table is built
// of; a wrong one would compile and read the nodes wrongly.
template <class Entry, std::size_t Size>
void copyUmidTable(const NrtChgTable* t, std::vector<std::array<std::uint8_t, Size>>& out) {
    // Cleared before the null test, so that a missing table leaves an empty list and not the
    // entries of an earlier run.
    out.clear();
    if (!t) return;
    for (const auto* e = static_cast<const Entry*>(t->first); e; e = e->next)
        out.push_back(umidEntry<Size>(e->frameCount, e->value, e->status));
}

// Puts a record back into the form the change-point functions compare: the 8 timecode bytes split
// into LTC and user bits, and the four UMID parts joined into one UMID. The frame number stays
// relative to the clip's begin.
NrtFrameRtMeta frameOf(const ChangePointRecord& r) {
    NrtFrameRtMeta f{};
    f.frameCounter = static_cast<std::uint32_t>(r.frameOffset);
    std::memcpy(f.ltc, r.timecode, 4);
    std::memcpy(f.ubit, r.timecode + 4, 4);
    std::memcpy(f.umid, r.basic, 32);
    std::memcpy(f.umid + kNrtWhenOffset, r.when, 8);
    std::memcpy(f.umid + kNrtWhereOffset, r.where, 12);
    std::memcpy(f.umid + kNrtWhoOffset, r.who, 12);
    return f;
}

// The clip as its body UMID maker sees it: the basic UMID the clip's files get from the work
// record (the source's kept in UMID mode 2, else the clip's fresh one).
class ClipUmidMaster : public UmidBuilderMaster {
public:
    // Keeps a reference, so the master metadata must outlive this object and the builder made on
    // it.
    explicit ClipUmidMaster(TRUVKOBMasterMetadataEx& meta) : m_meta(meta) {}
    std::int32_t fpsType() const override { return static_cast<std::int32_t>(m_meta.getFps()); }
    std::int32_t umidMode() const override { return static_cast<std::int32_t>(m_meta.getUmidMode()); }
    const std::uint8_t* workBasicUmid() const override {
        const MehfCommon& c = getMehfWork()->common;
        // Mode 2 alone is not enough: the source's UMID must also carry 0x13, the length byte of a
        // basic UMID, at byte 12. Otherwise callerUmid is used. The pointer leads into the shared
        // work record and is no copy.
        return umidMode() == 2 && c.resultUmid[12] == 0x13 ? c.resultUmid : c.callerUmid;
    }
    // Nothing downstream reads the sequence yet; it is kept with the writer.
    std::uint8_t* workBodyUmidSequence() override { return m_sequence; }

private:
    TRUVKOBMasterMetadataEx& m_meta;
    std::uint8_t m_sequence[4] = {};
};

// A change-point function failed: its error point, then the log of its result (format: the
// call's own "... error:%d" line).
std::uint32_t failed(const util::uuid& point, std::uint32_t code, const wchar_t* function, const wchar_t* format,
                     std::int32_t result) {
    // Returns the code it was given, so that a caller can record, log and leave in one statement.
    // The format must take exactly one integer, the result.
    recordErrorPoint(point);
    NorlLogger::logWrite(1, NorlLogger::LOG_ERROR, false, L"RTMetaAnnulusStreamWriterImpl.cpp", function, __LINE__,
                         format, result);
    return code;
}
}  // namespace

RTMetaAnnulusStreamWriterImpl::RTMetaAnnulusStreamWriterImpl(AnnulusFileIO::AnnulusWriteManager& manager)
    : AnnulusStreamWriterImpl(manager), m_file(manager.getRTMetaFileWriter()) {}

RTMetaAnnulusStreamWriterImpl::~RTMetaAnnulusStreamWriterImpl() {
    // The KLV status is freed before the record, because its table is reached through m_nrt.
    if (!m_nrt) return;
    if (m_nrt->klvPacketTable) nrtFreeNrtKlvChgStatus(m_nrt->klvPacketTable);
    nrtFreeNrtMeta(m_nrt);
}

// Positions count from 1, so callers pass the frame index plus 1. With begin 10 and duration 5,
// positions 11 to 15 are inside, which are frames 10 to 14. A duration of 0 lets no frame in.
bool RTMetaAnnulusStreamWriterImpl::inWindow(std::uint64_t position) const {
    const std::int64_t begin = m_meta->getVideoClipBegin();
    const std::int64_t duration = m_meta->getDuration();
    const std::int64_t p = static_cast<std::int64_t>(position);
    return begin < p && p <= begin + duration;
}

std::uint32_t RTMetaAnnulusStreamWriterImpl::create(TRUVKOBMasterMetadataEx* meta, Util::SyncBase*) {
    if (!meta || !m_file) return kStreamNoWrapper;
    m_meta = meta;
    // The change tables' record; a failure here shows as the first change-table step failing.
    if (m_nrt) nrtFreeNrtMeta(m_nrt);
    // Stays null when the metadata library has no initializer, so later code has to expect a
    // missing record.
    m_nrt = nullptr;
    if (getMetaLibInitializer()) {
        // The channel count is capped at 8, whatever the clip has.
        nrtCreateNrtMeta(&m_nrt, 1, static_cast<std::int32_t>(std::min<std::uint32_t>(meta->getChNum(), 8)));
        merecAsInitDtctChgPoint(0, m_nrt, kMaxChangePoints);
        if (m_nrt) nrtAllocNrtKlvChgStatus(m_nrt->klvPacketTable);
    }
    const truv::UMID fresh = makeFreshUmid(1, 15);
    std::memcpy(m_bodyUmid, fresh.bytes.data(), sizeof m_bodyUmid);
    // The old builder goes before the master it was built on is replaced, so no builder is left
    // with a master that is gone.
    m_umidBuilder.reset();
    m_umidMaster = std::make_unique<ClipUmidMaster>(*meta);
    m_umidBuilder = std::make_unique<UmidBuilder>(engineUmidGenerator(), *m_umidMaster);
    std::uint8_t node[12];
    std::memcpy(node, meta->getOwnerInfo()->part, sizeof node);
    m_umidBuilder->setNode(node);
    MasterMetadata::UMID origin = meta->getBodyUmidOrigin();
    // The origin is handed over with its kind, 1 for extended and 0 for anything else. Only the
    // resulting bytes go back to the master metadata; its extended mark stays as it was.
    truv::UMID material{origin.extended == 1 ? 1u : 0u, origin.bytes};
    m_umidBuilder->generateMaterialUmid(material);
    origin.bytes = material.bytes;
    meta->setBodyUmidOrigin(origin);
    std::uint32_t rc = m_file->reset();
    if (rc == 0) {
        m_maker.attach(meta);
        std::uint64_t size = 0;
        // With no output buffer this pass just measures the header, so that room for it can be set
        // aside ahead of the body. Header fills that room later.
        rc = m_maker.header(kHdrFtrGeneral, 0, nullptr, size);
        if (rc == 0) rc = m_file->getHeaderBuffer(size, m_headerArea);
    }
    if (rc != 0) {
        ANNULUS_STREAM_LOG(kDebug, L"create", L"%d\n", static_cast<int>(rc));
        return rc;
    }
    m_fps = meta->getFps();
    // Codes 4 and 5 record two frames per page. Their slots are half as large, so a page takes
    // 6144 bytes at either rate.
    m_halfRate = m_fps == 4 || m_fps == 5;
    m_slotSize = m_halfRate ? 3072 : 6144;
    // A page is a pair of frames starting at an even one. A clip beginning at frame 7 would split
    // a pair, so it is refused.
    if (m_halfRate && meta->getVideoClipBegin() % 2 != 0) {
        ANNULUS_STREAM_LOG(kDebug, L"create", L"begin:%d\n", static_cast<int>(meta->getVideoClipBegin()));
        recordErrorPoint(errorpoint::A(25, 2));
        return kStreamBadDuration;
    }
    return 0;
}

// Must come before KLVPacketMetadata for the same frame, since m_frameCount is still this frame's
// index here. The caller's timecode is changed in place.
std::uint32_t RTMetaAnnulusStreamWriterImpl::realTimeMetadata(std::uint8_t timecode[8], truv::UMID& source,
                                                              std::uint64_t dataItemLength,
                                                              std::uint64_t systemItemLength) {
    if (!m_meta) return kStreamNoWrapper;
    // Checked before a slot is reserved, so this return has nothing to cancel. Both limits lie
    // below the slot size of their rate, 3072 or 6144.
    if (dataItemLength > (m_halfRate ? 2452u : 4900u)) {
        ANNULUS_STREAM_LOG(kDebug, L"realTimeMetadata", L"cCap.length:%d\n", static_cast<int>(dataItemLength));
        recordErrorPoint(errorpoint::A(25, 3));
        return kRtMetaBadPacket;
    }
    // Every frame's body UMID is the clip's: a source's own one is finalised for this recording,
    // a frame without one takes the clip's UMID with a source pack.
    const truv::UMID* body = &source;
    // The frame's index goes along with its UMID. Without a builder the source's UMID is used
    // unchanged.
    if (m_umidBuilder) body = &m_umidBuilder->makeBodyUmid(source, static_cast<std::int64_t>(m_frameCount));
    std::memset(m_bodyUmid, 0, sizeof m_bodyUmid);
    std::memcpy(m_bodyUmid, body->bytes.data(), std::min<std::size_t>(body->bytes.size(), sizeof m_bodyUmid));
    std::uint8_t* slot = nullptr;
    // From here until commitBody a slot is held, so a return in between has to cancel the
    // reservation first.
    std::uint32_t rc = m_file->reserveBody(m_slotSize, slot);
    if (rc != 0) {
        ANNULUS_STREAM_LOG(kDebug, L"realTimeMetadata", L"%d\n", static_cast<int>(rc));
        return rc;
    }
    const std::int32_t rate = pageRate(m_fps);
    const std::int32_t kind = rate == 24 ? 2 : rate == 25 ? 1 : 0;
    std::uint32_t ltc = 0;
    std::memcpy(&ltc, timecode, 4);
    // Both calls get the timecode as it came in. The joined word goes back into the caller's
    // buffer, and the change-point record below takes it from there.
    ltc = metaNormalizeLtc(kind, ltc) | metaGetLtcPolarityBit(kind, ltc);
    std::memcpy(timecode, &ltc, 4);
    const std::int32_t type = m_meta->getRTMetaType();
    // These three types accept a system item of exactly 33 bytes. The slot is already reserved by
    // now, hence the cancel.
    if ((type == 13 || type == 14 || type == 15) && systemItemLength != 33) {
        m_file->cancelBodyReservation();
        ANNULUS_STREAM_LOG(kInfo, L"realTimeMetadata", L"bim size=%u not 33", static_cast<unsigned>(systemItemLength));
        recordErrorPoint(errorpoint::A(25, 4));
        return kStreamBadElement;
    }
    rc = m_file->commitBody();
    if (rc != 0) {
        ANNULUS_STREAM_LOG(kDebug, L"realTimeMetadata", L"%d\n", static_cast<int>(rc));
        return rc;
    }
    PictureManager::instance().notifyRTMetaElement(m_slotSize);
    if (m_meta->getDuration() < 0) {
        ANNULUS_STREAM_LOG(kDebug, L"realTimeMetadata", L"m_ptMasterMetadataEx->masterMeta.getDuration():%d\n",
                           static_cast<int>(m_meta->getDuration()));
        recordErrorPoint(errorpoint::A(25, 5));
        return kStreamBadDuration;
    }
    // The count is still the frame's index, and inWindow wants a position from 1, hence the added
    // 1. Frames outside the window have their slot in the body but leave no record.
    if (inWindow(m_frameCount + 1)) {
        ++m_inWindow;
        ChangePointRecord r;
        // Counted from the clip's begin: with begin 10, frame 12 is recorded as 2.
        r.frameOffset = static_cast<std::int32_t>(static_cast<std::int64_t>(m_frameCount) - m_meta->getVideoClipBegin());
        std::memcpy(r.timecode, timecode, 8);
        // The 64 bytes are split into the basic UMID at 0, when at 32, where at 40 and who at 52.
        // frameOf joins them again.
        std::memcpy(r.basic, m_bodyUmid, 32);
        std::memcpy(r.when, m_bodyUmid + 32, 8);
        std::memcpy(r.where, m_bodyUmid + 40, 12);
        std::memcpy(r.who, m_bodyUmid + 52, 12);
        m_records.push_back(r);
    }
    // Sums the committed slots; close works out the padding from it.
    m_bodyTotal += m_slotSize;
    m_lastDataItem = dataItemLength;
    return 0;
}

// Ends a frame: it is called for frames without a packet and for those outside the window too, as
// the count both methods rely on moves here.
std::uint32_t RTMetaAnnulusStreamWriterImpl::KLVPacketMetadata(const std::vector<KlvPacket>& packets) {
    if (!m_meta) return kStreamNoWrapper;
    if (m_meta->getDuration() < 0) {
        ANNULUS_STREAM_LOG(kDebug, L"KLVPacketMetadata", L"m_ptMasterMetadataEx->masterMeta.getDuration():%d\n",
                           static_cast<int>(m_meta->getDuration()));
        recordErrorPoint(errorpoint::A(25, 5));
        return kStreamBadDuration;
    }
    if (inWindow(m_frameCount + 1)) {
        // A frame inside the window may bring one packet at most. Outside the window packets are
        // neither checked nor kept.
        if (packets.size() > 1) {
            ANNULUS_STREAM_LOG(kDebug, L"KLVPacketMetadata", L"klv.size():%d\n", static_cast<int>(packets.size()));
            recordErrorPoint(errorpoint::A(25, 6));
            return kRtMetaBadPacket;
        }
        std::array<std::uint8_t, kKlvValueBuffer> value{};
        std::size_t size = 0;
        if (!packets.empty()) {
            // Longer than its buffer would overrun it: refused, not cut.
            if (packets[0].size() > kKlvValueBuffer) {
                recordErrorPoint(errorpoint::A(25, 7));
                return kRtMetaBadPacket;
            }
            size = packets[0].size();
            std::memcpy(value.data(), packets[0].data(), size);
        }
        NrtChgTable* klv = m_nrt ? m_nrt->klvPacketTable : nullptr;
        // A table the clip did not make is left as it is.
        if (!klv || klv->created != 1) {
            const std::int32_t offset =
                static_cast<std::int32_t>(static_cast<std::int64_t>(m_frameCount) - m_meta->getVideoClipBegin());
            // A frame without a packet is handed on as well, with a null value and size 0.
            const std::int32_t r =
                nrtTryKLVPacket(static_cast<std::uint32_t>(offset), size ? value.data() : nullptr, size, klv, 0);
            if (r != 0) return failed(errorpoint::A(25, 9), kRtMetaKlv, L"KLVPacketMetadata", L"nrtTryKLVPacket error:%d", r);
        }
    }
    // Reached just when the frame was accepted; the error returns above leave the count on the
    // same frame.
    ++m_frameCount;
    return 0;
}

// Rounds up to whole 64 KiB units: 73728 bytes of frames become 131072, while an exact multiple
// stays as it is. More than 2^40 frames give 0 before anything is calculated.
std::uint64_t RTMetaAnnulusStreamWriterImpl::getAnnulusBytes(std::uint64_t frames) {
    if (frames > (1ull << 40)) return 0;
    return (getFrameBytes(frames) + kAnnulusAlign - 1) / kAnnulusAlign * kAnnulusAlign;
}

std::uint32_t RTMetaAnnulusStreamWriterImpl::pictureDivideAllocation(std::uint64_t frames) {
    const std::uint64_t cut = getAnnulusBytes(frames);
    std::int32_t serial = 0;
    const std::uint32_t rc = m_file->setAnnulusCut(cut, serial);
    if (rc != 0) {
        ANNULUS_STREAM_LOG(kDebug, L"pictureDivideAllocation", L"%d\n", static_cast<int>(rc));
        return rc;
    }
    PictureManager::instance().notifyRTMetaPosition(static_cast<std::int64_t>(cut));
    ANNULUS_STREAM_LOG(kDebug, L"pictureDivideAllocation", L"nAnnulusIndex:%d\n", static_cast<int>(serial));
    ANNULUS_STREAM_LOG(kDebug, L"pictureDivideAllocation", L"unOffset:%d\n", static_cast<int>(cut));
    // Set after the file writer has taken the cut, so a failed call leaves the previous one in
    // place.
    m_previousCut = cut;
    return 0;
}

std::uint32_t RTMetaAnnulusStreamWriterImpl::close() {
    if (!m_meta) return kStreamNoWrapper;
    // Slots are 3072 or 6144 bytes, so the body's length is a multiple of 1024 and a gap before
    // the boundary is never smaller than that. A body of 73728 bytes lies 57344 short of the next
    // boundary.
    const std::uint64_t pad = MXFWrapper::calcFillerSize(m_bodyTotal, kAnnulusAlign);
    if (pad != 0) {
        const std::uint32_t rc = reserveAndCommit(pad, [&](std::uint8_t* out) { return MXFWrapper::setFiller(pad, out); });
        if (rc != 0) {
            ANNULUS_STREAM_LOG(kDebug, L"close", L"%d\n", static_cast<int>(rc));
            return rc;
        }
        // Counted in before the cut, so that the cut and the recorded essence size both include
        // the filler.
        m_bodyTotal += pad;
    }
    std::int32_t serial = 0;
    const std::uint32_t rc = m_file->setAnnulusCut(m_bodyTotal, serial);
    if (rc != 0) {
        ANNULUS_STREAM_LOG(kDebug, L"close", L"%d\n", static_cast<int>(rc));
        return rc;
    }
    PictureManager::instance().notifyRTMetaPosition(static_cast<std::int64_t>(m_bodyTotal));
    ANNULUS_STREAM_LOG(kDebug, L"close", L"annulusIndex:%d\n", static_cast<int>(serial));
    ANNULUS_STREAM_LOG(kDebug, L"close", L"m_nBodyOffset:%d\n", static_cast<int>(m_bodyTotal));
    m_previousCut = m_bodyTotal;
    m_meta->essenceSize[kRtMetaFile] = static_cast<std::int64_t>(m_bodyTotal);
    return 0;
}

std::uint32_t RTMetaAnnulusStreamWriterImpl::Header() {
    if (!m_meta) return kStreamNoWrapper;
    std::uint64_t size = 0;
    // The second pass writes into the area create sized, so the header must not have grown since.
    // Without that area the call fails before the file writer is asked for anything.
    std::uint32_t rc = m_headerArea ? m_maker.header(kHdrFtrGeneral, 0, m_headerArea, size) : kStreamNoWrapper;
    if (rc == 0) rc = m_file->completeHeader();
    // Recorded once the file writer has accepted the header, so a failure leaves the old size.
    if (rc == 0) m_meta->headerSize[kRtMetaFile] = static_cast<std::int64_t>(size);
    if (rc != 0) ANNULUS_STREAM_LOG(kDebug, L"Header", L"%d\n", static_cast<int>(rc));
    return rc;
}

// Needs the records of the whole window, so it belongs after the last frame. At half rate it
// replaces m_records with the thinned list, and a second call would find too few records and
// throw.
std::uint32_t RTMetaAnnulusStreamWriterImpl::createChangeTable() {
    if (!m_meta) return kStreamNoWrapper;
    Util::CriticalSection* lock = &m_lock;
    lock->lock();
    // Gives the lock back on every way out, including the exception thrown below.
    struct Unlock {
        Util::CriticalSection* l;
        ~Unlock() { l->unlock(); }
    } unlock{lock};
    const std::int64_t duration = m_meta->getDuration();
    if (m_halfRate) {
        if (duration % 2 != 0) {
            ANNULUS_STREAM_LOG(kDebug, L"createChangeTable", L"duration:%d\n", static_cast<int>(duration));
            recordErrorPoint(errorpoint::A(25, 8));
            return kStreamBadDuration;
        }
        std::vector<ChangePointRecord> thinned;
        // Takes the first frame of each page but the last, which is represented by the clip's very
        // last frame. A duration of 6 keeps records 0, 2 and 5, three for three pages; a duration
        // of 2 keeps just record 1. Frame numbers are not renumbered.
        for (std::int64_t i = 0; i < duration - 2 && i < static_cast<std::int64_t>(m_records.size()); i += 2)
            thinned.push_back(m_records[static_cast<std::size_t>(i)]);
        if (duration >= 1 && duration - 1 < static_cast<std::int64_t>(m_records.size()))
            thinned.push_back(m_records[static_cast<std::size_t>(duration - 1)]);
        m_records.swap(thinned);
    }
    // Detection reads one record per page, so fewer records than pages would mean reading past the
    // end of m_records.
    const std::int64_t pages = m_halfRate ? duration / 2 : duration;
    // The engine reports this as a failed clip.
    if (pages < 1 || static_cast<std::int64_t>(m_records.size()) < pages)
        throw std::out_of_range("change-point records: " + std::to_string(m_records.size()) + " for " +
                                std::to_string(pages) + " pages");
    if (m_nrt) {
        m_nrt->ltcChangeTable.tcFps = static_cast<std::uint32_t>(pageRate(m_fps));
        m_nrt->duration = static_cast<std::uint32_t>(duration);
    }
    nrtInitEmKindTbl();
    // The tables are tidied and copied after detection has succeeded; on an error the master
    // metadata's lists stay untouched.
    if (const std::uint32_t rc = detectChangePoints(pages)) return rc;
    nrtDelEmptyChgTables(m_nrt);
    // A clip of one page is left out of the trimming to the entry limit.
    if (pages != 1) nrtDelExcessChgPoint(m_nrt, kNrtEntryLimit);
    // A key frame past the end moves to the last page: with 3 pages, 5 becomes 2.
    if (m_nrt && m_nrt->keyFrame && *m_nrt->keyFrame >= pages) *m_nrt->keyFrame = static_cast<std::uint32_t>(pages - 1);
    nrtSetNumOfEm(m_nrt);
    // Copied before the 720p step gets the record, so whatever that step changes there does not
    // reach the lists.
    copyChangeTables();
    nrt720pEncodeFrame(m_nrt, MasterMetadata::toMehfFps(m_fps));
    return 0;
}

// Walks the records once, comparing each with the one before it, then closes the tables with the
// last. Any failing call ends the walk with its own error point and code.
std::uint32_t RTMetaAnnulusStreamWriterImpl::detectChangePoints(std::int64_t pages) {
    NrtMeta* nrt = m_nrt;
    const std::int32_t rate = pageRate(m_fps);
    auto fail = [](const util::uuid& point, std::uint32_t code, const wchar_t* call, std::int32_t result) {
        return failed(point, code, L"createChangeTable", call, result);
    };
    // The records are compared in pairs as they come; no second array of the whole clip is made.
    const NrtFrameRtMeta first = frameOf(m_records.front());
    std::int32_t r = 0;
    // Status 0 means the tables have no starting point yet, so the first record supplies it: start
    // frame, UMID data and typical user bits.
    if (nrtGetNrtLtcCurStatus(nrt) == 0) {
        nrtSetChgTblStartFrame(nrt, first.frameCounter);
        if ((r = nrtInitUmidData(&first, nrt)) != 0)
            return fail(errorpoint::A(25, 10), kRtMetaUmid, L"nrtInitUmidData error:%d", r);
        nrtSetTypicalUbit(nrt, first.ltc, first.ubit);
    }
    NrtFrameRtMeta p = first;
    for (std::int64_t k = 1; k < pages; ++k) {
        const NrtFrameRtMeta c = frameOf(m_records[static_cast<std::size_t>(k)]);
        // Read again for each pair, because the check itself may change the status; at 6 timecode
        // is no longer compared.
        if (nrtGetNrtLtcCurStatus(nrt) != 6 && (r = nrtChkLTCPro(&p, &c, rate, nrt)) != 0)
            return fail(errorpoint::A(25, 11), kRtMetaLtc, L"nrtChkLTCPro error:%d", r);
        if ((r = nrtTryUmidPro(&p, &c, nrt)) != 0) return fail(errorpoint::A(25, 12), kRtMetaUmid, L"nrtTryUmidPro error:%d", r);
        NrtChgTable* where = nrt->bodyUmidWhereChangeTable;
        // The where part is compared at whole multiples of the rate, counted from its table's
        // start frame: from start 0 at rate 25, at frames 25, 50 and so on.
        const std::int64_t sinceStart =
            static_cast<std::int64_t>(c.frameCounter) - static_cast<std::int64_t>(where ? where->startFrame : 0);
        if (sinceStart % rate == 0 && (r = nrtTryUmidWherePro(&p, &c, where)) != 0)
            return fail(errorpoint::A(25, 13), kRtMetaUmidWhere, L"nrtTryUmidWherePro error:%d", r);
        // Moves on after all comparisons of the pair, so that they see the same two records. After
        // the loop p is the last page's record, or the first one when there is just one page.
        p = c;
    }
    // The status is set before the write, so the last record goes in as the end of the LTC table.
    nrtSetNrtLtcCurStatus(nrt, 3);
    const NrtFrameRtMeta& last = p;  // the record of the last page
    if ((r = nrtWriteLTCData(&last, nrt)) != 0) return fail(errorpoint::A(25, 14), kRtMetaLtc, L"nrtWriteLTCData error:%d", r);
    if (nrt->bodyUmidWhenChangeTable && nrtGetNrtWhenCurStatus(nrt) != 8) {
        // 0x33 is the length byte of an extended UMID, which carries a when part; that gives
        // status 4 and anything else status 1. Status 8 skips this last entry altogether.
        nrtSetNrtWhenCurStatus(nrt, last.umid[kNrtUmidLengthByte] == 0x33 ? 4 : 1);
        if ((r = nrtWriteUmidWhenData(&last, nrt->bodyUmidWhenChangeTable)) != 0)
            return fail(errorpoint::A(25, 15), kRtMetaUmidWhen, L"nrtWriteUmidWhenData error:%d", r);
    }
    return 0;
}

// Expects a record, as it reads m_nrt without a test. Each list is emptied before it is filled, so
// entries of an earlier run do not remain.
void RTMetaAnnulusStreamWriterImpl::copyChangeTables() {
    MasterMetadata::MasterMetadataExLists& lists = m_meta->lists;
    copyUmidTable<BodyUmidBasicChange>(m_nrt->bodyUmidBasicChangeTable, lists.basicUmidChanges);
    copyUmidTable<BodyUmidWhenChange>(m_nrt->bodyUmidWhenChangeTable, lists.umidWhenChanges);
    copyUmidTable<BodyUmidWreWhoChange>(m_nrt->bodyUmidWhereChangeTable, lists.umidWhereChanges);
    copyUmidTable<BodyUmidWreWhoChange>(m_nrt->bodyUmidWhoChangeTable, lists.umidWhoChanges);

    m_meta->ltcChanges.clear();
    for (const LtcChange* e = m_nrt->ltcChangeTable.first; e; e = e->next) {
        std::uint32_t value = e->value;
        // The clip's last frame is the second half of its timecode: the half-step flag, on the
        // hours at 25 frames and on the seconds at 30.
        if (m_halfRate && !e->next) value |= m_fps == 5 ? 0x00800000u : 0x00000080u;
        // Laid out as frame in 8 bytes, timecode in 4 and status in 4, which fills the 16 bytes
        // exactly.
        std::array<std::uint8_t, 16> entry{};
        const std::uint64_t frame = e->frameCount;
        std::memcpy(entry.data(), &frame, 8);
        std::memcpy(entry.data() + 8, &value, 4);
        std::memcpy(entry.data() + 12, &e->status, 4);
        m_meta->ltcChanges.push_back(entry);
    }
    if (m_nrt->typicalUbit) std::memcpy(m_meta->typicalUbit.data(), m_nrt->typicalUbit, 8);

    m_meta->klvPackets.clear();
    if (const NrtChgTable* klv = m_nrt->klvPacketTable)
        for (const auto* e = static_cast<const ::KlvPacket*>(klv->first); e; e = e->next)
            m_meta->klvPackets.push_back(klvEntry(*e));
    // The packet list never stays empty: a clip without packets gets one entry at frame 0 with
    // status 3. The 9 is the length of the text without its terminating zero.
    if (m_meta->klvPackets.empty())
        m_meta->klvPackets.push_back(
            klvEntry(0, kRecStartKey, reinterpret_cast<const std::uint8_t*>("_RecStart"), 9, 3));
}

}  // namespace NorlWriter
