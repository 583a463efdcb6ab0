/*
 * Moves a clip from its source to the disc's writers one edit unit at a time, and reports failures
 * as exceptions that carry a repair status. The first write() sets the clip up; after that, units
 * are taken, shaped, told to the picture book and queued, and the oldest goes to the output once
 * 16 are waiting. When the clip ends, the queue is trimmed and its audio adjusted before it
 * drains, because units already handed on cannot be taken back. If the source has nothing ready,
 * write() returns and the next call resumes from the same members.
 */
#include "writer/recording/rec_engine_driver.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "writer/base/NorlLogger.h"
#include "writer/base/error_points.h"
#include "writer/hdrftr/mehf_info.h"
#include "writer/metafiles/pict_manager.h"
#include "writer/recording/rec_audio_shaping.h"
#include "writer/recording/rec_mpeg2_pictures.h"
#include "writer/metafiles/rec_timestamp.h"

namespace NorlWriter {

namespace {
#define ENGINE_LOG(level, fn, ...) NorlLogger::logWrite(1, level, false, L"TRUVDriver2Impl", fn, __LINE__, __VA_ARGS__)

// The largest 32-bit unsigned value; setup() treats it like a duration of zero, as not known yet,
// and leaves the duration check to the end of the clip.
constexpr std::int64_t kMissingDuration = 4294967295LL;

// One step per started 512 bytes, counted from 2: 512 gives 2, 513 gives 3, 700 gives 2 + 699 /
// 512 = 3, and the largest length choose() passes, 5632, gives 12. The early return also keeps
// length - 1 from wrapping when the length is zero.
std::int32_t sizeStep(std::uint32_t length) {
    if (length <= 512) return 2;
    return static_cast<std::int32_t>(2 + (length - 1) / 512);
}

// The clip keeps the creation date of the package its header analysis found; the recording is
// its modification. A source without a calendar date (zero in many files) takes the recording's.
void setClipDates(MasterMetadata::TRUVKOBMasterMetadata& master) {
    const MasterMetadata::MXFTimestamp now = MasterMetadata::recordingTimestamp();
    MasterMetadata::MXFTimestamp created = now;
    if (const _MehfInfo* header = master.getHeaderMehfInfo()) {
        const MasterMetadata::MXFTimestamp source = MasterMetadata::unpackTimestamp(header->common.pkgCreated);
        if (MasterMetadata::isCalendarDate(source)) created = source;
    }
    master.setCreationDate(created);
    master.setModifiedDate(now);
}
}  // namespace

// Picks the type from the two flags and the length. With both items present, 2000 bytes gives 14,
// 3000 gives 15, and 6000 is logged and falls back to 13, the type for a system item alone.
std::int32_t RtMetaTypeState::choose(std::uint32_t length, const std::function<void(std::uint32_t)>& log) {
    if (m_systemItemSeen && m_dataItemSteady) {
        if (length <= 2560) return 14;
        if (length <= 5632) return 15;
        if (log) log(length);
        // With the flag cleared, next() has no steady data item left to lose, so an oversized item
        // is logged once and not again for each following unit.
        m_dataItemSteady = false;
        return 13;
    }
    if (m_systemItemSeen) return 13;
    if (m_dataItemSteady) {
        if (length <= 5632) return sizeStep(length);
        if (log) log(length);
        m_dataItemSteady = false;
        return 1;
    }
    return 1;
}

// The first unit decides the type, and later units can only take properties away: a system or data
// item that first appears in a later unit does not raise the type again. For DV and D10 the length
// never selects a size step, and the type is always 1 or 13.
std::int32_t RtMetaTypeState::next(std::int32_t kind, const EditUnitRecord& e,
                                   const std::function<void(std::uint32_t)>& log) {
    const std::int32_t length = e.dataItemLength;
    const bool hasData = e.dataItem != nullptr;
    const bool hasSystem = e.systemItemMetadata != nullptr;
    const std::uint32_t ulength = length > 0 ? static_cast<std::uint32_t>(length) : 0;
    if (kind == kKindDV || kind == kKindD10) {
        if (m_first) {
            m_diLength = length;
            // 13 is left for a first unit without a data item that still has a system item or a
            // non-zero length; the other combinations give 1.
            m_type = (length == 0 && !hasSystem) ? 1 : (hasData ? 1 : 13);
            m_first = false;
        } else if (m_type != 1 && m_type != 13) {
            m_type = 1;
        }
        return m_type;
    }
    if (m_first) {
        m_diLength = length;
        m_dataItemSteady = hasData;
        m_systemItemSeen = hasSystem;
        m_first = false;
        m_type = choose(ulength, log);
        return m_type;
    }
    bool cleared = false;
    if (m_systemItemSeen && !hasSystem) m_systemItemSeen = false, cleared = true;
    // The comparison is with the first unit's length, which is not updated here, so a change from
    // 3000 to 3001 bytes ends the steady state for the rest of the clip.
    if (m_dataItemSteady && (!hasData || m_diLength != length)) m_dataItemSteady = false, cleared = true;
    if (cleared) m_type = choose(ulength, log);
    return m_type;
}

TRUVDriver2Impl::TRUVDriver2Impl(std::shared_ptr<TRUVSource2> source, std::unique_ptr<EngineOutput> output,
                                 EngineRules rules)
    : m_source(std::move(source)), m_output(std::move(output)), m_rules(std::move(rules)) {}

// A driver exception raised before recording began passes through untouched, keeping the repair
// status that setup() gave it. Once recording is in progress it is rebuilt with the outcome of the
// repair, while its code, file, function and line are carried over.
void TRUVDriver2Impl::write() {
    try {
        writeImpl();
        return;
    } catch (const TRUVDriver2Exception& e) {
        if (!m_recordingInProgress) throw;
        const std::int32_t repair = checkRepair();
        throw TRUVDriver2Exception(e.what(), e.result(), repair, e.file(), e.function(), e.line());
    } catch (const std::exception& e) {
        const std::int32_t repair = checkRepair();
        throw TRUVDriver2Exception(std::string("C++ exception:") + e.what(), kEngineStdException, repair);
    } catch (...) {
        const std::int32_t repair = checkRepair();
        throw TRUVDriver2Exception("unknown exception", kEngineUnknownException, repair);
    }
}

// The flag is cleared before the repair runs, so a second call, or one made after repair() itself
// threw, returns 0 instead of repairing the volume again.
std::int32_t TRUVDriver2Impl::checkRepair() {
    if (!m_recordingInProgress) return 0;
    m_recordingInProgress = false;
    return m_output->repair();
}

std::int64_t TRUVDriver2Impl::setupTimecode(std::int32_t fps, std::uint32_t dfMode, bool* dropFrame) {
    // The previous clip's timecode has to be in place first, because the start value is worked out
    // by the call that follows.
    if (m_rules.previousClipTimecode) m_rules.previousClipTimecode(m_timecode.previousClipTimecode);
    std::uint8_t drop = 0;
    const std::int32_t start = m_timecode.setupTimecode(fps, dfMode, &drop);
    if (dropFrame) *dropFrame = drop != 0;
    return start;
}

// Runs on the first write() and is repeated on the next one if it throws, since m_firstCall is
// cleared last. m_recordingInProgress is also set only at the end, so a failure in here does not
// start the output's repair; a refused output set-up reports its own status instead.
void TRUVDriver2Impl::setup() {
    static const util::uuid unknownType = errorpoint::A(24, 7);
    m_master = m_source->getMasterMetadata();
    m_kind = getVideoStreamKind(static_cast<std::int32_t>(m_master.getType()));
    if (m_kind == kKindUnknown) engineFail("unknown MasterMetadata::video::type", kEngineUnknownVideoType, &unknownType);
    setClipDates(m_master);
    const std::int64_t duration = m_master.getDuration();
    // A duration known in advance is checked before the output is set up, so a refused one leaves
    // the output untouched.
    if (duration > 0 && duration != kMissingDuration && m_rules.checkDuration)
        m_rules.checkDuration(static_cast<std::int32_t>(m_master.getFps()), duration);
    m_channels = m_master.getChNum();
    if (m_channels > kMaxAudioChannels) engineFail("unknown MasterMetadata::audio::chNum", kEngineDefault);
    std::string step;
    if (const std::uint32_t r = m_output->setup(m_master, m_kind, step))
        throw TRUVDriver2Exception(engineFailureText(step, r), r, m_output->setupRepairStatus());
    if (m_rules.maxRecordableFrames) m_maxRecordableFrames = m_rules.maxRecordableFrames(m_master, m_kind);
    m_audioBytes.assign(m_channels, 0);
    // The picture book of this clip starts empty, with the clip's own parser.
    if (!PictureManager::hasParserFactory())
        PictureManager::setParserFactory([] { return std::make_unique<MpegPictureClassifier>(); });
    MasterMetadata::TRUVKOBMasterMetadataEx book;
    static_cast<MasterMetadata::TRUVKOBMasterMetadata&>(book) = m_master;
    PictureManager::instance().resetForClip(book);
    m_recordingInProgress = true;
    m_firstCall = false;
}

// Counts only frames from the clip's begin onward, and no more than its duration. With begin 2,
// duration 13 and a maximum of 10, 12 pictures make a body of 10 and pass, while 13 make 11 and
// are over.
bool TRUVDriver2Impl::overRecordableFrames(std::uint64_t pictures) {
    const std::int64_t begin = m_master.getVideoClipBegin();
    const std::int64_t duration = m_master.getDuration();
    const auto c = static_cast<std::int64_t>(std::min<std::uint64_t>(pictures, INT64_MAX));
    const std::int64_t body = c <= begin ? 0 : std::min(c - begin, duration);
    return body > m_maxRecordableFrames;
}

// The queue must not be empty. The unit is removed only after frame() returns, so it is still
// queued if the output refuses it.
void TRUVDriver2Impl::writeOldest() {
    frame(m_queue.front());
    m_queue.pop_front();
}

// Takes one unit from the source into the queue. Making room comes first, so the queue never grows
// past 16, and the picture book hears of the unit before the limits are checked, so its frame
// count already includes this one.
void TRUVDriver2Impl::editUnit() {
    static const util::uuid setPictureRefused = errorpoint::A(18, 2);
    static const util::uuid durAddRefused = errorpoint::A(10, 1);
    static const util::uuid invalidAudio = errorpoint::A(19, 2);
    PictureManager& book = PictureManager::instance();
    // A clip that is being stopped or cut takes no further edit units.
    if (book.isStopping() || book.isCutFixed()) return;
    if (m_queue.size() >= kEngineQueueDepth) writeOldest();
    EditUnitRecord e = take();
    RefusalDetail audioDetail;
    const bool audioInvalid = shapeAudio(e, &audioDetail);
    // Only HD pictures are handed over for parsing; for the other kinds the book gets no data and
    // just counts the frame.
    const bool parsed = m_kind == kKindHD && e.picture ? book.setPicture(e.picture->data(), e.picture->size())
                                                       : book.setPicture(nullptr, 0);
    if (!parsed) {
        noteRefusalFrame(static_cast<std::int64_t>(std::min<std::uint64_t>(book.getFrameCount(), INT64_MAX)));
        engineFail("PictureManager::setPicture() error", kEnginePictureBook, &setPictureRefused);
    }
    std::int64_t n = 0;
    // While a cut is pending, notifyDurAdd() decides what happens to the unit, and neither the
    // frame limit nor the invalid audio refusal applies to it.
    if (book.isDurationCutPending() || book.isAudioCutPending()) {
        if (!book.notifyDurAdd(n)) engineFail("PictureManager::notifyDurAdd() error", kEnginePictureBook, &durAddRefused);
    } else {
        if (overRecordableFrames(book.getFrameCount())) {
            std::string step;
            const std::int64_t frames =
                static_cast<std::int64_t>(std::min<std::uint64_t>(book.getFrameCount(), INT64_MAX)) -
                m_master.getVideoClipBegin();
            const std::uint32_t code = discFull(frames, m_maxRecordableFrames, step);
            engineFail(step, code);
        }
        if (audioInvalid)
            engineFail("PictureManager::notifyInvalidAudio() error", kEnginePictureBook, &invalidAudio, audioDetail);
    }
    // n stays 0 unless the book adjusted the duration, so ordinary units end up here.
    if (n <= 0) {
        m_queue.push_back(std::move(e));
        ++m_queuedFrames;
        return;
    }
    // A duration adjustment takes back the current unit and the n - 1 newest queued ones.
    dropNewest(static_cast<std::size_t>(n - 1));
}

EditUnitRecord TRUVDriver2Impl::take() {
    EditUnitRecord e;
    // Byte 0 becomes the lowest byte of the integer, so 1, 2, 3, 4 followed by zeros is kept as
    // 0x04030201; frame() unpacks it in the same order. Without a timecode the value stays 0.
    const std::uint8_t* tc = m_source->getTimecode();
    if (tc)
        for (int i = 7; i >= 0; --i) e.timecode = (e.timecode << 8) | tc[i];
    if (const BodyUmidRecord* umid = m_source->getBodyUmid()) e.bodyUmid = *umid;
    e.dataItem = m_source->getDataItem();
    e.systemItemMetadata = m_source->getSystemItemMetadata();
    e.dataItemLength = m_source->getDataItemLength();
    // What this unit carried must not be handed on with the next one.
    m_source->setDataItem(nullptr, 0);
    m_source->setSystemItemMetadata(nullptr, 0);
    m_source->setBodyUmid(BodyUmidRecord{});
    if (const auto* packets = m_source->getKlvPackets()) e.klvPackets.assign(packets->begin(), packets->end());
    e.audio.reserve(m_channels);
    // The source numbers its channels from 1, while the vector and m_audioBytes start at 0.
    for (std::uint32_t ch = 1; ch <= m_channels; ++ch) e.audio.push_back(m_source->getAudio(ch));
    switch (m_kind) {
        case kKindDV: e.picture = m_source->getCompoundElement(); break;
        case kKindHD: e.picture = m_source->getMpegPicture(); break;
        default: e.picture = m_source->getPicture(); break;
    }
    return e;
}

// The loop carries on after the first bad channel so that the rest are shaped and logged too.
// Missing buffers are skipped, and a sample size under 8 bits turns the shaping off.
bool TRUVDriver2Impl::shapeAudio(EditUnitRecord& e, RefusalDetail* detail) {
    const std::uint32_t bytesPerSample = m_master.getQuantizationBits() / 8;
    if (bytesPerSample == 0) return false;
    const auto fps = static_cast<std::int32_t>(m_master.getFps());
    bool invalid = false;
    for (std::uint32_t ch = 0; ch < e.audio.size(); ++ch) {
        if (!e.audio[ch]) continue;
        // The size is read before shaping because the buffer in this slot may be a different
        // length afterwards, and the detail reports both lengths.
        const std::uint64_t before = e.audio[ch]->size();
        if (shapeFrameAudio(fps, bytesPerSample, e.audio[ch])) {
            if (!invalid && detail) {
                detail->kind = RefusalDetail::Kind::SoundSamples;
                detail->value = static_cast<std::int64_t>(before / bytesPerSample);
                // A rate without a sample count is padded by nothing: no length is due.
                const std::uint64_t due = e.audio[ch] ? e.audio[ch]->size() : before;
                detail->value2 = due == before ? -1 : static_cast<std::int64_t>(due / bytesPerSample);
                detail->offset = static_cast<std::uint64_t>(m_queuedFrames);
                detail->code = static_cast<std::int32_t>(ch + 1);
                detail->text = std::to_string(fps);
            }
            ENGINE_LOG(NorlLogger::LOG_INFO, L"TRUVDriver2Impl::writeImpl", L"invalid audio size at frame No.=%lld ch=%u\n",
                       static_cast<long long>(m_queuedFrames), ch + 1);
            invalid = true;
        }
    }
    return invalid;
}

// Hands one unit to the output and adds its audio to the per-channel totals that the end of the
// clip builds on. The frame counter goes up first, so the timecode regenerator sees 1 for the
// first unit.
void TRUVDriver2Impl::frame(EditUnitRecord& e) {
    for (std::uint32_t ch = 0; ch < m_channels && ch < e.audio.size(); ++ch)
        if (e.audio[ch]) m_audioBytes[ch] += e.audio[ch]->size();
    ++m_writtenFrames;
    std::uint8_t tc[8];
    for (int i = 0; i < 8; ++i) tc[i] = static_cast<std::uint8_t>(e.timecode >> (8 * i));
    if (m_master.getTCMode() == 2 && m_timecode.converter().ready()) {
        std::uint8_t regenerated[8];
        m_timecode.regenerate(tc, m_writtenFrames, m_master.getVideoClipBegin(), m_master.getDuration(), regenerated);
        std::memcpy(tc, regenerated, 8);
    }
    // The type is worked out when a unit is written, not when it is queued, so units that were
    // taken back never influence it.
    const std::int32_t type = m_rtMeta.next(m_kind, e, [](std::uint32_t n) {
        ENGINE_LOG(NorlLogger::LOG_INFO, L"TRUVDriver2Impl::frame", L"Dataitem size =%u > 5632\n", n);
    });
    std::string step;
    if (const std::uint32_t r = m_output->frame(e, tc, type, step)) engineFail(step, r);
}

void TRUVDriver2Impl::dropNewest(std::size_t n) {
    // Popping an empty deque is undefined, and the frame count below must fall by the number
    // really removed.
    if (n > m_queue.size()) n = m_queue.size();
    for (std::size_t i = 0; i < n; ++i) m_queue.pop_back();
    m_queuedFrames -= static_cast<std::int64_t>(n);
}

// The order matters: settle a pending cut, finalize with the resulting frame count, fix the audio
// while buffers are still queued, drain, finish, check the duration, and write the metadata files
// last.
void TRUVDriver2Impl::endOfClip() {
    static const util::uuid durationOdd = errorpoint::A(21, 7);
    static const util::uuid durEofRefused = errorpoint::A(18, 3);
    PictureManager& book = PictureManager::instance();
    // An audio cut still waiting for its frame cannot end the clip; a pending duration cut ends
    // it on the last I or P picture, taking back the units behind it.
    if (!book.isStopping()) {
        if (book.isAudioCutPending()) engineFail("duration odd", kEngineDurationOdd, &durationOdd);
        if (book.isDurationCutPending()) {
            std::int64_t n = 0;
            if (!book.notifyDurEOF(n))
                engineFail("PictureManager::notifyDurEOF() error", kEnginePictureBook, &durEofRefused);
            // Here the units are all queued already, so n of them go, not n - 1 as in editUnit().
            if (n > 0) dropNewest(static_cast<std::size_t>(n));
        }
    }
    std::string step;
    // m_queuedFrames covers the units already written as well as those still waiting: after 20
    // units with 4 written it is 20.
    if (const std::uint32_t r = m_output->finalize(m_queuedFrames, step)) engineFail(step, r);
    if (m_rules.fixClipEndAudio && !m_queue.empty()) {
        const std::uint32_t bits = m_master.getQuantizationBits();
        const std::uint32_t bytesPerSample = bits > 16 ? 3 : 2;
        for (std::uint32_t ch = 0; ch < m_channels; ++ch) {
            std::vector<TRUVSource2::Buffer> queued;
            queued.reserve(m_queue.size());
            for (auto& e : m_queue) queued.push_back(ch < e.audio.size() ? e.audio[ch] : nullptr);
            const std::int32_t fps = static_cast<std::int32_t>(m_master.getFps());
            // These sums serve only the log. At 29.97, ten frames of 1602 two-byte samples make
            // 32040 bytes against an expected 32032.
            unsigned long long bytes = m_audioBytes[ch];
            for (const auto& b : queued) bytes += b ? b->size() : 0;
            const unsigned long long expected =
                static_cast<unsigned long long>(getAudioSampleCount(fps, m_queuedFrames)) * bytesPerSample;
            if (bytes < expected)
                ENGINE_LOG(NorlLogger::LOG_DEBUG, L"TRUVDriver2Impl::endOfClip", L"ch=%u AudioDataSize=%llu < %llu",
                           ch + 1, bytes, expected);
            else if (bytes > expected)
                ENGINE_LOG(NorlLogger::LOG_DEBUG, L"TRUVDriver2Impl::endOfClip", L"ch=%u AudioDataSize=%llu > %llu",
                           ch + 1, bytes, expected);
            (void)m_rules.fixClipEndAudio(fps, bytesPerSample, m_queuedFrames, m_audioBytes[ch], queued);
            // The rule may have replaced buffers, so they go back by position; the index also
            // advances for units without this channel to stay aligned.
            std::size_t i = 0;
            for (auto& e : m_queue)
                if (ch < e.audio.size()) e.audio[ch] = queued[i++];
                else ++i;
        }
    }
    while (!m_queue.empty()) writeOldest();
    if (const std::uint32_t r = m_output->finish(m_writtenFrames, step)) engineFail(step, r);
    if (m_rules.checkDuration) {
        const std::int64_t finished = m_output->duration();
        const std::int64_t duration = finished < 0 ? m_writtenFrames : finished;
        const std::int32_t fps = static_cast<std::int32_t>(m_master.getFps());
        // The volume's room cut the clip below the shortest duration: the disc is full.
        if (PictureManager::instance().getResultStatus() == 2 && duration < getMinimumDuration(fps)) {
            const std::uint32_t code = discFull(m_writtenFrames, duration, step);
            engineFail(step, code);
        }
        m_rules.checkDuration(fps, duration);
    }
    if (const std::uint32_t r = m_output->metadataFiles(step)) engineFail(step, r);
    // Cleared only after the last step has succeeded, so a failure in any step above still leads
    // to a repair.
    m_recordingInProgress = false;
    m_ended = true;
}

// Does nothing once the clip has ended. Otherwise it takes units until the source has none ready
// or reports the end; any other answer is an error.
void TRUVDriver2Impl::writeImpl() {
    if (m_ended) return;
    (void)m_source->isWrapped();
    if (m_firstCall) setup();
    for (;;) {
        const std::int32_t r = m_source->nextEditUnit();
        if (r == TRUVSource2::kNotYet) return;
        if (r == TRUVSource2::kEnd) {
            endOfClip();
            return;
        }
        if (r != TRUVSource2::kReady) engineFail("unknown result : TRUVSource2::nextEditUnit() ", kEngineUnknownNext);
        editUnit();
    }
}

}  // namespace NorlWriter
