#include "writer/api/clip_writer_impl.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <istream>
#include <set>
#include <streambuf>
#include "writer/base/NorlLogger.h"
#include "writer/base/error_points.h"
#include "writer/hdrftr/mehf_codes.h"
#include "writer/base/annulus_buffers.h"
#include "writer/recording/rec_engine_seam.h"
#include "writer/metalib/rec_metalib_log.h"
#include "writer/recording/rec_splitter.h"
#include "writer/recording/rec_truncation.h"
#include "truv/MetadataFactory.h"
#include "truv/TRUVReader.h"
#include "truv/lending_streambuf.h"

#define CW_LOG(level, fn, ...) NorlLogger::logWrite(1, level, false, L"ClipWriterImpl", fn, __LINE__, __VA_ARGS__)

namespace NorlWriter {

namespace {

const wchar_t* const kFile = L"ClipWriterImpl";

// An exception keeps bare pointers to its source position: texts from the engine are kept here
// for the life of the process (one entry per distinct name).
const wchar_t* internText(const std::wstring& text) {
    static std::mutex m;
    static std::set<std::wstring> texts;
    std::lock_guard<std::mutex> lock(m);
    return texts.insert(text).first->c_str();
}

std::string hexCode(const char* prefix, std::uint32_t code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", code);
    return std::string(prefix) + buf;
}

std::int32_t mapRepair(std::int32_t status) { return status >= 0 && status <= 2 ? status : 3; }

const std::uint8_t kWrapKeyHead[8] = {0x06, 0x0E, 0x2B, 0x3E, 0x01, 0x01, 0x01, 0x1F};

// Byte 8 of a key of the wrapped layer, or 0 when the key is not one of them.
std::uint8_t wrapKeyKind(const std::uint8_t* k) {
    if (std::memcmp(k, kWrapKeyHead, 8) != 0) return 0;
    if (k[9] != 1 || k[10] != 1 || k[11] != 1 || k[12] != 1 || k[13] || k[14] || k[15]) return 0;
    return k[8];
}

// The disc layout writes every KLV length as 0x83 and three bytes; a source is framed the same way.
constexpr std::uint8_t kBerLongForm3 = 0x83;

std::uint32_t be32(const std::uint8_t* v) {
    return (std::uint32_t{v[0]} << 24) | (std::uint32_t{v[1]} << 16) | (std::uint32_t{v[2]} << 8) | v[3];
}

bool kagOk(std::uint32_t kag) { return kag != 0 && kag % 512 == 0; }

// The reader's input: the worker's side of the ring. It answers where it stands, as the reader
// asks, and refuses any other seek, which sends the reader to read forward instead.
class RingStreamBuf : public truv::LendingStreambuf {
public:
    explicit RingStreamBuf(std::shared_ptr<DataBuffer> buffer) : m_buffer(std::move(buffer)) {}

protected:
    // The get area is the ring itself: the bytes are read where the caller's thread put them.
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (viewRing(kViewBytes, 1) == 0) return traits_type::eof();
        return traits_type::to_int_type(*gptr());
    }
    // A picture that only begins in the view waits in the ring until it is whole, instead of being
    // copied piece by piece as it arrives.
    bool gather(std::size_t n) override {
        if (n > DataBuffer::kSize) return false;
        const auto unread = static_cast<std::uint32_t>(egptr() - gptr());
        m_buffer->release(static_cast<std::uint32_t>(gptr() - eback()));
        m_position -= unread;
        const auto wanted = static_cast<std::uint32_t>(n);
        return viewRing(std::max(kViewBytes, wanted), wanted) >= wanted;
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        if (off != 0 || dir != std::ios_base::cur) return pos_type(off_type(-1));
        return pos_type(m_position - (egptr() - gptr()));
    }

private:
    // The get area becomes the ring's next view (at least atLeast bytes unless the ring's end or
    // the data's comes first); its size, 0 at the end of the data.
    std::uint32_t viewRing(std::uint32_t length, std::uint32_t atLeast) {
        const std::uint8_t* at = nullptr;
        const std::int32_t got = m_buffer->view(at, length, atLeast);
        if (got <= 0) {
            setg(nullptr, nullptr, nullptr);
            return 0;
        }
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(at));
        setg(begin, begin, begin + got);
        m_position += got;
        return static_cast<std::uint32_t>(got);
    }
    // Small enough that the space it holds back from the caller's thread does not matter, large
    // enough that few long values (pictures) cross from one view into the next and must be copied.
    static constexpr std::uint32_t kViewBytes = 4u << 20;
    std::shared_ptr<DataBuffer> m_buffer;
    std::int64_t m_position = 0;
};

class RingStream : public std::istream {
public:
    explicit RingStream(std::shared_ptr<DataBuffer> buffer) : std::istream(nullptr), m_buf(std::move(buffer)) {
        rdbuf(&m_buf);
    }

private:
    RingStreamBuf m_buf;
};

}  // namespace

// ---- WriterBuffer


void WriterBuffer::write(const void* data, std::uint32_t length, std::uint32_t* written) {
    flush(true);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (std::uint8_t* area = m_target.holdingArea(length)) {
        AnnulusFileIO::copyIntoPages(area, bytes, length);
        m_heldAt = area;
    } else {
        m_held.assign(bytes, length);
        m_heldAt = m_held.data();
    }
    m_heldLength = length;
    m_total += length;
    if (written) *written = length;
}

void WriterBuffer::drop() {
    m_held.clear();
    m_heldAt = nullptr;
    m_heldLength = 0;
}

void WriterBuffer::flush(bool raise) {
    if (m_heldLength == 0) return;
    std::uint32_t n = 0;
    try {
        m_target.WriteImpl(m_heldAt, m_heldLength, &n, raise);
    } catch (...) {
        drop();
        throw;
    }
    drop();
}

bool WriterBuffer::setFileSize(std::int64_t size) {
    const std::int64_t start = m_total - m_heldLength;
    if (size > m_total || size < start) return false;
    if (m_heldLength > 0 && size > start) {
        std::uint32_t n = 0;
        const std::uint32_t keep = static_cast<std::uint32_t>(size - start);
        try {
            m_target.WriteImpl(m_heldAt, keep, &n, false);
        } catch (...) {
            drop();
            throw;
        }
    }
    drop();
    m_total = size;
    return true;
}

// ---- DataBuffer

// Bytes of the ring that one kept element holds; they move to a copy of their own when the ring
// needs the room.
struct KeptBytes {
    std::uint64_t start = 0, end = 0;  // as counted by DataBuffer::m_released
    const std::uint8_t* at = nullptr;
    std::unique_ptr<std::uint8_t[]> copy;
    bool inRing = true;
};

class KeptBuffer : public truv::TRUVSourceBuffer {
public:
    KeptBuffer(std::shared_ptr<DataBuffer> ring, std::shared_ptr<KeptBytes> bytes)
        : m_ring(std::move(ring)), m_bytes(std::move(bytes)) {}
    ~KeptBuffer() override { m_ring->unkeep(m_bytes); }
    KeptBuffer(const KeptBuffer&) = delete;
    KeptBuffer& operator=(const KeptBuffer&) = delete;
    const std::uint8_t* data() const override { return m_bytes->at; }
    std::uint32_t size() const override { return static_cast<std::uint32_t>(m_bytes->end - m_bytes->start); }

private:
    std::shared_ptr<DataBuffer> m_ring;
    std::shared_ptr<KeptBytes> m_bytes;
};

namespace {
// Kept elements hold at most this much of the ring, counted from the first byte they hold; a
// reader's view that waits for a long value stays within the rest.
constexpr std::uint32_t kKeptSpan = DataBuffer::kSize / 2;
}  // namespace

// Page memory: a short clip commits only the pages it reaches, a long one few large pages.
DataBuffer::DataBuffer() : m_ring(static_cast<std::uint8_t*>(AnnulusFileIO::allocatePages(kSize, true))) {
    if (!m_ring) throw std::bad_alloc();
    m_spaceWait = [](Util::Event& space, std::uint32_t ms) { return space.lock(ms); };
}

DataBuffer::~DataBuffer() = default;

void DataBuffer::RingRelease::operator()(std::uint8_t* ring) const { AnnulusFileIO::releasePages(ring, kSize); }

void DataBuffer::put(const std::uint8_t* data, std::uint32_t n) {
    const std::uint32_t first = std::min(n, kSize - m_write);
    std::memcpy(m_ring.get() + m_write, data, first);
    if (n > first) std::memcpy(m_ring.get(), data + first, n - first);
    m_write = (m_write + n) % kSize;
    m_count += n;
}

void DataBuffer::take(std::uint8_t* destination, std::uint32_t n) {
    const std::uint32_t first = std::min(n, kSize - m_read);
    std::memcpy(destination, m_ring.get() + m_read, first);
    if (n > first) std::memcpy(destination + first, m_ring.get(), n - first);
    m_read = (m_read + n) % kSize;
    m_count -= n;
}

std::uint32_t DataBuffer::count() {
    m_lock.lock();
    const std::uint32_t n = m_count;
    m_lock.unlock();
    return n;
}

std::uint32_t DataBuffer::heldByKept() {
    m_lock.lock();
    const std::uint32_t n = m_held;
    m_lock.unlock();
    return n;
}

std::uint8_t* DataBuffer::stage(std::uint32_t length) {
    m_lock.lock();
    m_staged = 0;
    std::uint8_t* at = nullptr;
    if (!m_endOfData && !m_abort && length > 0) {
        restartIfEmpty();
        const std::uint32_t room = std::min(kSize - m_count - m_held, kSize - m_write);
        if (room >= length) {
            m_staged = length;
            at = m_ring.get() + m_write;
        }
    }
    m_lock.unlock();
    return at;
}

bool DataBuffer::write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written,
                       std::uint32_t timeoutMs) {
    std::uint32_t done = 0;
    for (;;) {
        m_lock.lock();
        if (m_endOfData || m_abort) {
            m_lock.unlock();
            if (written) *written = done;
            return true;
        }
        // Staged bytes are where they belong already: only the reader is told.
        if (m_staged > 0 && done == 0 && length <= m_staged && data == m_ring.get() + m_write) {
            m_staged = 0;
            m_write = (m_write + length) % kSize;
            m_count += length;
            if (m_count >= m_dataWanted) m_dataAvailable.setEvent();
            m_lock.unlock();
            if (written) *written = length;
            return true;
        }
        m_staged = 0;
        restartIfEmpty();
        const std::uint32_t n = std::min(length - done, kSize - m_count - m_held);
        if (n > 0) {
            put(data + done, n);
            done += n;
            // A reader that waits for a whole picture is woken once it is there, not by every piece.
            if (m_count >= m_dataWanted) m_dataAvailable.setEvent();
        }
        if (done == length) {
            m_lock.unlock();
            if (written) *written = done;
            return true;
        }
        m_wake = std::min(length - done, kWakeThreshold);
        m_spaceAvailable.resetEvent();
        // A reader waiting for more than there is may have to give up the room kept elements hold.
        if (m_held > 0) m_dataAvailable.setEvent();
        m_lock.unlock();
        if (!m_spaceWait(m_spaceAvailable, timeoutMs)) {
            if (written) *written = done;
            return false;
        }
    }
}

std::uint32_t DataBuffer::waitForData(std::uint32_t length, std::uint32_t atLeast) {
    for (;;) {
        // Bytes behind the ring's end never join those before it, so they are not waited for.
        const std::uint32_t wanted = std::max(1u, std::min({atLeast, length, kSize - m_read}));
        const std::uint32_t n = std::min(length, m_count);
        if (n >= wanted || m_endOfData) return n;
        // Both sides would wait for each other.
        if (m_held > 0 && m_wake > 0) {
            evictKept();
            continue;
        }
        m_dataAvailable.resetEvent();
        m_dataWanted = wanted;
        m_lock.unlock();
        const bool signalled = m_dataAvailable.lock(Util::kInfinite);
        m_lock.lock();
        m_dataWanted = 1;
        if (!signalled) return 0;
    }
}

// A ring with nothing unread, viewed or kept goes on at its beginning, so that a reader that keeps
// up uses only the ring's first pages, which are costly to touch the first time.
void DataBuffer::restartIfEmpty() {
    if (m_count == 0 && m_held == 0) m_write = m_read = 0;
}

void DataBuffer::freed(std::uint32_t n) {
    if (m_wake > 0) {
        m_wake -= std::min(m_wake, n);
        if (m_wake == 0) m_spaceAvailable.setEvent();
    }
}

void DataBuffer::consumed(std::uint32_t n) {
    m_released += n;
    m_held += n;
    advanceTail();
}

void DataBuffer::advanceTail() {
    while (!m_kept.empty() && !m_kept.front()->inRing) m_kept.pop_front();
    const std::uint64_t tail = m_released - m_held;
    const std::uint64_t newTail = m_kept.empty() ? m_released : std::min(m_released, m_kept.front()->start);
    if (newTail <= tail) return;
    const auto n = static_cast<std::uint32_t>(newTail - tail);
    m_held -= n;
    freed(n);
}

void DataBuffer::evictKept() {
    for (const std::shared_ptr<KeptBytes>& k : m_kept) {
        if (!k->inRing) continue;
        const auto n = static_cast<std::size_t>(k->end - k->start);
        k->copy.reset(new std::uint8_t[n]);
        std::memcpy(k->copy.get(), k->at, n);
        k->at = k->copy.get();
        k->inRing = false;
    }
    advanceTail();
    // Room is what the writer waits for now, whatever its threshold.
    if (m_wake > 0) {
        m_wake = 0;
        m_spaceAvailable.setEvent();
    }
}

TRUVSource2::Buffer DataBuffer::keep(const std::uint8_t* bytes, std::uint32_t length) {
    m_lock.lock();
    const auto view = reinterpret_cast<std::uintptr_t>(m_ring.get() + m_read);
    const auto at = reinterpret_cast<std::uintptr_t>(bytes);
    std::shared_ptr<KeptBytes> k;
    if (length > 0 && length <= m_viewed && at >= view && at - view <= m_viewed - length) {
        const std::uint64_t start = m_released + (at - view);
        const std::uint64_t tail = m_released - m_held;
        const bool inOrder = m_kept.empty() || m_kept.back()->end <= start;
        if (inOrder && start + length - tail <= kKeptSpan) {
            k = std::make_shared<KeptBytes>();
            k->start = start;
            k->end = start + length;
            k->at = bytes;
            m_kept.push_back(k);
        }
    }
    m_lock.unlock();
    if (!k) return nullptr;
    return std::make_shared<KeptBuffer>(shared_from_this(), std::move(k));
}

void DataBuffer::unkeep(const std::shared_ptr<KeptBytes>& kept) {
    m_lock.lock();
    kept->inRing = false;
    advanceTail();
    m_lock.unlock();
}

std::int32_t DataBuffer::read(std::uint8_t* destination, std::uint32_t length) {
    release();
    m_lock.lock();
    const std::uint32_t n = waitForData(length);
    if (n > 0) {
        take(destination, n);
        consumed(n);
    }
    m_lock.unlock();
    return n > 0 ? static_cast<std::int32_t>(n) : -1;
}

std::int32_t DataBuffer::view(const std::uint8_t*& at, std::uint32_t length, std::uint32_t atLeast) {
    release();
    m_lock.lock();
    const std::uint32_t n = std::min(waitForData(length, atLeast), kSize - m_read);
    at = m_ring.get() + m_read;
    m_viewed = n;
    m_lock.unlock();
    return n > 0 ? static_cast<std::int32_t>(n) : -1;
}

void DataBuffer::release() { release(m_viewed); }

void DataBuffer::release(std::uint32_t n) {
    m_lock.lock();
    n = std::min(n, m_viewed);
    if (n > 0) {
        m_read = (m_read + n) % kSize;
        m_count -= n;
        consumed(n);
    }
    m_viewed = 0;
    m_lock.unlock();
}

void DataBuffer::setEndOfData() {
    m_lock.lock();
    m_endOfData = true;
    // Also a reader that waits for more than is left.
    m_dataAvailable.setEvent();
    m_lock.unlock();
}

void DataBuffer::abort() {
    m_lock.lock();
    m_abort = true;
    m_spaceAvailable.setEvent();
    m_lock.unlock();
}

// ---- ClipWriterImpl

ClipWriterImpl::ClipWriterImpl() = default;

ClipWriterImpl::~ClipWriterImpl() {
    if (m_buffer) m_buffer->setEndOfData();
    if (m_splitter && m_initResult == 0) m_splitter->kill();
    if (m_threadStarted) waitForEndThread(Util::kInfinite);
    CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::~ClipWriterImpl", L"ClipWriterImpl::~ClipWriterImpl()\n");
}

void ClipWriterImpl::create(const std::wstring& root, const std::wstring& name, const _Clip_Param& param) {
    routeMetaLibLog();
    // A clip dropped after a failure, without its Close, may have left what its worker recorded
    // since; that names nothing of this clip.
    takeErrorPoint(true);
    m_root = root;
    m_name = name;
    std::memcpy(&m_param, &param, sizeof m_param);
    if (m_param.umidMode == 2) m_param.tcMode = 1;
    m_analysisKind = m_param.umidMode == 2 ? 2 : 1;
    m_buffer = std::make_shared<DataBuffer>();
    const bool refused = engineSeam().refuseThread;
    m_threadStarted = !refused && beginThread(nullptr, 0, nullptr, 0);
    if (!m_threadStarted) {
        // Without a worker nothing would ever set the init event.
        throw NorlWriterException("ClipWriterImpl::create() internal error : beginThread()", kWaitFailed, kFile,
                                  L"ClipWriterImpl::create", __LINE__);
    }
    if (!m_waitInit.lock(Util::kInfinite)) {
        waitForEndThread(Util::kInfinite);
        throw NorlWriterException("ClipWriterImpl::create() internal error : m_waitInit.lock()", kWaitFailed, kFile,
                                  L"ClipWriterImpl::create", __LINE__);
    }
    if (m_initResult != 0) {
        waitForEndThread(Util::kInfinite);
        throw NorlWriterException(hexCode("DataSplitter::init() error result=", m_initResult), m_initResult, kFile,
                                  L"ClipWriterImpl::create", __LINE__, 0);
    }
    if (m_initError) {
        waitForEndThread(Util::kInfinite);
        throw NorlWriterException(m_initErrorText, m_initErrorCode, kFile, L"ClipWriterImpl::create", __LINE__);
    }
}

std::uint32_t ClipWriterImpl::threadFunction(void*) {
    std::shared_ptr<ClipObject> clip;
    std::shared_ptr<truv::TRUVReader> reader;
    try {
        CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::threadFunction", L"new OClip(%ls)\n",
               (L"\"" + m_root + L"\",\"" + m_name + L"\"," + std::to_wstring(m_param.namingMode) + L",0,2").c_str());
        clip = createClipObject(m_root, m_name, m_param.namingMode);
        CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::threadFunction", L"OClip.good()=0x%08X\n",
               clip ? clip->good() : 0u);
        m_splitter = std::make_shared<DataSplitter>(clip, m_param);
        auto stream = std::make_shared<RingStream>(m_buffer);
        reader = truv::createTRUVReader(stream, truv::TRUVValidationMode::Standard);
        // The header metadata reaches the splitter once a model of it was built.
        reader->setMetadataFactory(truv::createTRUVDefaultMetadataFactory());
        reader->setMetadataHandler(m_splitter);
        reader->setGCStructureHandler(m_splitter);
        reader->setSDTICPSystemHandler(m_splitter);
        reader->setGCEssenceHandler(m_splitter);
        reader->setStructureHandler(m_splitter);
        reader->setErrorHandler(m_splitter);
        m_initResult = m_splitter->init();
        // The pictures and sound the reader takes where they lie in the ring stay there.
        if (m_initResult == 0 && m_splitter->source()) m_splitter->source()->setLender(m_buffer);
    } catch (std::uint32_t code) {
        CW_LOG(NorlLogger::LOG_INFO, L"ClipWriterImpl::threadFunction", L"WRITER_RESULT exception:0x%08X\n", code);
        m_initResult = code;
    } catch (const std::exception& e) {
        CW_LOG(NorlLogger::LOG_INFO, L"ClipWriterImpl::threadFunction", L"std::exception: what()=%hs\n", e.what());
        m_initErrorText = e.what();
        m_initErrorCode = kStandardException;
        m_initError = true;
    } catch (...) {
        CW_LOG(NorlLogger::LOG_INFO, L"ClipWriterImpl::threadFunction", L"unknown exception\n");
        m_initErrorText = "unknown exception";
        m_initErrorCode = kUnknownException;
        m_initError = true;
    }
    const bool initFailed = m_initResult != 0 || m_initError;
    if (!m_waitInit.setEvent() || initFailed) {
        m_buffer->abort();
        return 0;
    }
    try {
        m_lock.lock();
        CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::threadFunction", L"OClip_->getTargetId()");
        m_clipId = clip ? clip->getTargetId() : std::wstring();
        CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::threadFunction", L"ClipId = \"%ls\"\n", m_clipId.c_str());
        m_lock.unlock();
    } catch (...) {
        m_lock.unlock();
    }
    bool failed = false;
    try {
        try {
            reader->read();
        } catch (...) {
            if (!m_splitter->footerSeen()) {
                recordErrorPoint(errorpoint::readerFailedBeforeFooter);
                throw;
            }
        }
        m_closeResult = m_splitter->close();
    } catch (std::uint32_t code) {
        CW_LOG(NorlLogger::LOG_INFO, L"ClipWriterImpl::threadFunction", L"WRITER_RESULT exception:0x%08X\n", code);
        m_closeResult = code;
        failed = true;
    } catch (const TRUVDriver2Exception& e) {
        CW_LOG(NorlLogger::LOG_INFO, L"ClipWriterImpl::threadFunction",
               L"TRUVDriver2Exception exception: repairStatus=0x%08X m_result=0x%08X\n",
               static_cast<std::uint32_t>(e.repairStatus()), e.result());
        m_engineException = std::make_shared<TRUVDriver2Exception>(e);
        m_engineError = true;
        failed = true;
    } catch (const std::exception& e) {
        CW_LOG(NorlLogger::LOG_INFO, L"ClipWriterImpl::threadFunction", L"std::exception: what()=%hs\n", e.what());
        m_closeErrorText = e.what();
        m_closeStdError = true;
        failed = true;
    } catch (...) {
        // Any other throw would end the host through std::terminate: it becomes a recorded error.
        CW_LOG(NorlLogger::LOG_INFO, L"ClipWriterImpl::threadFunction", L"unknown exception\n");
        m_closeUnknown = true;
        failed = true;
    }
    if (!m_waitClose.setEvent() || failed || m_closeResult != 0) m_buffer->abort();
    reader.reset();
    clip.reset();
    return 0;
}

void ClipWriterImpl::raiseRecorded(const wchar_t* function) {
    if (m_closeResult != 0)
        throw NorlWriterException(hexCode("DataSplitter::close() error result=", m_closeResult), m_closeResult, kFile,
                                  function, __LINE__, 0);
    if (m_engineError && m_engineException) {
        const TRUVDriver2Exception& e = *m_engineException;
        const bool positioned = !e.file().empty();
        throw NorlWriterException(e.what(), e.result(), positioned ? internText(e.file()) : kFile,
                                  positioned ? internText(e.function()) : function, positioned ? e.line() : __LINE__,
                                  mapRepair(e.repairStatus()));
    }
    if (m_closeStdError)
        throw NorlWriterException(m_closeErrorText, kStandardException, kFile, function, __LINE__);
    if (m_closeUnknown) throw NorlWriterException("unknown exception", kUnknownException, kFile, function, __LINE__);
}

// A plain stream passes each chunk whole into the ring: it can wait there, unseen by the reader.
std::uint8_t* ClipWriterImpl::holdingArea(std::uint32_t length) {
    return m_mode == 1 && m_buffer ? m_buffer->stage(length) : nullptr;
}

void ClipWriterImpl::WriteImpl(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written, bool raise) {
    if (written) *written = length;
    wrappedLayer(data, length);
    if (raise && m_waitClose.lock(0)) raiseRecorded(L"ClipWriterImpl::WriteImpl");
}

void ClipWriterImpl::wrappedLayer(const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t p = 0;
    if (m_mode == 0) {
        const std::uint32_t n = std::min(m_wrapNeed - static_cast<std::uint32_t>(m_collected.size()), length);
        m_collected.insert(m_collected.end(), data, data + n);
        p = n;
        if (m_collected.size() < m_wrapNeed) return;
        const bool wrapped = wrapKeyKind(m_collected.data()) == 0x10 && m_collected[16] == 0x00;
        if (m_splitter) m_splitter->setWrapped(wrapped);
        if (wrapped) {
            m_mode = 2;
            m_wrapNeed = 16;
            m_collected.clear();
        } else {
            m_mode = 1;
            const std::vector<std::uint8_t> first = std::move(m_collected);
            m_collected.clear();
            WriteImplInner(first.data(), static_cast<std::uint32_t>(first.size()));
        }
    }
    if (m_mode == 1) {
        if (p < length) WriteImplInner(data + p, length - p);
        return;
    }
    while (p < length) {
        if (m_mode == 5) {
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_valueLeft, length - p));
            if (m_kind == 1) WriteImplInner(data + p, n);
            else if (m_splitter) m_splitter->appendSideData(data + p, n);
            p += n;
            m_valueLeft -= n;
            if (m_valueLeft == 0) {
                m_mode = 2;
                m_wrapNeed = 16;
            }
            continue;
        }
        const std::uint32_t n = std::min(m_wrapNeed - static_cast<std::uint32_t>(m_collected.size()), length - p);
        m_collected.insert(m_collected.end(), data + p, data + p + n);
        p += n;
        if (m_collected.size() < m_wrapNeed) return;
        std::uint64_t valueLength = 0;
        bool valueStarts = false;
        if (m_mode == 2) {
            const std::uint8_t kind = wrapKeyKind(m_collected.data());
            if (kind != 0x11 && kind != 0x12) {
                const std::uint8_t* k = m_collected.data();
                CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::WriteImpl",
                       L"Key=%02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X", k[0],
                       k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10], k[11], k[12], k[13], k[14], k[15]);
                throw NorlWriterException("Unknown Key for PHI", kUnknownWrappedKey, kFile, L"ClipWriterImpl::WriteImpl",
                                          __LINE__);
            }
            m_kind = kind == 0x11 ? 0 : 1;
            m_mode = 3;
            m_wrapNeed = 1;
        } else if (m_mode == 3) {
            const std::uint8_t b = m_collected[0];
            if (b & 0x80) {
                m_mode = 4;
                m_wrapNeed = b & 0x7F;
                if (m_wrapNeed == 0) valueStarts = true;
            } else {
                valueLength = b;
                valueStarts = true;
            }
        } else if (m_mode == 4) {
            const std::size_t count = m_collected.size();
            for (std::size_t i = 0; i < count; ++i) {
                if (count > 4 && i < count - 4 && m_collected[i] != 0)
                    throw NorlWriterException("BER's Length larger than uint32.", kBadLengthForm, kFile,
                                              L"ClipWriterImpl::WriteImpl", __LINE__);
                valueLength = (valueLength << 8) | m_collected[i];
            }
            valueStarts = true;
        }
        m_collected.clear();
        if (!valueStarts) continue;
        if (valueLength == 0) {
            m_mode = 2;
            m_wrapNeed = 16;
            continue;
        }
        if (m_kind == 0) {
            // Side data is held whole; a length beyond any partition copy is refused, not allocated.
            if (valueLength > kMaxPartitionCopy)
                throw NorlWriterException("BER's Length larger than uint32.", kBadLengthForm, kFile,
                                          L"ClipWriterImpl::WriteImpl", __LINE__);
            if (m_splitter) m_splitter->newSideBuffer(static_cast<std::uint32_t>(valueLength));
        }
        m_valueLeft = valueLength;
        m_mode = 5;
    }
}

void ClipWriterImpl::captureHeader(const std::uint8_t* data, std::uint32_t length) {
    if (m_captureState == 0) {
        const std::uint32_t before = m_stagingFill;
        const std::uint32_t n = std::min(512 - m_stagingFill, length);
        std::memcpy(m_staging + m_stagingFill, data, n);
        m_stagingFill += n;
        if (m_stagingFill < 512) return;
        const HeaderPackFacts f = parseHeaderPack(m_analysisKind, m_staging, m_splitter ? m_splitter->work() : nullptr);
        if (mehfIsError(f.status) || f.videoCodec == 0 || f.videoCodec == 1) {
            CW_LOG(NorlLogger::LOG_ERROR, L"ClipWriterImpl::WriteImplInner", L"mehfAsImportParseHpp error:%d",
                   f.status);
            recordErrorPoint(errorpoint::headerAnalysis);
            throw NorlWriterException("mxfImpAnaHdrHpp error", kHeaderPackFailed, kFile,
                                      L"ClipWriterImpl::WriteImplInner", __LINE__);
        }
        if (!kagOk(static_cast<std::uint32_t>(f.kag)) || f.kag > 0xFFFFFFFFu) {
            CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::WriteImplInner", L"Header KAG_SIZE=%u",
                   static_cast<std::uint32_t>(f.kag));
            recordErrorPoint(errorpoint::headerKagSize);
            throw NorlWriterException("Header KAG_SIZE error.", kBadKagSize, kFile, L"ClipWriterImpl::WriteImplInner",
                                      __LINE__);
        }
        if (!m_splitter || !m_splitter->setHeaderSize(f.headerByteCount + f.indexByteCount + 512, m_staging, before)) {
            recordErrorPoint(errorpoint::headerAnalysis);
            throw NorlWriterException("mxfImpAnaHdrHpp error", kHeaderPackFailed, kFile,
                                      L"ClipWriterImpl::WriteImplInner", __LINE__);
        }
        m_captureState = 1;
    }
}

void ClipWriterImpl::framingWalk(const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t p = 0;
    auto fail = [](const util::uuid& point, const char* text, std::uint32_t code) {
        recordErrorPoint(point);
        throw NorlWriterException(text, code, kFile, L"ClipWriterImpl::WriteImplInner", __LINE__);
    };
    while (p < length && m_walkState != 6) {
        if (m_skip > 0) {
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_skip, length - p));
            p += n;
            m_skip -= n;
            if (m_skip == 0) m_walkState = 0, m_need = 16, m_held = 0;
            continue;
        }
        if (m_walkState == 5) {
            const std::uint32_t n = length - p;
            if (m_splitter->appendFooter(data + p, n)) m_walkState = 6;
            p = length;
            continue;
        }
        // Collect the element; it is read from the area whether it spanned chunks or not.
        const std::uint32_t n = std::min(m_need - m_held, length - p);
        std::memcpy(m_walkArea + m_held, data + p, n);
        m_held += n;
        p += n;
        if (m_held < m_need) return;
        const std::uint8_t* a = m_walkArea;
        switch (m_walkState) {
        case 0:
            m_inBodyPack = isBodyPartitionKey(a);
            if (isFooterPartitionKey(a)) {
                m_walkState = 4;
                m_need = 512;  // counted from the key's first byte, which is already held
                continue;
            }
            m_walkState = 1;
            m_need = 1;
            break;
        case 1:
            if (a[0] != kBerLongForm3)
                fail(errorpoint::klvLengthForm, "Body Length not 4-byte BER long-form.", kBadLengthForm);
            m_walkState = 2;
            m_need = 3;
            break;
        case 2:
            valueLength((std::uint32_t{a[0]} << 16) | (std::uint32_t{a[1]} << 8) | a[2]);
            if (m_skip > 0) continue;
            break;
        case 3: {
            const std::uint32_t kag = m_need >= 8 ? be32(a + 4) : 0;
            if (!kagOk(kag)) {
                CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::WriteImplInner", L"Body KAG_SIZE=%u", kag);
                fail(errorpoint::bodyKagSize, "Body KAG_SIZE error.", kBadKagSize);
            }
            m_inBodyPack = false;
            m_skip = m_bodyValueLength - m_need;
            m_walkState = 0;
            m_need = 16;
            break;
        }
        case 4:
            footerArea(a, 512);
            break;
        default: break;
        }
        m_held = 0;
    }
}

void ClipWriterImpl::valueLength(std::uint64_t len) {
    if (len == 0) {
        m_walkState = 0;
        m_need = 16;
    } else if (m_inBodyPack) {
        m_bodyValueLength = len;
        m_walkState = 3;
        m_need = static_cast<std::uint32_t>(std::min<std::uint64_t>(8, len));
    } else {
        m_walkState = 3;
        m_skip = len;
        m_held = 0;
    }
}

void ClipWriterImpl::footerArea(const std::uint8_t* a, std::uint32_t held) {
    auto fail = [](const util::uuid& point, const char* text, std::uint32_t code) {
        recordErrorPoint(point);
        throw NorlWriterException(text, code, kFile, L"ClipWriterImpl::WriteImplInner", __LINE__);
    };
    if (held < 17) return;  // too short for a partition pack: nothing is captured
    if (a[16] != kBerLongForm3)
        fail(errorpoint::footerLengthForm, "Footer Length not 4-byte BER long-form.", kBadLengthForm);
    if (held < 60) return;
    const std::uint32_t kag = be32(a + 24);
    if (!kagOk(kag)) {
        CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::WriteImplInner", L"Footer KAG_SIZE=%u", kag);
        fail(errorpoint::footerKagSize, "Footer KAG_SIZE error.", kBadKagSize);
    }
    const std::uint32_t headerBytes = held == 512 ? be32(a + 56) : 0;
    if (!m_splitter->beginFooter(a, held, headerBytes))
        throw NorlWriterException("footer partition too large", kFooterAnalysisFailed, kFile,
                                  L"ClipWriterImpl::WriteImplInner", __LINE__);
    m_walkState = headerBytes == 0 ? 6 : 5;
}

void ClipWriterImpl::WriteImplInner(const std::uint8_t* data, std::uint32_t length) {
    if (length == 0) return;
    if (m_captureState == 0) captureHeader(data, length);
    if (m_walkState != 6) framingWalk(data, length);
    // The header copy wakes the worker's analysis only for bytes whose framing was taken, so a
    // framing refusal is the one the caller sees.
    if (m_captureState == 1 && m_splitter->appendHeader(data, length)) m_captureState = 2;
    std::uint32_t written = 0;
    if (!m_buffer->write(data, length, &written, m_writeTimeout)) {
        if (m_splitter) m_splitter->kill();
        recordErrorPoint(errorpoint::bufferWriteTimeout);
        throw NorlWriterException("DataBuffer write TIMEOUT", kBufferTimeout, kFile, L"ClipWriterImpl::WriteImplInner",
                                  __LINE__);
    }
    m_lock.lock();
    m_accepted += written;
    m_lock.unlock();
}

void ClipWriterImpl::SetFileSize(std::int64_t size) {
    if (!m_writer.setFileSize(size))
        throw NorlWriterException("invalid fileSize", kInvalidFileSize, kFile, L"ClipWriterImpl::SetFileSize", __LINE__);
}

void ClipWriterImpl::Close(NORL_TRUNCATE_STATUS& status) {
    // A failed clip must not hand its truncation to the next one.
    struct ClearTruncation {
        ~ClearTruncation() { truncateStatus().store(0); }
    } clearTruncation;
    // The recording turn ends with the clip, not with this object: the next clip need not wait.
    struct EndTurn {
        DataSplitter* splitter;
        ~EndTurn() {
            if (splitter) splitter->releaseEngine();
        }
    } endTurn{m_splitter.get()};
    try {
        m_writer.flush(false);
    } catch (NorlWriterException& e) {
        closeQuietly(e);
        throw NorlWriterException(e);
    } catch (const std::exception& e) {
        CW_LOG(NorlLogger::LOG_INFO, L"ClipWriterImpl::Close", L"std::exception: what()=%hs\n", e.what());
        NorlWriterException n(e.what(), kStandardException, kFile, L"ClipWriterImpl::Close", __LINE__);
        closeQuietly(n);
        throw n;
    } catch (...) {
        CW_LOG(NorlLogger::LOG_INFO, L"ClipWriterImpl::Close", L"unknown exception\n");
        NorlWriterException n("unknown exception", kUnknownException, kFile, L"ClipWriterImpl::Close", __LINE__);
        closeQuietly(n);
        throw n;
    }
    try {
        CloseImpl();
    } catch (NorlWriterException& e) {
        if (e.repairStatus() == NorlWriterException::NORL_NOREPAIR) checkRepair(e);
        throw;
    }
    status = static_cast<NORL_TRUNCATE_STATUS>(truncateStatus().exchange(0));
}

void ClipWriterImpl::CloseImpl() {
    // A footer partition that ends the stream in fewer than 512 bytes is taken as it stands.
    std::unique_ptr<NorlWriterException> footerError;
    if (m_walkState == 4 && m_splitter) {
        try {
            footerArea(m_walkArea, m_held);
        } catch (const NorlWriterException& e) {
            footerError = std::make_unique<NorlWriterException>(e);
        }
    }
    m_buffer->setEndOfData();
    if (m_captureState < 2 && m_splitter) m_splitter->releaseHeaderWait();
    if (!m_waitClose.lock(Util::kInfinite)) {
        waitForEndThread(Util::kInfinite);
        throw NorlWriterException("ClipWriterImpl::Close() internal error : m_waitClose.lock()", kWaitFailed, kFile,
                                  L"ClipWriterImpl::CloseImpl", __LINE__);
    }
    waitForEndThread(Util::kInfinite);
    if (footerError) throw *footerError;
    raiseRecorded(L"ClipWriterImpl::CloseImpl");
}

void ClipWriterImpl::closeQuietly(NorlWriterException& e) {
    try {
        CloseImpl();
    } catch (...) {
    }
    checkRepair(e);
}

void ClipWriterImpl::checkRepair(NorlWriterException& e) {
    if (!m_splitter || !m_splitter->engine()) return;
    CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::checkRepair", L"TRUVDriver2::checkRepair()\n");
    const std::int32_t answer = m_splitter->engine()->checkRepair();
    CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::checkRepair", L"TRUVDriver2::checkRepair() KOBREPAIR_STATUS = %d\n",
           answer);
    e.setRepairStatus(mapRepair(answer));
}

std::wstring ClipWriterImpl::GetClipId() {
    m_lock.lock();
    std::wstring id = m_clipId;
    m_lock.unlock();
    return id;
}

std::int64_t ClipWriterImpl::GetFileSize() {
    m_lock.lock();
    const std::int64_t n = m_accepted;
    m_lock.unlock();
    return n;
}

void ClipWriterImpl::Seek(std::int64_t* position) {
    if (position) *position = GetFileSize();
}

}  // namespace NorlWriter
