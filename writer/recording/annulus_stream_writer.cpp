/*
 * Turns the pictures and sound of a clip into the bodies, headers and footers of its files,
 * writing straight into buffers of the annulus file writers. create resets the file and obtains
 * the header buffer, elements then go through reserveAndCommit, close pads the body to 64 KiB and
 * sets the last cut, and Header and Footer fill and deliver their buffers. When a video annulus
 * has enough frames, the picture writer works out m_pendingCut and tells the engine; the cut
 * itself is set in pictureDivideAllocation. m_bodyTotal follows the committed bytes and
 * m_previousCut the last cut, and close relies on both.
 */
#include "writer/recording/annulus_stream_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "writer/base/error_points.h"
#include "writer/metafiles/pict_manager.h"
#include "writer/base/annulus_buffers.h"
#include "writer/recording/rec_audio_shaping.h"
#include "writer/recording/rec_header_footer.h"
#include "writer/metafiles/rec_master_meta.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace NorlWriter {

using AnnulusFileIO::AnnulusFileWriter;
using MasterMetadata::TRUVKOBMasterMetadataEx;

namespace {
// Log levels of the stream writers' lines.
constexpr std::int32_t kDebug = NorlLogger::LOG_DEBUG;
constexpr std::int32_t kInfo = NorlLogger::LOG_INFO;
constexpr std::uint64_t kAnnulusAlign = 65536;
constexpr std::uint64_t kElementAlign = 2048;
constexpr int kVideoFile = 0;
constexpr int kRtMetaFile = 10;

std::unique_ptr<HeaderFooterMaker> takeMaker(std::unique_ptr<HeaderFooterMaker>& given, TRUVKOBMasterMetadataEx* meta) {
    // A maker supplied beforehand is moved out, so it serves one create; a later create builds its
    // own and attaches it to the metadata.
    if (given) return std::move(given);
    auto maker = std::make_unique<CMakeHeaderFooter>();
    maker->attach(meta);
    return maker;
}
}  // namespace

std::uint32_t AnnulusStreamWriterImpl::checkFinished() {
    AnnulusFileWriter* f = fileWriter();
    return f ? f->checkFinished() : kStreamNoWrapper;
}

std::uint32_t AnnulusStreamWriterImpl::reserveAndCommit(std::uint64_t size,
                                                        const std::function<std::uint32_t(std::uint8_t*)>& fill) {
    AnnulusFileWriter* f = fileWriter();
    if (!f) return kStreamNoWrapper;
    std::uint8_t* at = nullptr;
    std::uint32_t rc = f->reserveBody(size, at);
    if (rc != 0) return rc;
    rc = fill(at);
    // Without the cancel the reservation would stay outstanding and the file writer would refuse
    // the next one. The caller gets the code of fill, not that of the cancel.
    if (rc != 0) {
        f->cancelBodyReservation();
        return rc;
    }
    return f->commitBody();
}

std::uint32_t AnnulusStreamWriterImpl::obtainHeader(MXFWrapper& wrapper, std::int32_t kind, std::int32_t channel) {
    std::uint64_t size = 0;
    // With a null buffer clipHeader is asked for the size alone. The buffer is taken now and
    // filled in buildHeader, because the file writer passes the header size along with the first
    // annulus it hands over.
    std::uint32_t rc = wrapper.clipHeader(kind, channel, nullptr, size);
    if (rc == 0) rc = fileWriter()->getHeaderBuffer(size, m_headerArea);
    if (rc != 0) ANNULUS_STREAM_LOG(kDebug, L"create", L"%d\n", static_cast<int>(rc));
    return rc;
}

std::uint32_t AnnulusStreamWriterImpl::buildHeader(MXFWrapper& wrapper, std::int32_t kind, std::int32_t channel,
                                                   std::uint64_t& size) {
    std::uint32_t rc = wrapper.clipHeader(kind, channel, nullptr, size);
    // m_headerArea comes from obtainHeader. A null here would turn the next call into a second
    // size query and leave the header unwritten.
    if (rc == 0 && !m_headerArea) rc = kStreamNoWrapper;
    if (rc == 0) rc = wrapper.clipHeader(kind, channel, m_headerArea, size);
    if (rc == 0) rc = fileWriter()->completeHeader();
    if (rc != 0) ANNULUS_STREAM_LOG(kDebug, L"Header", L"%d\n", static_cast<int>(rc));
    return rc;
}

std::uint32_t AnnulusStreamWriterImpl::buildFooter(MXFWrapper& wrapper, std::int32_t kind, std::int32_t channel) {
    std::uint64_t size = 0;
    std::uint32_t rc = wrapper.clipFooter(kind, channel, nullptr, size);
    std::uint8_t* area = nullptr;
    // While body data waits to be collected, getFooterBuffer answers kBodyPendingAtFooter. That
    // counts as a failure here and no footer is filled, so the annuli have to be collected before
    // Footer is called.
    if (rc == 0) rc = fileWriter()->getFooterBuffer(size, area);
    if (rc == 0) rc = wrapper.clipFooter(kind, channel, area, size);
    if (rc == 0) m_footerArea = area;
    if (rc == 0) rc = fileWriter()->completeFooter();
    if (rc != 0) ANNULUS_STREAM_LOG(kDebug, L"Footer", L"%d\n", static_cast<int>(rc));
    return rc;
}

// ---- video kinds

VideoAnnulusStreamWriterImpl::VideoAnnulusStreamWriterImpl(AnnulusFileIO::AnnulusWriteManager& manager,
                                                           INotifyPictureDivideAllocation* engine)
    : AnnulusStreamWriterImpl(manager), m_file(manager.getVideoFileWriter()), m_engine(engine) {}

std::uint32_t VideoAnnulusStreamWriterImpl::pictureInputError(const std::uint8_t* data, std::uint64_t length) {
    if (!m_wrapper) {
        ANNULUS_STREAM_LOG(kDebug, L"pictureElement", L"m_ptMXFWrapper is NULL.\n");
        return kStreamNoWrapper;
    }
    if (!data || length == 0) {
        ANNULUS_STREAM_LOG(kDebug, L"pictureElement", L"buf or len is error.\n");
        return kStreamBadElement;
    }
    return 0;
}

void VideoAnnulusStreamWriterImpl::logNoWrapper() { ANNULUS_STREAM_LOG(kDebug, L"create", L"m_ptMXFWrapper is NULL.\n"); }

void VideoAnnulusStreamWriterImpl::logRepeatedCut(std::int32_t) {
    ANNULUS_STREAM_LOG(kDebug, L"pictureDivideAllocation", L"m_nAnnulusOffsetPre:%d\n", static_cast<int>(m_previousCut));
}

std::uint32_t VideoAnnulusStreamWriterImpl::create(TRUVKOBMasterMetadataEx* meta, Util::SyncBase* engineMutex) {
    if (!meta || !m_file) {
        logNoWrapper();
        return kStreamNoWrapper;
    }
    m_meta = meta;
    m_engineMutex = engineMutex;
    m_wrapper = std::make_unique<VideoMXFWrapper>();
    m_wrapper->attachMasterMetadata(meta);
    m_wrapper->ownImpl().setMakers(takeMaker(m_maker, meta), nullptr);
    std::uint32_t rc = m_file->reset();
    if (rc != 0) return rc;
    // With a limit of zero or less no cut is made for a full frame count; a negative one is logged
    // and create goes on.
    m_framesPerAnnulus = static_cast<std::int16_t>(MasterMetadata::getAnnulusFrameLimit(meta->getFps()));
    if (m_framesPerAnnulus < 0)
        ANNULUS_STREAM_LOG(kDebug, L"create", L"m_unLimitFrameCount:%d\n", static_cast<int>(m_framesPerAnnulus));
    return obtainHeader(*m_wrapper, kHdrFtrVideo, 0);
}

std::uint32_t VideoAnnulusStreamWriterImpl::writeElement(const std::uint8_t* data, std::uint32_t length,
                                                         bool dataItem, std::uint64_t slot, std::uint64_t& reserved) {
    // Head, element and filler share one reservation and so lie in a row, which close needs to
    // find the filler again. A caller that passes a slot keeps length plus head within it, since f
    // is unsigned.
    const std::uint64_t e = std::uint64_t{length} + kKlvHeadSize;
    // Without a slot the element is filled up to a multiple of 2048. A picture of 284672 bytes is
    // exactly 139 blocks, so its head pushes it into the next block and it takes 286720.
    const std::uint64_t f = slot ? slot - e : MXFWrapper::calcFillerSize(e, kElementAlign);
    std::uint8_t* at = nullptr;
    std::uint32_t rc = reserveAndCommit(e + f, [&](std::uint8_t* out) {
        at = out;
        std::uint32_t r = dataItem ? m_wrapper->dataItem(data, &length, out) : m_wrapper->pictureElement(data, &length, out);
        if (r == 0 && f > 0) r = MXFWrapper::setFiller(f, out + e);
        return r;
    });
    if (rc != 0) return rc;
    // Recorded after the commit, so a refused element leaves the totals at what is really in the
    // body. close uses the first three to reach the last filler.
    m_lastElementSize = e;
    m_lastFillerSize = f;
    m_lastReservation = at;
    m_bodyTotal += e + f;
    reserved = e + f;
    return 0;
}

RefusalDetail VideoAnnulusStreamWriterImpl::pictureSizeDetail(std::uint64_t length, std::uint64_t bound,
                                                             bool exact) const {
    RefusalDetail d;
    d.kind = RefusalDetail::Kind::PictureSize;
    d.code = exact ? 1 : 0;
    // m_frameCount has not been raised for the refused picture yet, so this is the number of
    // frames before it, limited to the signed range.
    d.frame = static_cast<std::int64_t>(std::min<std::uint64_t>(m_frameCount, INT64_MAX));
    d.value = static_cast<std::int64_t>(std::min<std::uint64_t>(length, INT64_MAX));
    d.value2 = static_cast<std::int64_t>(bound);
    return d;
}

RefusalDetail VideoAnnulusStreamWriterImpl::pictureStartDetail(const std::uint8_t* data, std::uint64_t length,
                                                              std::size_t count) const {
    RefusalDetail d = pictureSizeDetail(length, 0, false);
    d.kind = RefusalDetail::Kind::PictureStart;
    for (std::size_t i = 0; i < count && i < length; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", data[i]);
        d.text += pair;
    }
    return d;
}

void VideoAnnulusStreamWriterImpl::frameCommitted() {
    m_frameEnds.push_back(m_bodyTotal);
    ++m_frameCount;
    if (m_framesPerAnnulus <= 0 || m_frameCount % static_cast<std::uint64_t>(m_framesPerAnnulus) != 0) return;
    // Rounded down, so the bytes behind the cut open the next body buffer. Ten D-10 frames of
    // 251904 bytes make 2519040, and the cut falls at 38 * 65536 = 2490368, 28672 bytes before the
    // end.
    m_pendingCut = m_bodyTotal / kAnnulusAlign * kAnnulusAlign;
    std::uint64_t i = m_frameCount;
    if (m_pendingCut != m_bodyTotal) {
        // In that example frame 8 ends at 2267136, in front of the cut, and frame 9 at 2519040,
        // behind it. The search stops at i = 9, and nine whole frames are reported.
        i = m_frameCount - 1;
        while (i > 0 && !(m_frameEnds[i] > m_pendingCut && m_frameEnds[i - 1] < m_pendingCut)) --i;
        // Frame i straddles the cut: the frames before it lie wholly in front.
    }
    // m_pendingCut has to be set by now: pictureDivideAllocation ignores the frame count it is
    // given and takes the cut from there.
    if (m_engine) m_engine->pictureDivideAllocation(i);
}

std::uint32_t VideoAnnulusStreamWriterImpl::pictureDivideAllocation(std::uint64_t) {
    std::int32_t serial = 0;
    // The lock covers the cut alone and is released before the result is looked at, so an error
    // return cannot leave it held.
    if (m_engineMutex) m_engineMutex->lock();
    const std::uint32_t rc = m_file->setAnnulusCut(m_pendingCut, serial);
    if (m_engineMutex) m_engineMutex->unlock();
    if (rc != 0) {
        ANNULUS_STREAM_LOG(kDebug, L"pictureDivideAllocation", L"%d\n", static_cast<int>(rc));
        return rc;
    }
    PictureManager::instance().notifyVideoPosition(static_cast<std::int64_t>(m_pendingCut));
    // Two equal cuts arise when the body grew too little to reach the next multiple of 65536. The
    // file writer makes an empty annulus of that, so it is logged and not refused.
    if (m_pendingCut == m_previousCut) logRepeatedCut(serial);
    m_previousCut = m_pendingCut;
    return 0;
}

std::uint32_t VideoAnnulusStreamWriterImpl::close() {
    if (!m_wrapper) {
        ANNULUS_STREAM_LOG(kDebug, L"close", L"m_ptMXFWrapper is NULL.\n");
        return kStreamNoWrapper;
    }
    // The body must end on a multiple of 65536. A total of 2519040 lacks 36864 bytes to 2555904.
    std::uint64_t pad = MXFWrapper::calcFillerSize(m_bodyTotal, kAnnulusAlign);
    const std::uint64_t lastFiller = m_bodyTotal - m_lastFillerSize;
    // A filler needs room for its key and length, so a gap shorter than that is widened by another
    // 64 KiB; the body still ends on a multiple.
    if (pad != 0 && m_lastReservation && lastFiller < m_previousCut) {
        // The last filler's key went out with the annulus before the cut: a filler of its own.
        if (pad < kKlvHeadSize) pad += kAnnulusAlign;
        std::uint32_t rc = reserveAndCommit(pad, [&](std::uint8_t* out) { return MXFWrapper::setFiller(pad, out); });
        if (rc != 0) {
            ANNULUS_STREAM_LOG(kDebug, L"close", L"%d\n", static_cast<int>(rc));
            return rc;
        }
        m_lastFillerSize = pad;
        m_lastElementSize = 0;
        m_bodyTotal += pad;
        pad = 0;
    }
    if (pad != 0) {
        if (!m_lastReservation) return kStreamBadElement;
        // The padding joins the value of the last filler, so the body stays one KLV run. A cut
        // set after the last reservation (its element wholly or partly behind the cut, or only
        // its filler, as with DV's second element) moved those bytes into the next body buffer.
        const std::uint64_t fillerAt = m_bodyTotal - m_lastFillerSize;
        std::uint8_t* filler = m_lastReservation + m_lastElementSize;
        if (m_previousCut != 0) {
            AnnulusFileIO::AnnulusFileWriterImpl& file = *m_file->impl();
            // The current body buffer starts at the last cut. A filler at position 2517200 behind
            // a cut at 2490368 is therefore found at offset 26832.
            filler = file.bodyBuffer(file.writeIndex()).memory() + (fillerAt - m_previousCut);
        }
        // The key stays and the length is rewritten. It counts the value alone, hence the old
        // filler plus pad without the head.
        MXFWrapper::writeBerLength(filler + kKlvKeySize, m_lastFillerSize + pad - kKlvHeadSize);
        std::uint32_t rc = reserveAndCommit(pad, [&](std::uint8_t* out) {
            std::memset(out, 0, pad);
            return 0u;
        });
        if (rc != 0) {
            ANNULUS_STREAM_LOG(kDebug, L"close", L"%d\n", static_cast<int>(rc));
            return rc;
        }
        m_lastFillerSize += pad;
        m_bodyTotal += pad;
    }
    std::int32_t serial = 0;
    std::uint32_t rc = m_file->setAnnulusCut(m_bodyTotal, serial);
    if (rc != 0) {
        ANNULUS_STREAM_LOG(kDebug, L"close", L"%d\n", static_cast<int>(rc));
        return rc;
    }
    PictureManager::instance().notifyVideoPosition(static_cast<std::int64_t>(m_bodyTotal));
    m_previousCut = m_bodyTotal;
    m_meta->essenceSize[kVideoFile] = static_cast<std::int64_t>(m_bodyTotal);
    return 0;
}

std::uint32_t VideoAnnulusStreamWriterImpl::Footer() {
    if (!m_wrapper) return kStreamNoWrapper;
    return buildFooter(*m_wrapper, kHdrFtrVideo, 0);
}

std::uint32_t VideoAnnulusStreamWriterImpl::Header() {
    if (!m_wrapper) return kStreamNoWrapper;
    std::uint64_t size = 0;
    const std::uint32_t rc = buildHeader(*m_wrapper, kHdrFtrVideo, 0, size);
    if (rc == 0) m_meta->headerSize[kVideoFile] = static_cast<std::int64_t>(size);
    return rc;
}

// ---- D-10

void D10VideoAnnulusStreamWriterImpl::slotOf(std::int32_t type, std::int32_t fps, std::uint64_t& slot,
                                             std::uint64_t& maximum) {
    // Zero for both is the answer for an unknown type or frame rate, and pictureElement then
    // refuses the picture because its length exceeds a maximum of 0.
    slot = maximum = 0;
    const bool r25 = fps == 1 || fps == 6, r30 = fps == 2 || fps == 7;
    if (!r25 && !r30) return;
    // The space between maximum and slot has to hold the head and the filler; it is smallest for
    // type 5 with 208896 - 208541 = 355 bytes.
    switch (type) {
    case 5: slot = r25 ? 251904 : 208896, maximum = r25 ? 250000 : 208541; break;
    case 4: slot = r25 ? 200704 : 167936, maximum = r25 ? 200000 : 166833; break;
    case 3: slot = r25 ? 151552 : 126976, maximum = r25 ? 150000 : 125125; break;
    default: break;
    }
}

std::uint32_t D10VideoAnnulusStreamWriterImpl::pictureElement(const std::uint8_t* data, std::uint64_t length) {
    if (const std::uint32_t rc = pictureInputError(data, length)) return rc;
    std::uint64_t slot = 0, maximum = 0;
    slotOf(m_meta->getType(), m_meta->getFps(), slot, maximum);
    if (length > maximum || length >= (1ull << 32)) {
        ANNULUS_STREAM_LOG(kDebug, L"pictureElement", L"len:%llu > %llu", static_cast<unsigned long long>(length),
                           static_cast<unsigned long long>(maximum));
        recordErrorPoint(errorpoint::A(24, 2), pictureSizeDetail(length, maximum, false));
        return kStreamBadElement;
    }
    std::uint64_t reserved = 0;
    const std::uint32_t rc = writeElement(data, static_cast<std::uint32_t>(length), false, slot, reserved);
    if (rc != 0) {
        ANNULUS_STREAM_LOG(kDebug, L"pictureElement", L"%d\n", static_cast<int>(rc));
        return rc;
    }
    // First the space taken, then the part in use: head and picture without the filler.
    PictureManager::instance().notifyVideoElement(slot, length + kKlvHeadSize);
    frameCommitted();
    return 0;
}

// ---- DV

std::uint32_t DVVideoAnnulusStreamWriterImpl::compoundElement(const std::uint8_t* data, std::uint64_t length) {
    if (!m_wrapper) {
        ANNULUS_STREAM_LOG(kDebug, L"compoundElement", L"m_ptMXFWrapper is NULL.\n");
        return kStreamNoWrapper;
    }
    if (!data || length == 0) {
        ANNULUS_STREAM_LOG(kDebug, L"compoundElement", L"srcBuf:%d\n", data ? 1 : 0);
        ANNULUS_STREAM_LOG(kDebug, L"compoundElement", L"srcLen:%d\n", static_cast<int>(length));
        return kStreamBadElement;
    }
    std::uint32_t videoLength = 0, auxLength = 0;
    const std::uint32_t x = extractDvVideo(data, length, m_meta->getFps(), m_video.data(), videoLength,
                                           m_aux.data(), auxLength);
    if (x != 0) ANNULUS_STREAM_LOG(kDebug, L"compoundElement", L"%d\n", static_cast<int>(x));
    // kWrapBadDvFrame reaches the caller as it is; other failures of the split become
    // kStreamBadDv.
    if (x == kWrapBadDvFrame) return x;
    if (x != 0) return kStreamBadDv;
    std::uint64_t video = 0, item = 0;
    // One frame becomes two elements, each filled up to a multiple of 2048 on its own. Afterwards
    // it is the data item whose filler close extends.
    std::uint32_t rc = writeElement(m_video.data(), videoLength, false, 0, video);
    if (rc == 0) rc = writeElement(m_aux.data(), auxLength, true, 0, item);
    if (rc != 0) {
        ANNULUS_STREAM_LOG(kDebug, L"compoundElement", L"%d\n", static_cast<int>(rc));
        return rc;
    }
    // The second number leaves out just the last filler: video already includes the filler between
    // the two elements.
    PictureManager::instance().notifyVideoElement(video + item, video + auxLength + kKlvHeadSize);
    frameCommitted();
    return 0;
}

// ---- HD MPEG-2

HDVideoAnnulusStreamWriterImpl::HDVideoAnnulusStreamWriterImpl(AnnulusFileIO::AnnulusWriteManager& manager,
                                                               INotifyPictureDivideAllocation* engine)
    : VideoAnnulusStreamWriterImpl(manager, engine) {
    m_parser.reset();
}

std::uint32_t HDVideoAnnulusStreamWriterImpl::create(TRUVKOBMasterMetadataEx* meta, Util::SyncBase* engineMutex) {
    const std::uint32_t rc = VideoAnnulusStreamWriterImpl::create(meta, engineMutex);
    // The drive's setting, not the clip's: CreateVolume sets it for the volume.
    if (rc == 0) m_secDelete = ZymaCtrlVolume::isSECDeleteMode();
    return rc;
}

std::uint64_t HDVideoAnnulusStreamWriterImpl::maximumPicture(std::int32_t type) {
    // Types not listed fall to the larger bound instead of being refused.
    switch (type) {
    case 8:
    case 10:
    case 11:
    case 13:
    case 14:
    case 21:
    case 22: return 1222656;
    default: return 2228224;
    }
}

std::uint32_t HDVideoAnnulusStreamWriterImpl::pictureElement(const std::uint8_t* data, std::uint64_t length) {
    static const std::uint8_t kSequenceEnd[4] = {0, 0, 1, 0xB7};
    // Lives until the end of the method, because data may point into it when the element is
    // written and when the parser reads it.
    std::vector<std::uint8_t> copy;
    if (m_secDelete && data && length >= 4 && std::memcmp(data + length - 4, kSequenceEnd, 4) == 0) {
        // The caller's picture stays untouched; the written copy loses its end code.
        copy.assign(data, data + length);
        // The length stays the same, with four zero bytes in place of 00 00 01 B7, so the sizes
        // and fillers computed later do not change.
        std::memset(copy.data() + length - 4, 0, 4);
        data = copy.data();
        ANNULUS_STREAM_LOG(kInfo, L"pictureElement", L"Sequence End Code is deleted.");
    }
    if (!m_wrapper) {
        ANNULUS_STREAM_LOG(kDebug, L"pictureElement", L"m_ptMXFWrapper is NULL.\n");
        return kStreamNoWrapper;
    }
    if (!data) {
        ANNULUS_STREAM_LOG(kDebug, L"pictureElement", L"buf:%d\n", 0);
        return kStreamBadElement;
    }
    if (length > maximumPicture(m_meta->getType()) || length >= (1ull << 32)) {
        ANNULUS_STREAM_LOG(kDebug, L"pictureElement", L"len:%d\n", static_cast<int>(length));
        recordErrorPoint(errorpoint::A(24, 3));
        return kStreamBadElement;
    }
    m_clipBegin = m_meta->getVideoClipBegin();
    m_duration = m_meta->getDuration();
    if (m_duration < 0) {
        ANNULUS_STREAM_LOG(kDebug, L"pictureElement", L"m_ptMasterMetadataEx->masterMeta.getDuration():%d\n",
                           static_cast<int>(m_duration));
        recordErrorPoint(errorpoint::A(24, 4));
        return kStreamBadDuration;
    }
    // Raised before the write, so picture numbers here begin at 1. With a begin of 10 and a
    // duration of 5, pictures 11 to 15 lie in the window.
    ++m_frameCount;
    const std::uint64_t begin = static_cast<std::uint64_t>(m_clipBegin < 0 ? 0 : m_clipBegin);
    if (m_frameCount > begin && m_frameCount <= begin + static_cast<std::uint64_t>(m_duration)) ++m_inWindow;
    // writeElement moves m_bodyTotal on, but the parser needs to know where this picture starts:
    // the old total plus the head.
    const std::uint64_t before = m_bodyTotal;
    std::uint64_t reserved = 0;
    std::uint32_t rc = writeElement(data, static_cast<std::uint32_t>(length), false, 0, reserved);
    if (rc != 0) {
        ANNULUS_STREAM_LOG(kDebug, L"pictureElement", L"%d\n", static_cast<int>(rc));
        return rc;
    }
    PictureManager::instance().notifyVideoElement(reserved, length + kKlvHeadSize);
    if (!m_parser.SetPicturePointerData(data, length, *m_meta, before + kKlvHeadSize, m_store)) {
        ANNULUS_STREAM_LOG(kDebug, L"pictureElement", L"bRet:%d\n", 0);
        // An error point that is already recorded is kept; this general one fills the gap when
        // there is none.
        if (!hasErrorPoint()) recordErrorPoint(errorpoint::A(24, 5));
        return kStreamPicturePointer;
    }
    m_frameEnds.push_back(m_bodyTotal);
    // Annuli are counted from the begin of the window, not from the start of the file. With a
    // begin of 10 and a limit of 12 these cuts come after pictures 22 and 34. Picture 10 itself
    // passes the modulo test with 0, but m_inWindow is still 0 there.
    const bool periodic = m_framesPerAnnulus > 0 && m_frameCount >= begin &&
                          (m_frameCount - begin) % static_cast<std::uint64_t>(m_framesPerAnnulus) == 0 && m_inWindow > 0;
    // The cut at begin ends the run of pictures before the window and gives the periodic count its
    // start; with a begin of 0 there is none.
    if (periodic || (begin != 0 && m_frameCount == begin)) {
        m_pendingCut = m_bodyTotal / kAnnulusAlign * kAnnulusAlign;
        // The whole frame count goes out here, including a picture that straddles the cut;
        // frameCommitted reports the frames in front of it.
        if (m_engine) m_engine->pictureDivideAllocation(m_frameCount);
    }
    return 0;
}

void HDVideoAnnulusStreamWriterImpl::logRepeatedCut(std::int32_t serial) {
    ANNULUS_STREAM_LOG(kDebug, L"pictureDivideAllocation", L"nAnnulusIndex:%d\n", static_cast<int>(serial));
}

std::uint32_t HDVideoAnnulusStreamWriterImpl::pictureDivideAllocation(std::uint64_t frames) {
    return VideoAnnulusStreamWriterImpl::pictureDivideAllocation(frames);
}

std::uint32_t HDVideoAnnulusStreamWriterImpl::Flush() {
    if (!m_meta) return kStreamNoWrapper;
    if (!m_parser.FlushPicturePointerData(m_meta->picturePointerTable.entries, *m_meta, m_store)) {
        ANNULUS_STREAM_LOG(kDebug, L"Flush", L"bRet:%d\n", 0);
        if (!hasErrorPoint()) recordErrorPoint(errorpoint::A(24, 6));
        return kStreamPicturePointer;
    }
    return 0;
}

// ---- TESK

std::uint64_t TESKVideoAnnulusStreamWriterImpl::fixedSize(std::int32_t type, std::int32_t fps) {
    const bool r25 = fps == 1 || fps == 6, r30 = fps == 2 || fps == 3 || fps == 7;
    // A result of 0 stands for a pairing without a fixed size. pictureElement then leaves the size
    // comparison out and checks the minimum, the delimiter and the upper limit.
    switch (type) {
    case 25: return r25 ? 281088 : r30 ? 232960 : 0;
    case 26: return r25 ? 568832 : r30 ? 472576 : 0;
    case 28: return fps == 4 ? 284672 : fps == 5 ? 236544 : 0;
    default: return 0;
    }
}

std::uint32_t TESKVideoAnnulusStreamWriterImpl::pictureElement(const std::uint8_t* data, std::uint64_t length) {
    static const std::uint8_t kDelimiter[6] = {0, 0, 0, 1, 9, 0x10};
    if (const std::uint32_t rc = pictureInputError(data, length)) return rc;
    const std::uint64_t fixed = fixedSize(m_meta->getType(), m_meta->getFps());
    const auto len = static_cast<unsigned long long>(length);
    if (fixed != 0 && length != fixed)
        ANNULUS_STREAM_LOG(kInfo, L"pictureElement", L"len:%llu != %llu", len, static_cast<unsigned long long>(fixed));
    else if (length < 6)
        ANNULUS_STREAM_LOG(kInfo, L"pictureElement", L"len:%llu < 6", len);
    else if (std::memcmp(data, kDelimiter, 6) != 0)
        ANNULUS_STREAM_LOG(kInfo, L"pictureElement",
                           L"not start AccessUnitDelimiter(00 00 00 01 09 10) %02X %02X %02X %02X %02X %02X",
                           data[0], data[1], data[2], data[3], data[4], data[5]);
    // The test for fewer than 6 bytes stands before memcmp, so a short picture is not compared
    // beyond its end.
    if ((fixed != 0 && length != fixed) || length < 6 || length >= (1ull << 24) ||
        std::memcmp(data, kDelimiter, 6) != 0) {
        // A wrong size outranks a wrong start. What is left, a picture under 6 bytes or one of
        // 2^24 bytes and more, is recorded without detail.
        if (fixed != 0 && length != fixed)
            recordErrorPoint(errorpoint::A(24, 7), pictureSizeDetail(length, fixed, true));
        else if (length >= 6 && std::memcmp(data, kDelimiter, 6) != 0)
            recordErrorPoint(errorpoint::A(24, 7), pictureStartDetail(data, length, sizeof kDelimiter));
        else
            recordErrorPoint(errorpoint::A(24, 7));
        return kStreamBadElement;
    }
    std::uint64_t reserved = 0;
    const std::uint32_t rc = writeElement(data, static_cast<std::uint32_t>(length), false, 0, reserved);
    if (rc != 0) {
        ANNULUS_STREAM_LOG(kDebug, L"pictureElement", L"%d\n", static_cast<int>(rc));
        return rc;
    }
    PictureManager::instance().notifyVideoElement(reserved, length + kKlvHeadSize);
    frameCommitted();
    return 0;
}

// ---- audio

AudioAnnulusStreamWriterImpl::AudioAnnulusStreamWriterImpl(AnnulusFileIO::AnnulusWriteManager& manager,
                                                           std::int32_t channel)
    : AnnulusStreamWriterImpl(manager), m_file(manager.getAudioFileWriter(channel)),
      m_channelIndex(channel - 1) {}

std::uint32_t AudioAnnulusStreamWriterImpl::create(TRUVKOBMasterMetadataEx* meta, Util::SyncBase*) {
    if (!meta || !m_file) {
        ANNULUS_STREAM_LOG(kDebug, L"create", L"m_ptMXFWrapper is NULL.\n");
        return kStreamNoWrapper;
    }
    m_meta = meta;
    m_wrapper = std::make_unique<AudioMXFWrapper>();
    // Used for a channel without sound; soundElement refuses a silent element longer than these
    // 8192 bytes.
    m_silence.assign(8192, 0);
    std::uint32_t rc = m_file->reset();
    if (rc != 0) return rc;
    m_wrapper->attachMasterMetadata(meta);
    m_wrapper->impl().setMakers(takeMaker(m_maker, meta), nullptr);
    return obtainHeader(*m_wrapper, kHdrFtrAudio, m_channelIndex);
}

std::uint64_t AudioAnnulusStreamWriterImpl::getFrameBytes(std::uint64_t frames) {
    if (!m_meta || frames > (1ull << 40)) return 0;
    // The result is a position in the body, the bytes of the given number of frames together.
    // 48000 samples of 24 bits make 48000 * 24 / 8 = 144000.
    const std::int64_t samples = getAudioSampleCount(m_meta->getFps(), static_cast<std::int64_t>(frames));
    return static_cast<std::uint64_t>(samples) * m_meta->getQuantizationBits() / 8;
}

std::uint64_t AudioAnnulusStreamWriterImpl::getAnnulusBytes(std::uint64_t frames) {
    // Rounded up where video rounds down: 144000 becomes 196608. The cut may thus lie ahead of
    // what is written, and the file writer keeps it until a commit gets there.
    return (getFrameBytes(frames) + kAnnulusAlign - 1) / kAnnulusAlign * kAnnulusAlign;
}

std::uint32_t AudioAnnulusStreamWriterImpl::soundElement(const std::uint8_t* data, std::uint64_t length) {
    if (!m_wrapper) return kStreamNoWrapper;
    if (!data) {
        // A silent disc channel: zeros of the frame's length, never more than the silence holds.
        if (m_meta->getChNum() >= m_meta->getDiscChNum() || length > m_silence.size()) return kStreamBadElement;
        data = m_silence.data();
    }
    if (length >= (1ull << 32)) return kStreamBadElement;
    // An empty element reserves nothing but still counts as a frame.
    if (length > 0) {
        const std::uint32_t rc = reserveAndCommit(length, [&](std::uint8_t* out) {
            AnnulusFileIO::copyIntoPages(out, data, static_cast<std::size_t>(length));
            return 0u;
        });
        if (rc != 0) return rc;
    }
    PictureManager::instance().notifyAudioElement(m_channelIndex, length);
    m_bodyTotal += length;
    ++m_frameCount;
    return 0;
}

std::uint32_t AudioAnnulusStreamWriterImpl::pictureDivideAllocation(std::uint64_t frames) {
    const std::uint64_t cut = getAnnulusBytes(frames);
    std::int32_t serial = 0;
    const std::uint32_t rc = m_file->setAnnulusCut(cut, serial);
    if (rc != 0) {
        ANNULUS_STREAM_LOG(kDebug, L"pictureDivideAllocation", L"%d\n", static_cast<int>(rc));
        return rc;
    }
    PictureManager::instance().notifyAudioPosition(static_cast<std::int64_t>(cut), m_channelIndex);
    ANNULUS_STREAM_LOG(kDebug, L"pictureDivideAllocation", L"annulusIndex:%d\n", static_cast<int>(serial));
    if (cut == m_previousCut)
        ANNULUS_STREAM_LOG(kDebug, L"pictureDivideAllocation", L"m_nAnnulusOffsetPre:%d\n", static_cast<int>(m_previousCut));
    m_previousCut = cut;
    return 0;
}

std::uint32_t AudioAnnulusStreamWriterImpl::close() {
    if (!m_wrapper) return kStreamNoWrapper;
    // The padding also reaches a cut that was rounded up: with 144000 bytes written and a cut at
    // 196608, 52608 bytes are missing. The sound ends there and a KLV filler takes the rest.
    const std::uint64_t pad = MXFWrapper::calcFillerSize(m_bodyTotal, kAnnulusAlign);
    if (pad != 0) {
        const std::uint32_t rc = reserveAndCommit(pad, [&](std::uint8_t* out) { return MXFWrapper::setFiller(pad, out); });
        if (rc != 0) {
            ANNULUS_STREAM_LOG(kDebug, L"close", L"%d\n", static_cast<int>(rc));
            return rc;
        }
        m_bodyTotal += pad;
    }
    std::int32_t serial = 0;
    // This cut can equal the one before it, which gives an empty last annulus and is no error.
    const std::uint32_t rc = m_file->setAnnulusCut(m_bodyTotal, serial);
    if (rc != 0) {
        ANNULUS_STREAM_LOG(kDebug, L"close", L"%d\n", static_cast<int>(rc));
        return rc;
    }
    PictureManager::instance().notifyAudioPosition(static_cast<std::int64_t>(m_bodyTotal), m_channelIndex);
    ANNULUS_STREAM_LOG(kDebug, L"close", L"annulusIndexannulusIndex:%d\n", static_cast<int>(serial));
    m_previousCut = m_bodyTotal;
    // The frames behind the window: 120 frames with a begin of 10 and a duration of 100 leave 10.
    // Each channel writes this value from its own frame count.
    m_meta->setVideoClipEnd(static_cast<std::int64_t>(m_frameCount) - m_meta->getVideoClipBegin() - m_meta->getDuration());
    // Entry 0 belongs to the video file, so channel 1, with index 0, goes to entry 1.
    m_meta->essenceSize[1 + m_channelIndex] = static_cast<std::int64_t>(m_bodyTotal);
    return 0;
}

std::uint32_t AudioAnnulusStreamWriterImpl::Footer() {
    if (!m_wrapper) return kStreamNoWrapper;
    return buildFooter(*m_wrapper, kHdrFtrAudio, m_channelIndex);
}

std::uint32_t AudioAnnulusStreamWriterImpl::Header() {
    if (!m_wrapper) return kStreamNoWrapper;
    std::uint64_t size = 0;
    const std::uint32_t rc = buildHeader(*m_wrapper, kHdrFtrAudio, m_channelIndex, size);
    if (rc == 0) m_meta->headerSize[1 + m_channelIndex] = static_cast<std::int64_t>(size);
    return rc;
}

}  // namespace NorlWriter
