/*
 * Records the component's essence file in three steps that must run in order: create() fixes the
 * body length and its fill and reserves the header's buffer, putBodyData() copies the body out
 * annulus by annulus, and close() makes the footer and then the header. The header's content comes
 * last because it states the final body size, though its buffer is held from the start. All steps
 * and the header/footer maker work on the caller's one ComponentWriteInfo, kept by pointer and
 * reference, so that object must stay alive until close() has returned.
 */
#include "writer/component/comp_stream_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "writer/base/NorlLogger.h"
#include "writer/component/comp_framing.h"
#include "writer/recording/rec_header_footer.h"
#include "writer/metafiles/rec_timestamp.h"

namespace NorlWriter {

namespace {

#define STREAM_LOG(source, function, ...) \
    NorlLogger::logWrite(1, NorlLogger::LOG_DEBUG, false, source, function, __LINE__, __VA_ARGS__)

constexpr const wchar_t* kImplSource = L"ComponentStreamWriterImpl";
constexpr const wchar_t* kMakerSource = L"MakeHeaderFooterComponent.cpp";

// kBodyPendingAtFooter is a non-zero answer that does not stop close(): the footer is still made
// after it.
bool failed(std::uint32_t rc) { return rc != 0 && rc != AnnulusFileIO::kBodyPendingAtFooter; }

}  // namespace

// ---- the header/footer maker

void ComponentHeaderFooterMaker::prepare() {
    // The engine's work record is shared, and header() reads results back from it, so it is
    // refilled before each partition is made. The copy has to come first: it replaces the whole
    // record, and the assignments below then put the component's final values over the analysed
    // ones.
    _MehfInfo* work = getMehfWork();
    const ComponentMasterMetadata& m = m_info.meta;
    if (m.work) copyMehfInfo(*work, *m.work);
    MehfCommon& c = work->common;
    MehfCreateInputs& x = c.create;
    std::memcpy(c.resultUmid, m.umid, 32);
    c.umidKind = m.param.umidMode == 2 ? 2 : 1;
    c.duration = m_info.duration;
    c.origin = 0;
    x.videoClipEnd = 0;
    x.regenTimecode = 0;
    // The first byte ends up most significant: bytes 00 00 00 00 01 02 03 04 give 0x01020304.
    std::uint64_t tc = 0;
    for (int i = 0; i < 8; ++i) tc = (tc << 8) | m.startTimecode[i];
    x.startTimecode = static_cast<std::int64_t>(tc);
    x.tcDuration = m_info.duration;
    x.dropFrame = m.dropFrame ? 1 : 0;
    MasterMetadata::packTimestamp(m.created, c.pkgCreated);
    MasterMetadata::packTimestamp(m.modified, c.pkgModified);
    x.audioChannels = 1;
    std::memcpy(x.audioUmid[0], m.audioUmid, 32);
    // Any depth other than 24, an undetermined 0 included, takes format 2.
    x.audioFormat[0] = m.quantizationBits == 24 ? 3 : 2;
    // This size includes the fill. It has to be final before the partitions are made, which is why
    // close() stores it ahead of both.
    x.audioEssenceSize[0] = m_info.writtenBodySize;
}

std::uint32_t ComponentHeaderFooterMaker::header(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                                                 std::uint64_t& size) {
    // Without a buffer the call just answers the size and leaves the work record alone; create()
    // and close() use this to learn how much to reserve.
    if (!buffer) {
        size = kPartitionSize;
        return 0;
    }
    prepare();
    size = createSeparatedHdrFtr(kind, kHdrFtrHeader, buffer, channel, nullptr, 0, true);
    if (size == 0) return madePartitionSize(size, kMakerSource, L"CMakeHeaderFooterComponent::header");
    // The component's documents name the audio file by the UMID its header now carries.
    const MehfCommon& c = getMehfWork()->common;
    ComponentMasterMetadata& m = m_info.meta;
    m.setUmid(c.resultUmid, 32);
    m.setAudioFormat(m.quantizationBits, c.create.audioUmid[0]);
    return 0;
}

std::uint32_t ComponentHeaderFooterMaker::footer(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer,
                                                 std::uint64_t& size) {
    if (!buffer) {
        size = kPartitionSize;
        return 0;
    }
    // Refilled here too, since the footer is made before the header in close() and cannot count on
    // an earlier call having set the record.
    prepare();
    size = createSeparatedHdrFtr(kind, kHdrFtrFooter, buffer, channel, nullptr, 0, true);
    return madePartitionSize(size, kMakerSource, L"CMakeHeaderFooterComponent::footer");
}

// ---- the stream writer

ComponentStreamWriterImpl::ComponentStreamWriterImpl(AnnulusFileIO::ComponentWriteManager& manager)
    : m_manager(manager), m_file(manager.createComponentFileWriter()) {}

std::uint32_t ComponentStreamWriterImpl::create(ComponentWriteInfo& info) {
    m_info = &info;
    m_wrapper = std::make_unique<ComponentMXFWrapper>();
    m_wrapper->attachComponentInfo(&info);
    m_wrapper->impl().setMakers(nullptr, std::make_unique<ComponentHeaderFooterMaker>(info));
    ComponentFraming f;
    f.fps = info.meta.fps;
    f.quantizationBits = info.meta.quantizationBits;
    f.dataLength = info.meta.dataLength;
    f.maxRecordableFrames = info.maxRecordableFrames;
    // Takes the parsed data length and frame limit in f and returns the corrected body length and
    // duration in the same structure. On failure m_info is cleared, so later putBodyData() and
    // close() calls answer kCompStreamNotCreated.
    const std::int32_t framing = correctBodyLengthDuration(f);
    if (framing != 0) {
        STREAM_LOG(kImplSource, L"ComponentStreamWriterImpl::create", L"correctBodyLengthDuration():%d\n", framing);
        m_info = nullptr;
        return kCompStreamFraming;
    }
    info.bodyLength = f.bodyLength;
    info.duration = f.duration;
    // The fill brings the body up to the 64 KiB alignment: 100000 body bytes take 31072 bytes of
    // fill, and writtenBodySize becomes 131072.
    m_filler = MXFWrapper::calcFillerSize(static_cast<std::uint64_t>(f.bodyLength), kCompBodyAlignment);
    info.writtenBodySize = f.bodyLength + static_cast<std::int64_t>(m_filler);
    std::uint32_t rc = m_file->reset();
    if (rc != 0) {
        STREAM_LOG(kImplSource, L"ComponentStreamWriterImpl::create", L"%d\n", static_cast<int>(rc));
        return rc;
    }
    std::uint64_t headerSize = 0;
    m_wrapper->componentHeader(kHdrFtrAudio, 0, nullptr, headerSize);
    info.fileSize = static_cast<std::int64_t>(headerSize);
    // Reserved now but filled in close(), so m_headerArea must stay valid while the whole body
    // passes through.
    rc = m_file->getHeaderBuffer(headerSize, m_headerArea);
    if (rc != 0) STREAM_LOG(kImplSource, L"ComponentStreamWriterImpl::create", L"%d\n", static_cast<int>(rc));
    m_position = 0;
    return rc;
}

std::uint32_t ComponentStreamWriterImpl::append(const std::uint8_t* data, std::uint64_t size) {
    const std::uint64_t annulus = m_manager.annulusSize();
    // The size is 0 until the manager's setup has succeeded; checking here keeps it out of the
    // remainders below.
    if (annulus == 0) return AnnulusFileIO::kReservationTooLarge;
    while (size > 0) {
        // A piece stops at the next annulus end. With an annulus of 1000 and 900 bytes written,
        // 250 bytes go out as 100 and then 150, with a cut between them at 1000.
        const std::uint64_t piece = std::min(size, annulus - m_written % annulus);
        std::uint8_t* out = nullptr;
        std::uint32_t rc = m_file->reserveBody(piece, out);
        if (rc != 0) return rc;
        std::memcpy(out, data, static_cast<std::size_t>(piece));
        if ((rc = m_file->commitBody()) != 0) return rc;
        // Counted only after the commit, so a failed reservation or commit leaves the total at the
        // bytes really handed over.
        m_written += piece;
        data += piece;
        size -= piece;
        if (m_written % annulus == 0) {
            std::int32_t serial = 0;
            if ((rc = m_file->setAnnulusCut(m_written, serial)) != 0) return rc;
        }
    }
    return 0;
}

std::uint32_t ComponentStreamWriterImpl::putBodyData(const std::uint8_t* data, std::uint64_t size) {
    if (!m_info) return kCompStreamNotCreated;
    const std::uint64_t body = static_cast<std::uint64_t>(m_info->bodyLength);
    if (m_written >= body) return 0;  // bytes past the last whole frame are not recorded
    if (!data && size > 0) return kCompStreamNotCreated;
    // Input beyond the body is dropped without an error: with 10 bytes left, a call with 30
    // records 10 and returns 0.
    if (const std::uint32_t rc = append(data, std::min(size, body - m_written))) return rc;
    // The call that completes the body also adds the fill. Afterwards m_written is at or past the
    // body length, so the early return above keeps the fill from being written twice.
    if (m_written == body) {
        if (m_filler > 0) {
            std::vector<std::uint8_t> fill(static_cast<std::size_t>(m_filler));
            MXFWrapper::setFiller(m_filler, fill.data());
            if (const std::uint32_t rc = append(fill.data(), fill.size())) return rc;
        }
        m_finalBody = m_written;
    }
    return 0;
}

std::uint32_t ComponentStreamWriterImpl::close() {
    if (!m_info || !m_wrapper) return kCompStreamNotCreated;
    const auto logged = [](std::uint32_t rc) {
        STREAM_LOG(kImplSource, L"ComponentStreamWriterImpl::close", L"%d\n", static_cast<int>(rc));
        return rc;
    };
    std::uint64_t footerSize = 0, headerSize = 0;
    m_wrapper->componentFooter(kHdrFtrAudio, 0, nullptr, footerSize);
    m_wrapper->componentHeader(kHdrFtrAudio, 0, nullptr, headerSize);
    m_info->fileSize = static_cast<std::int64_t>(headerSize);
    m_info->writtenBodySize = static_cast<std::int64_t>(m_finalBody);
    std::uint32_t rc = 0;
    // The last annulus is shorter than the others: cut it so that it reaches the file.
    if (m_written % m_manager.annulusSize() != 0) {
        // A body that ended exactly on an annulus end was already cut in append() and does not
        // come here.
        std::int32_t serial = 0;
        if ((rc = m_file->setAnnulusCut(m_written, serial)) != 0) return logged(rc);
    }
    std::uint8_t* footer = nullptr;
    if (failed(rc = m_file->getFooterBuffer(footerSize, footer))) return logged(rc);
    if ((rc = m_wrapper->componentFooter(kHdrFtrAudio, 0, footer, footerSize)) != 0) return logged(rc);
    if ((rc = m_file->completeFooter()) != 0) return logged(rc);
    // Goes into the buffer held since create(); the UMID the engine settles on is copied to the
    // component's metadata in the same call.
    if ((rc = m_wrapper->componentHeader(kHdrFtrAudio, 0, m_headerArea, headerSize)) != 0) return logged(rc);
    if ((rc = m_file->completeHeader()) != 0) return logged(rc);
    // Also returns an error the manager stored during an earlier write, so a 0 here covers the
    // whole file.
    if ((rc = m_manager.closeFile()) != 0) return logged(rc);
    return 0;
}

std::uint32_t ComponentStreamWriter::create(ComponentWriteInfo& info) {
    const std::uint32_t rc = m_impl.create(info);
    if (rc != 0) STREAM_LOG(L"ComponentStreamWriter", L"ComponentStreamWriter::create", L"%d\n", static_cast<int>(rc));
    return rc;
}

std::uint32_t ComponentStreamWriter::putBodyData(const std::uint8_t* data, std::uint64_t size, std::uint32_t) {
    const std::uint32_t rc = m_impl.putBodyData(data, size);
    if (rc != 0)
        STREAM_LOG(L"ComponentStreamWriter", L"ComponentStreamWriter::putBodyData", L"%d\n", static_cast<int>(rc));
    return rc;
}

std::uint32_t ComponentStreamWriter::close() {
    const std::uint32_t rc = m_impl.close();
    if (rc != 0) STREAM_LOG(L"ComponentStreamWriter", L"ComponentStreamWriter::close", L"%d\n", static_cast<int>(rc));
    return rc;
}

}  // namespace NorlWriter
