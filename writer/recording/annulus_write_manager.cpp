/*
 * Collects the annulus bodies, headers and footers of the registered file writers and passes them
 * as requests to one writer thread. A writer's notice leads to an annulus request only when every
 * registered writer has filled the body buffer at m_collectIndex; then the index moves on for all
 * of them together. Headers and footers gather in lists that are posted once the expected number
 * is in. m_lock serialises registration and notices, while m_statusLock guards the status alone.
 * Notices have no effect before start, and stop posts the exit request and joins the thread.
 */
#include "writer/recording/annulus_write_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include "writer/base/NorlLogger.h"
#include "writer/base/UtilFiles.h"
#include "writer/metafiles/pict_manager.h"

namespace AnnulusFileIO {

namespace {

const std::string& annulusIoVersion() {
    static const std::string version = Util::getAnnulusFileIOVersion();
    return version;
}

// At most capacity - 1 bytes are copied, so a zero ends the text: 100 characters into a 64-byte
// field keep the first 63. Clearing the whole tail also removes what a longer earlier text left
// there. capacity must be at least 1, or the subtraction wraps.
void copyTruncated(char* out, std::size_t capacity, const std::string& text) {
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    std::memset(out + n, 0, capacity - n);
}

}  // namespace

AnnulusWriteManagerImpl::AnnulusWriteManagerImpl() {
    // Slots only point at the file writers' buffers: a sink writes each annulus out while it is
    // collected, and the writer thread reads none of its bytes, so a copy would be a second one.
    for (auto& record : m_records) record = std::make_unique<AnnulusData>(false);
    m_thread.setWriteManager(this);
}

AnnulusWriteManagerImpl::~AnnulusWriteManagerImpl() { stop(); }

// The parameter is not read. m_started stays true after stop, so a manager runs once and a later
// start answers kAlreadyStarted.
std::uint32_t AnnulusWriteManagerImpl::start(const void*) {
    if (m_started) {
        setError(kAlreadyStarted, "AnnulusWriteManagerImpl.cpp", 138);
        return kAlreadyStarted;
    }
    // Without a sink nothing reads an annulus once it is built, so the body buffers of a file all
    // build in the same memory: fresh pages are costly to touch.
    if (!m_sink) {
        for (AnnulusFileWriterImpl* writer : m_writers)
            if (writer) writer->shareBodyMemory();
    }
    m_thread.createUSBManager(0);
    // takeFreeRecord counts on this limit: two queued requests and two held by the thread make
    // four records. A longer queue could use up all four and leave the engine polling for one.
    m_thread.setQueueMax(2);
    // Without its thread the queue would fill and the engine wait on it for ever.
    if (!m_thread.start()) {
        setError(kNotStarted, "AnnulusWriteManagerImpl.cpp", 138);
        return kNotStarted;
    }
    m_threadRunning = true;
    m_started = true;
    return 0;
}

// Takes ownership of the facade, while m_writers keeps a bare pointer to its impl. The two indices
// differ: the facade index is 0 for metadata, 1 to 8 for audio and 9 for video, but the slot is
// the place within an annulus, so audio channel 1 is facade 1 and slot 2.
void AnnulusWriteManagerImpl::registerWriter(AnnulusFileWriter* facade, int facadeIndex, int slot) {
    m_lock.lock();
    m_facades[facadeIndex].reset(facade);
    m_writers[slot] = facade->impl();
    facade->impl()->attach(this, slot);
    // A writer that registers after start was missed by the loop there, so the same choice is made
    // for it here.
    if (m_started && !m_sink) facade->impl()->shareBodyMemory();
    // The header list is complete at this count and the footer list at one less, so all writers
    // should be registered before the first header or footer notice.
    ++m_registered;
    m_lock.unlock();
}

RTMetaFileWriter* AnnulusWriteManagerImpl::getRTMetaFileWriter() {
    if (!m_facades[0]) registerWriter(new RTMetaFileWriter(), 0, kRTMetaSlot);
    return static_cast<RTMetaFileWriter*>(m_facades[0].get());
}

AudioFileWriter* AnnulusWriteManagerImpl::getAudioFileWriter(std::int32_t channel) {
    if (channel < 1 || channel > kAudioChannels) return nullptr;
    if (!m_facades[channel]) {
        auto* facade = new AudioFileWriter();
        facade->audioImpl()->setChannel(channel);
        registerWriter(facade, channel, channel + 1);
    }
    // This is the highest channel asked for, not the number of channels: asking for channel 8
    // alone gives 8.
    m_maxAudioChannel = std::max(m_maxAudioChannel, channel);
    return static_cast<AudioFileWriter*>(m_facades[channel].get());
}

VideoFileWriter* AnnulusWriteManagerImpl::getVideoFileWriter() {
    if (!m_facades[9]) registerWriter(new VideoFileWriter(), 9, kVideoSlot);
    return static_cast<VideoFileWriter*>(m_facades[9].get());
}

std::uint32_t AnnulusWriteManagerImpl::getStatus(WriteManagerStatus& destination) {
    m_statusLock.lock();
    destination = m_status;
    m_statusLock.unlock();
    return 0;
}

void AnnulusWriteManagerImpl::stop() {
    // Tests the thread rather than m_started, so a second stop, or one without a successful start,
    // does nothing.
    if (!m_threadRunning) return;
    m_lock.lock();
    m_thread.postExitReq();
    m_lock.unlock();
    m_thread.join();
    m_threadRunning = false;
}

// One writer that lags holds the annulus back; empty slots do not. Without any writer the answer
// is false, so no empty annulus is posted.
bool AnnulusWriteManagerImpl::allFull() {
    bool any = false;
    for (AnnulusFileWriterImpl* writer : m_writers) {
        if (!writer) continue;
        if (!writer->isBodyFull(m_collectIndex)) return false;
        any = true;
    }
    return any;
}

AnnulusData* AnnulusWriteManagerImpl::takeFreeRecord() {
    // With at most two requests queued and two held by the thread, one of four is always free;
    // the thread may only be about to give it back.
    for (;;) {
        for (auto& record : m_records)
            if (record->tryAcquire()) return record.get();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::uint32_t AnnulusWriteManagerImpl::notifyAnnulusComplete(AnnulusFileWriterImpl*) {
    if (!m_started) return kNotStarted;
    m_lock.lock();
    if (allFull()) {
        // The engine waits here when the writer thread falls behind. m_lock is held meanwhile, so
        // the notices of the other writers wait too.
        m_thread.waitPostEnable();
        AnnulusData* record = takeFreeRecord();
        if (m_sink) m_sink->beginAnnulus();
        for (int slot = 0; slot < kAnnulusSlots; ++slot) {
            AnnulusData::Slot& target = record->slot(slot);
            if (m_writers[slot]) {
                // The slot only points at the writer's buffer, which counts as empty again after
                // this call and will be refilled in its turn. A sink therefore has to take the
                // bytes before body returns.
                m_writers[slot]->copyOut(target, m_collectIndex);
                target.present = 1;
                if (m_sink && target.length)
                    m_sink->body(slot, target.memory.getData(), target.length,
                                 target.headerPresent ? target.headerSize : 0);
            } else {
                // Records are used again, so a mark from an earlier annulus has to be cleared.
                target.present = 0;
            }
        }
        m_thread.postAnnulusWriteReq(record);
        m_collectIndex = (m_collectIndex + 1) % AnnulusFileWriterImpl::kBodyBuffers;
    }
    m_lock.unlock();
    return 0;
}

namespace {

// Enters the slot's record into the list once; true when this entry completes the list.
template <class Record>
bool collect(std::array<Record, kAnnulusSlots>& pool, std::vector<Record*>& list, const HeaderFooterData& data,
             std::int32_t slot, std::int32_t expected) {
    // The pool entry is refreshed even for a slot already listed, so a repeated notice updates
    // buffer and size but never completes the list again. The list points into the manager's fixed
    // array, so growing the vector leaves those records in place.
    Record& record = pool[slot];
    record.type = data.type;
    record.buffer = data.buffer;
    record.size = data.size;
    if (std::find(list.begin(), list.end(), &record) != list.end()) return false;
    list.push_back(&record);
    return static_cast<std::int32_t>(list.size()) >= expected;
}

void logLastAnnulusSize(const wchar_t* format, AnnulusFileWriterImpl* writer) {
    if (writer)
        NorlLogger::logWrite(1, NorlLogger::LOG_INFO, false, L"AnnulusWriteManagerImpl.cpp",
                             L"AnnulusFileIO::AnnulusWriteManagerImpl::notifyHeaderComplete", __LINE__, format,
                             writer->lastAnnulusSize());
}

}  // namespace

std::uint32_t AnnulusWriteManagerImpl::notifyHeaderComplete(const HeaderData& header, std::int32_t slot) {
    if (!m_started || slot < 0 || slot >= kAnnulusSlots) return 0;
    m_lock.lock();
    if (m_sink) m_sink->header(slot, header.buffer, header.size);
    if (collect(m_headers, m_headerList, header, slot, m_registered)) {
        logLastAnnulusSize(L"Audio:Last body annulus size is 0x%X", m_writers[kFirstAudioSlot]);
        logLastAnnulusSize(L"RTMeta:Last body annulus size is 0x%X", m_writers[kRTMetaSlot]);
        m_thread.postHeaderWriteReq(m_headerList);
    }
    m_lock.unlock();
    return 0;
}

// With video, two audio channels and metadata registered the count is 4, so the third distinct
// footer posts the list. A notice before start or with a slot out of range is dropped and still
// answered with 0.
std::uint32_t AnnulusWriteManagerImpl::notifyFooterComplete(const FooterData& footer, std::int32_t slot) {
    if (!m_started || slot < 0 || slot >= kAnnulusSlots) return 0;
    m_lock.lock();
    if (m_sink) m_sink->footer(slot, footer.buffer, footer.size);
    // The real-time metadata file has no footer.
    if (collect(m_footers, m_footerList, footer, slot, m_registered - 1)) m_thread.postFooterWriteReq(m_footerList);
    m_lock.unlock();
    return 0;
}

// Takes only m_statusLock: the writer thread may report an error while the engine waits for it
// inside a notice with m_lock held, and taking m_lock here would block both. Each error overwrites
// the one before.
void AnnulusWriteManagerImpl::setError(std::uint32_t code, const char* sourceFile, std::int32_t line) {
    PictureManager::instance().notifyWriterAbort();
    const std::string source = sourceFile ? sourceFile : "";
    // Only a backslash separates folders here, so a path written with forward slashes is kept
    // whole, up to the field's size.
    const auto cut = source.find_last_of('\\');
    m_statusLock.lock();
    m_status.code = code;
    copyTruncated(m_status.moduleVersion, sizeof m_status.moduleVersion, annulusIoVersion());
    copyTruncated(m_status.sourceFile, sizeof m_status.sourceFile,
                  cut == std::string::npos ? source : source.substr(cut + 1));
    m_status.line = line;
    m_statusLock.unlock();
}

int AnnulusWriteManagerImpl::recordsInUse() {
    int n = 0;
    for (auto& record : m_records) n += record->inUse() ? 1 : 0;
    return n;
}

std::uint64_t AnnulusWriteManagerImpl::ownedRecordBytes() {
    std::uint64_t n = 0;
    for (auto& record : m_records)
        for (int slot = 0; slot < kAnnulusSlots; ++slot) {
            const BinaryBuffer& memory = record->slot(slot).memory;
            if (!memory.isBorrowed()) n += memory.getSize();
        }
    return n;
}

}  // namespace AnnulusFileIO
