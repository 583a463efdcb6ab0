#include "recording/rtmeta_stream_writer.h"

#include <algorithm>
#include <cstring>

#include "api/error_points.h"
#include "metafiles/pict_manager.h"
#include "metalib/meta_timecode.h"
#include "recording/rec_master_meta.h"

namespace NorlWriter {

using MasterMetadata::TRUVKOBMasterMetadataEx;

namespace {
constexpr std::uint64_t kAnnulusAlign = 65536;
constexpr int kRtMetaFile = 10;
constexpr std::uint8_t kRecStartKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                                           0x03, 0x01, 0x02, 0x0A, 0x02, 0x00, 0x00, 0x00};

std::int32_t pageRate(std::int32_t fps) { return fps == 1 || fps == 4 || fps == 6 ? 25 : fps == 3 ? 24 : 30; }

// The 264-byte entry of the clip's KLV packet list: frame, key, length-prefixed value, status.
std::array<std::uint8_t, 264> klvEntry(std::int32_t frame, const std::uint8_t* key, const std::uint8_t* value,
                                       std::size_t length, std::int32_t status) {
    std::array<std::uint8_t, 264> e{};
    std::memcpy(e.data(), &frame, 4);
    std::memcpy(e.data() + 4, key, 16);
    length = std::min<std::size_t>(length, 236);
    e[20] = static_cast<std::uint8_t>(length);
    if (length) std::memcpy(e.data() + 21, value, length);
    std::memcpy(e.data() + 260, &status, 4);
    return e;
}
}  // namespace

RTMetaAnnulusStreamWriterImpl::RTMetaAnnulusStreamWriterImpl(AnnulusFileIO::AnnulusWriteManager& manager)
    : AnnulusStreamWriterImpl(manager), m_file(manager.getRTMetaFileWriter()) {}

RTMetaAnnulusStreamWriterImpl::~RTMetaAnnulusStreamWriterImpl() = default;

bool RTMetaAnnulusStreamWriterImpl::inWindow(std::uint64_t position) const {
    const std::int64_t begin = m_meta->getVideoClipBegin();
    const std::int64_t duration = m_meta->getDuration();
    const std::int64_t p = static_cast<std::int64_t>(position);
    return begin < p && p <= begin + duration;
}

std::uint32_t RTMetaAnnulusStreamWriterImpl::create(TRUVKOBMasterMetadataEx* meta, Util::SyncBase*) {
    if (!meta || !m_file) return kStreamNoWrapper;
    m_meta = meta;
    std::uint32_t rc = m_file->reset();
    if (rc != 0) return rc;
    m_maker.attach(meta);
    std::uint64_t size = 0;
    rc = m_maker.header(kHdrFtrGeneral, 0, nullptr, size);
    if (rc == 0) rc = m_file->getHeaderBuffer(size, m_headerArea);
    if (rc != 0) return rc;
    m_fps = meta->getFps();
    m_halfRate = m_fps == 4 || m_fps == 5;
    m_slotSize = m_halfRate ? 3072 : 6144;
    if (m_halfRate && meta->getVideoClipBegin() % 2 != 0) {
        recordErrorPoint(errorpoint::A(25, 2));
        return kStreamBadDuration;
    }
    return 0;
}

std::uint32_t RTMetaAnnulusStreamWriterImpl::realTimeMetadata(std::uint8_t timecode[8], truv::UMID& source,
                                                              std::uint64_t dataItemLength,
                                                              std::uint64_t systemItemLength) {
    if (!m_meta) return kStreamNoWrapper;
    if (dataItemLength > (m_halfRate ? 2452u : 4900u)) {
        recordErrorPoint(errorpoint::A(25, 3));
        return kRtMetaBadPacket;
    }
    const truv::UMID* body = &source;
    if (m_umidBuilder) body = &m_umidBuilder->makeBodyUmid(source, static_cast<std::int64_t>(m_frameCount));
    std::memset(m_bodyUmid, 0, sizeof m_bodyUmid);
    std::memcpy(m_bodyUmid, body->bytes.data(), std::min<std::size_t>(body->bytes.size(), sizeof m_bodyUmid));
    std::uint8_t* slot = nullptr;
    std::uint32_t rc = m_file->reserveBody(m_slotSize, slot);
    if (rc != 0) return rc;
    const std::int32_t rate = pageRate(m_fps);
    const std::int32_t kind = rate == 24 ? 2 : rate == 25 ? 1 : 0;
    std::uint32_t ltc = 0;
    std::memcpy(&ltc, timecode, 4);
    ltc = metaNormalizeLtc(kind, ltc) | metaGetLtcPolarityBit(kind, ltc);
    std::memcpy(timecode, &ltc, 4);
    const std::int32_t type = m_meta->getRTMetaType();
    if ((type == 13 || type == 14 || type == 15) && systemItemLength != 33) {
        m_file->cancelBodyReservation();
        recordErrorPoint(errorpoint::A(25, 4));
        return kStreamBadElement;
    }
    rc = m_file->commitBody();
    if (rc != 0) return rc;
    PictureManager::instance().notifyRTMetaElement(m_slotSize);
    if (m_meta->getDuration() < 0) {
        recordErrorPoint(errorpoint::A(25, 5));
        return kStreamBadDuration;
    }
    if (inWindow(m_frameCount + 1)) {
        ++m_inWindow;
        ChangePointRecord r;
        r.frameOffset = static_cast<std::int32_t>(static_cast<std::int64_t>(m_frameCount) - m_meta->getVideoClipBegin());
        std::memcpy(r.timecode, timecode, 8);
        std::memcpy(r.basic, m_bodyUmid, 32);
        std::memcpy(r.when, m_bodyUmid + 32, 8);
        std::memcpy(r.where, m_bodyUmid + 40, 12);
        std::memcpy(r.who, m_bodyUmid + 52, 12);
        m_records.push_back(r);
    }
    m_bodyTotal += m_slotSize;
    m_lastDataItem = dataItemLength;
    return 0;
}

std::uint32_t RTMetaAnnulusStreamWriterImpl::KLVPacketMetadata(const std::vector<KlvPacket>& packets) {
    if (!m_meta) return kStreamNoWrapper;
    if (m_meta->getDuration() < 0) {
        recordErrorPoint(errorpoint::A(25, 5));
        return kStreamBadDuration;
    }
    if (inWindow(m_frameCount + 1)) {
        if (packets.size() > 1) {
            recordErrorPoint(errorpoint::A(25, 6));
            return kRtMetaBadPacket;
        }
        std::array<std::uint8_t, kKlvValueBuffer> value{};
        if (!packets.empty()) {
            // Longer than its buffer would overrun it: refused, not cut.
            if (packets[0].size() > kKlvValueBuffer) {
                recordErrorPoint(errorpoint::A(25, 7));
                return kRtMetaBadPacket;
            }
            std::memcpy(value.data(), packets[0].data(), packets[0].size());
            const std::int32_t offset =
                static_cast<std::int32_t>(static_cast<std::int64_t>(m_frameCount) - m_meta->getVideoClipBegin());
            // A packet repeated frame after frame is one change point.
            if (m_klv.empty() || m_klvLengths.back() != packets[0].size() || m_klv.back().second != value) {
                m_klv.emplace_back(offset, value);
                m_klvLengths.push_back(packets[0].size());
            }
        }
    }
    ++m_frameCount;
    return 0;
}

std::uint64_t RTMetaAnnulusStreamWriterImpl::getAnnulusBytes(std::uint64_t frames) {
    if (frames > (1ull << 40)) return 0;
    return (getFrameBytes(frames) + kAnnulusAlign - 1) / kAnnulusAlign * kAnnulusAlign;
}

std::uint32_t RTMetaAnnulusStreamWriterImpl::pictureDivideAllocation(std::uint64_t frames) {
    const std::uint64_t cut = getAnnulusBytes(frames);
    std::int32_t serial = 0;
    const std::uint32_t rc = m_file->setAnnulusCut(cut, serial);
    if (rc != 0) return rc;
    PictureManager::instance().notifyRTMetaPosition(static_cast<std::int64_t>(cut));
    m_previousCut = cut;
    return 0;
}

std::uint32_t RTMetaAnnulusStreamWriterImpl::close() {
    if (!m_meta) return kStreamNoWrapper;
    const std::uint64_t pad = MXFWrapper::calcFillerSize(m_bodyTotal, kAnnulusAlign);
    if (pad != 0) {
        const std::uint32_t rc = reserveAndCommit(pad, [&](std::uint8_t* out) { return MXFWrapper::setFiller(pad, out); });
        if (rc != 0) return rc;
        m_bodyTotal += pad;
    }
    std::int32_t serial = 0;
    const std::uint32_t rc = m_file->setAnnulusCut(m_bodyTotal, serial);
    if (rc != 0) return rc;
    PictureManager::instance().notifyRTMetaPosition(static_cast<std::int64_t>(m_bodyTotal));
    m_previousCut = m_bodyTotal;
    m_meta->essenceSize[kRtMetaFile] = static_cast<std::int64_t>(m_bodyTotal);
    return 0;
}

std::uint32_t RTMetaAnnulusStreamWriterImpl::Header() {
    if (!m_meta) return kStreamNoWrapper;
    std::uint64_t size = 0;
    std::uint32_t rc = m_headerArea ? m_maker.header(kHdrFtrGeneral, 0, m_headerArea, size) : kStreamNoWrapper;
    if (rc == 0) rc = m_file->completeHeader();
    if (rc == 0) m_meta->headerSize[kRtMetaFile] = static_cast<std::int64_t>(size);
    return rc;
}

std::uint32_t RTMetaAnnulusStreamWriterImpl::createChangeTable() {
    if (!m_meta) return kStreamNoWrapper;
    Util::CriticalSection* lock = &m_lock;
    lock->lock();
    struct Unlock {
        Util::CriticalSection* l;
        ~Unlock() { l->unlock(); }
    } unlock{lock};
    const std::int64_t duration = m_meta->getDuration();
    if (m_halfRate) {
        if (duration % 2 != 0) {
            recordErrorPoint(errorpoint::A(25, 8));
            return kStreamBadDuration;
        }
        std::vector<ChangePointRecord> thinned;
        for (std::int64_t i = 0; i < duration - 2 && i < static_cast<std::int64_t>(m_records.size()); i += 2)
            thinned.push_back(m_records[static_cast<std::size_t>(i)]);
        if (duration >= 1 && duration - 1 < static_cast<std::int64_t>(m_records.size()))
            thinned.push_back(m_records[static_cast<std::size_t>(duration - 1)]);
        m_records.swap(thinned);
    }
    if (!m_records.empty()) {
        // The first frame's timecode gives the clip's typical user bits: the flag bits of its
        // timecode bytes, then its four user-bit bytes.
        const std::uint8_t* tc = m_records.front().timecode;
        for (int i = 0; i < 4; ++i) m_meta->typicalUbit[i] = tc[i] & 0x80;
        for (int i = 4; i < 8; ++i) m_meta->typicalUbit[i] = tc[i];
    }
    m_meta->klvPackets.clear();
    for (std::size_t i = 0; i < m_klv.size(); ++i) {
        const std::uint8_t* p = m_klv[i].second.data();
        const std::size_t n = m_klvLengths[i];
        if (n < 16) continue;
        // Key, then a BER length: the value is what follows it.
        std::size_t at = 16, len = 0;
        if (at < n && p[at] < 0x80) {
            len = p[at++];
        } else if (at < n) {
            const std::size_t bytes = p[at++] & 0x7F;
            for (std::size_t k = 0; k < bytes && at < n; ++k) len = len << 8 | p[at++];
        }
        len = std::min(len, n - std::min(at, n));
        m_meta->klvPackets.push_back(klvEntry(m_klv[i].first, p, p + at, len, 3));
    }
    if (m_meta->klvPackets.empty())
        m_meta->klvPackets.push_back(
            klvEntry(0, kRecStartKey, reinterpret_cast<const std::uint8_t*>("_RecStart"), 9, 3));
    return 0;
}

}  // namespace NorlWriter
