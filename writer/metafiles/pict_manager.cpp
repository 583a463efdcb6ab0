/*
 * Keeps the books of the clip being recorded and tells a waiting thread when the clip has ended.
 * resetForClip must come first, as it empties the books and makes the parser; setPicture then
 * files picture types in display order while the notify calls add sizes and positions per stream.
 * notifyEnd names the current annulus as the last one, and the report that it is written wakes
 * waitTruncateReason, as do an abort, the size limit and clear. The clip's state is guarded by
 * m_lock, except that the frame count is atomic and can be read without it.
 */
#include "writer/metafiles/pict_manager.h"

#include <algorithm>
#include <mutex>
#include "writer/base/NorlLogger.h"

namespace {

constexpr std::uint8_t kPictureI = 0;
constexpr std::uint8_t kPictureB = 3;
// Preset before each parse, so a parser that succeeds without finding a picture header can still
// be told apart.
constexpr std::uint8_t kPictureUnknown = 255;
constexpr std::size_t kVideo = 0;
constexpr std::size_t kRTMeta = 1;
// Stream numbers index m_byteTotals and m_segmentCounters directly, with audio channel c at 2 + c:
// channel 7 is slot 9, the last of the ten.
constexpr std::size_t kAudio0 = 2;

PictureManager::ParserFactory& parserFactory() {
    static PictureManager::ParserFactory factory;
    return factory;
}

}  // namespace

void PictureManager::setParserFactory(ParserFactory factory) { parserFactory() = std::move(factory); }
bool PictureManager::hasParserFactory() { return static_cast<bool>(parserFactory()); }

// Hands out the pointer itself so that resetForTest can swap the instance; a reference taken from
// instance() before that swap is left dangling. Plain new is used because make_unique cannot reach
// the private constructor.
std::unique_ptr<PictureManager>& PictureManager::holder() {
    static std::unique_ptr<PictureManager> manager(new PictureManager());
    return manager;
}

PictureManager& PictureManager::instance() { return *holder(); }

void PictureManager::resetForTest() { holder().reset(new PictureManager()); }

// resetForClip calls this with m_lock already held, so the lock has to allow re-entry by the same
// thread. The counters, byte totals and end flags are kept: getFrameCount still gives the old
// clip's count until the next reset, though setPicture refuses data because the parser is gone.
void PictureManager::clear() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    m_endEvent.setEvent();
    // Swaps give the memory of a long clip back, which clear() alone would keep.
    std::vector<std::uint8_t>().swap(m_pictureTypes);
    std::vector<VideoElement>().swap(m_videoElements);
    std::vector<std::uint64_t>().swap(m_rtMetaElements);
    for (auto& channel : m_audioElements) std::vector<std::uint64_t>().swap(channel);
    m_annulusPositions.clear();
    m_parser.reset();
}

void PictureManager::resetForClip(const MasterMetadata::TRUVKOBMasterMetadataEx& master) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    clear();
    // Has to follow clear, which sets the event; otherwise the new clip's first wait would return
    // at once.
    m_endEvent.resetEvent();
    m_sizeLimit = m_writerAborted = m_endRequested = false;
    m_channelCount = static_cast<std::int32_t>(master.getChNum());
    const auto rate = static_cast<std::int32_t>(master.getFps());
    m_doubleRate = rate == 4 || rate == 5;
    const ParserFactory& factory = parserFactory();
    m_parser = factory ? factory() : nullptr;
    // The parser gets this member by non-const reference, so what it fills in lands here and not
    // in the caller's metadata.
    m_master = master;
    m_gopStartFrame = 0;
    m_annulusCount = 0;
    m_rtMetaCount = 0;
    m_frameCount.store(0, std::memory_order_relaxed);
    m_byteTotals.fill(0);
    m_segmentCounters.fill(0);
    // Annulus 0 is open from the start, so the first startAnnulus call opens number 1.
    m_annulusPositions[0] = AnnulusRecord{};
    m_lastAnnulus = 0;
    m_status = 0;
    m_cutPositions[0] = m_cutPositions[1] = 0;
}

bool PictureManager::setPicture(const std::uint8_t* bytes, std::uint64_t length) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    const std::uint64_t frame = m_frameCount.load(std::memory_order_relaxed);
    if (!bytes) {
        m_pictureTypes.push_back(kPictureI);
        m_frameCount.store(frame + 1, std::memory_order_relaxed);
        return true;
    }
    std::uint8_t type = kPictureUnknown;
    std::uint32_t temporalReference = 0;
    bool first = false;
    // No parser (a reset without one) is a rejected picture, never a null call.
    const bool parsed =
        m_parser && m_parser->getPicturePointerData(bytes, length, 0, m_master, type, temporalReference, first);
    if (!parsed || type == kPictureUnknown) {
        NorlLogger::logWrite(3, 4, false, L"PictureManager", L"PictureManager::setPicture", __LINE__,
                             L"CParseMpeg::GetPicturePointerData error frameNo=%u", static_cast<unsigned>(frame));
        return false;
    }
    if (first) m_gopStartFrame = frame;
    // The parser's temporal reference has 10 bits, so the book grows at most that far ahead.
    const auto position = static_cast<std::uint32_t>(m_gopStartFrame + (temporalReference & 0x3FF));
    if (m_pictureTypes.size() <= position) m_pictureTypes.resize(std::size_t{position} + 1, kPictureB);
    m_pictureTypes[position] = type;
    m_frameCount.store(frame + 1, std::memory_order_relaxed);
    return true;
}

void PictureManager::startAnnulus() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    ++m_annulusCount;
    // Puts a blank record over any already at this number, so an annulus must be started before
    // its positions are reported.
    m_annulusPositions[m_annulusCount] = AnnulusRecord{};
}

void PictureManager::notifyPosition(std::size_t stream, std::int64_t position) {
    // The caller holds m_lock and has checked the stream. Each stream counts its own reports, so
    // its first position goes to record 0 and its second to record 1, however far the other
    // streams have got.
    const std::int32_t k = m_segmentCounters[stream]++;
    AnnulusRecord& record = m_annulusPositions[k];
    if (stream == kVideo) record.video = position;
    else if (stream == kRTMeta) record.rtMeta = position;
    else record.audio[stream - kAudio0] = position;
}

bool PictureManager::channelInRange(std::int32_t channel, const wchar_t* function) {
    // The limit is the eight slots of the arrays, not the clip's own channel count: channel 6
    // passes even in a clip of four channels.
    if (channel >= 0 && static_cast<std::size_t>(channel) < kChannels) return true;
    NorlLogger::logWrite(3, 4, false, L"PictureManager", function, __LINE__, L"channel out of range %d", channel);
    return false;
}

void PictureManager::notifyVideoPosition(std::int64_t position) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    notifyPosition(kVideo, position);
}

void PictureManager::notifyRTMetaPosition(std::int64_t position) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    notifyPosition(kRTMeta, position);
}

void PictureManager::notifyAudioPosition(std::int64_t position, std::int32_t channel) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    if (channelInRange(channel, L"PictureManager::notifyAudioPosition"))
        notifyPosition(kAudio0 + static_cast<std::size_t>(channel), position);
}

void PictureManager::notifyVideoElement(std::uint64_t sizeWithFill, std::uint64_t sizeWithoutFill) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    m_byteTotals[kVideo] += sizeWithFill;
    // VideoElement holds the size without fill first, the reverse of the parameter order; swapping
    // the two would compile unnoticed.
    m_videoElements.push_back({sizeWithoutFill, sizeWithFill});
}

void PictureManager::notifyAudioElement(std::int32_t channel, std::uint64_t size) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    if (!channelInRange(channel, L"PictureManager::notifyAudioElement")) return;
    m_byteTotals[kAudio0 + static_cast<std::size_t>(channel)] += size;
    m_audioElements[static_cast<std::size_t>(channel)].push_back(size);
}

void PictureManager::notifyRTMetaElement(std::uint64_t size) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    m_byteTotals[kRTMeta] += size;
    m_rtMetaElements.push_back(size);
    ++m_rtMetaCount;
}

void PictureManager::notifyEnd() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    m_endRequested = true;
    // After two startAnnulus calls the last annulus is 2: a report for 1 leaves the waiter asleep,
    // one for 2 wakes it. The report has to come after this call, since before it
    // notifyAnnulusWritten ignores the number.
    m_lastAnnulus = m_annulusCount;
}

void PictureManager::notifyAnnulusWritten(std::int32_t annulus) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    if (m_endRequested && annulus == m_lastAnnulus) m_endEvent.setEvent();
}

void PictureManager::notifyWriterAbort() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    m_writerAborted = true;
    m_endEvent.setEvent();
}

void PictureManager::notifySizeLimit() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    m_sizeLimit = true;
    m_endEvent.setEvent();
}

namespace {
// Negative means no override; 0 or more replaces the real outcome, even that of an aborted clip.
std::atomic<std::int32_t> g_resultStatusForTest{-1};
}  // namespace

void PictureManager::setResultStatusForTest(std::int32_t status) { g_resultStatusForTest.store(status); }

void PictureManager::setDurationStateForTest(std::int32_t status) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    m_status = status;
}

std::int32_t PictureManager::getResultStatus() {
    if (const std::int32_t forced = g_resultStatusForTest.load(); forced >= 0) return forced;
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    // The order ranks the causes: an abort hides a size limit, and a size limit hides a fixed cut.
    if (m_writerAborted) return 1;
    if (m_sizeLimit) return 2;
    if (m_status == 1) return 3;
    if (m_status == 4) return 4;
    return 0;
}

std::int32_t PictureManager::waitTruncateReason() {
    // Waits without m_lock, because the calls that set the event need that lock; holding it here
    // would block them for good.
    m_endEvent.lock(Util::kInfinite);
    return getResultStatus();
}

bool PictureManager::isStopping() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    return m_sizeLimit || m_writerAborted || m_endRequested;
}

bool PictureManager::isCutFixed() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    return m_status == 1 || m_status == 4;
}

bool PictureManager::isDurationCutPending() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    return m_status == 2 || m_status == 3;
}

bool PictureManager::isAudioCutPending() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    return m_status == 5;
}

bool PictureManager::getCutPositions(std::uint64_t& first, std::uint64_t& second) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    if (!m_sizeLimit && m_status != 1 && m_status != 4) return false;
    first = m_cutPositions[0];
    second = m_cutPositions[1];
    return true;
}

bool PictureManager::notifyDurAdd(std::int64_t& n) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    n = 0;
    switch (m_status) {
    case 2: m_status = 1; return true;
    case 5: m_status = 4; return true;
    case 3:
        if (!m_pictureTypes.empty() && m_pictureTypes.back() != kPictureB) {
            m_status = 1;
            return true;
        }
        NorlLogger::logWrite(3, 4, false, L"PictureManager", L"PictureManager::notifyDurAdd", __LINE__, L"no PorI frame");
        return false;
    default:
        NorlLogger::logWrite(3, 4, false, L"PictureManager", L"PictureManager::notifyDurAdd", __LINE__,
                             L"interanl error m_DurStatus=%u", static_cast<unsigned>(m_status));
        return false;
    }
}

bool PictureManager::notifyDurEOF(std::int64_t& n) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    n = 0;
    const auto fail = [](const wchar_t* text, unsigned value) {
        NorlLogger::logWrite(3, 4, false, L"PictureManager", L"PictureManager::notifyDurEOF", __LINE__, text, value);
        return false;
    };
    if (m_status != 2 && m_status != 3) return fail(L"interanl error m_DurStatus=%u", static_cast<unsigned>(m_status));
    // The book can run ahead of the count, as when a picture is filed past positions still to
    // come, so the smaller number keeps the search to counted frames that have an entry.
    const std::uint64_t frames = std::min<std::uint64_t>(m_frameCount.load(std::memory_order_relaxed),
                                                         m_pictureTypes.size());
    // A picture book shorter than the frames counted has no type for the missing ones: B.
    const auto anchor = [&](std::uint64_t frame) { return m_pictureTypes[frame] != kPictureB; };
    if (frames == 0) return fail(L"frame too few", 0);
    // Steps back over at most two B pictures. With ten frames ending P, B, B, kept goes from 10 to
    // 8, where frame 7 is the P; as 8 is even, two frames are dropped.
    std::uint64_t kept = frames;
    while (kept > 0 && frames - kept < 2 && !anchor(kept - 1)) --kept;
    if (kept == 0) return fail(L"frame too few", 0);
    if (!anchor(kept - 1)) return fail(L"not found PorI before terminal frame", 0);
    // The kept count is even: the frame before the last kept one must then end the clip.
    if (kept % 2 != 0) {
        if (--kept == 0) return fail(L"frame too few", 0);
        if (!anchor(kept - 1)) return fail(L"not found PorI before terminal frame", 0);
    }
    // Counted from all frames received, so frames the book has no entry for are dropped too: 12
    // received, 10 in the book and 8 kept gives 4.
    n = static_cast<std::int64_t>(m_frameCount.load(std::memory_order_relaxed) - kept);
    m_status = 1;
    return true;
}

std::vector<std::uint8_t> PictureManager::pictureTypes() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    // Returns a copy, so the caller can go through it without the lock while recording continues;
    // for a long clip that copy is large.
    return m_pictureTypes;
}

std::vector<PictureManager::VideoElement> PictureManager::videoElements() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    return m_videoElements;
}

std::map<std::int32_t, PictureManager::AnnulusRecord> PictureManager::annulusPositions() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    return m_annulusPositions;
}

std::uint64_t PictureManager::byteTotal(std::size_t stream) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    return stream < m_byteTotals.size() ? m_byteTotals[stream] : 0;
}

std::uint64_t PictureManager::elementCount(std::size_t stream) {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    if (stream == kVideo) return m_videoElements.size();
    if (stream == kRTMeta) return m_rtMetaCount;
    // The video and metadata streams have returned by now, so the subtraction cannot go below
    // zero.
    return stream < kAudio0 + kChannels ? m_audioElements[stream - kAudio0].size() : 0;
}

std::int32_t PictureManager::channelCount() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    return m_channelCount;
}

bool PictureManager::isDoubleRate() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    return m_doubleRate;
}

std::int32_t PictureManager::annulusCount() {
    std::lock_guard<Util::CriticalSection> guard(m_lock);
    return m_annulusCount;
}
