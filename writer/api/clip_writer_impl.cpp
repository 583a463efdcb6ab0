// The clip writer's life: the worker thread that reads the ring into the recording engine, and
// the Close that waits for it and hands its failure to the caller.
#include "writer/api/clip_writer_impl.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <istream>
#include <set>
#include <streambuf>
#include "writer/api/clip_writer_log.h"
#include "writer/base/error_points.h"
#include "writer/hdrftr/mehf_codes.h"
#include "writer/recording/rec_engine_seam.h"
#include "writer/metalib/rec_metalib_log.h"
#include "writer/recording/rec_splitter.h"
#include "writer/metafiles/mf_dom.h"
#include "truv/Dictionary.h"
#include "truv/HeaderMetadata.h"
#include "truv/MetadataFactory.h"
#include "truv/TRUVReader.h"
#include "truv/lending_streambuf.h"

namespace NorlWriter {

namespace {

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

// The splitter analyses the header's own bytes and reads nothing of the kit's model: it only needs
// to be told when a header metadata ends that the kit's factory would have given a root, one with
// a Preface. So the sets are looked up, not built, decoded and linked.
class PrefaceSighting : public truv::MXFMetadataFactory {
public:
    void setErrorHandler(truv::ErrorHandler*) override {}
    void startHeaderMetadata(const truv::Primer&) override {
        m_open = true;
        m_preface = false;
    }
    void createSet(const truv::KLVPacket& packet) override {
        if (!m_open) startHeaderMetadata(truv::Primer{});
        const truv::SetDef* def = truv::findSet(packet.key);
        if (def && def->id == truv::ClassId::Preface) m_preface = true;
    }
    std::shared_ptr<truv::MetadataRoot> endHeaderMetadata() override {
        const bool root = m_open && m_preface;
        m_open = false;
        if (!root) return nullptr;
        return truv::makeSet(truv::ClassId::Preface);
    }

private:
    bool m_open = false;
    bool m_preface = false;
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

// ---- ClipWriterImpl

ClipWriterImpl::ClipWriterImpl() = default;

ClipWriterImpl::~ClipWriterImpl() {
    if (!m_closed && !m_abandoned && workerRunning()) {
        // Dropped without its Close: the clip is abandoned, as a refused one, and rolled back.
        try {
            abandon();
            repairVolume();
        } catch (...) {
            // A destructor must not throw; the next check repairs what is left.
        }
    }
    if (m_buffer) m_buffer->setEndOfData();
    if (m_splitter && m_initResult == 0 && !m_abandoned) m_splitter->kill();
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
    const bool refused = EngineSeam::threadRefused();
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
        // The header metadata reaches the splitter once a header with a Preface was read.
        reader->setMetadataFactory(std::make_shared<PrefaceSighting>());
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
    // The XML library's first start-up runs while the caller readies its first bytes, not between
    // the clip's header and its first picture, when the ring fills up behind the worker.
    try {
        ensureXmlPlatform();
    } catch (...) {
        // Fails again, and is reported, where the close first needs it.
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
        // An abandoned clip is never finished: what it recorded stays for the roll back.
        if (m_abandoned)
            failed = true;
        else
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

void ClipWriterImpl::Write(const void* data, std::uint32_t length, std::uint32_t* written) {
    if (m_refusal) throw NorlWriterException(*m_refusal);
    try {
        m_writer.write(data, length, written);
    } catch (const NorlWriterException& e) {
        refuse(e);
    } catch (const std::exception& e) {
        refuse(NorlWriterException(e.what(), kStandardException, kFile, L"ClipWriterImpl::Write", __LINE__));
    }
}

void ClipWriterImpl::SetFileSize(std::int64_t size) {
    if (m_refusal) throw NorlWriterException(*m_refusal);
    bool accepted = false;
    try {
        accepted = m_writer.setFileSize(size);
    } catch (const NorlWriterException& e) {
        refuse(e);
    }
    // A size out of range is the caller's mistake, not the clip's: the clip goes on.
    if (!accepted)
        throw NorlWriterException("invalid fileSize", kInvalidFileSize, kFile, L"ClipWriterImpl::SetFileSize", __LINE__);
}

void ClipWriterImpl::abandon() {
    if (m_abandoned.exchange(true) || !workerRunning()) return;
    m_buffer->setEndOfData();
    if (m_captureState < 2 && m_splitter) m_splitter->releaseHeaderWait();
    m_waitClose.lock(Util::kInfinite);
    waitForEndThread(Util::kInfinite);
    // Only now: an engine told of the end while the worker still fed it would finish the clip.
    if (m_splitter) m_splitter->kill();
}

void ClipWriterImpl::refuse(const NorlWriterException& e) {
    NorlWriterException refusal(e);
    abandon();
    if (refusal.repairStatus() == NorlWriterException::NORL_NOREPAIR) refusal.setRepairStatus(repairVolume());
    // The recording turn ends with the clip.
    if (m_splitter) m_splitter->releaseEngine();
    m_refusal = std::make_unique<NorlWriterException>(refusal);
    throw refusal;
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
    m_closed = true;
    if (m_refusal) throw NorlWriterException(*m_refusal);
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
    // The walk reads the footer's 512 bytes from its key: a stream that ends before them leaves the
    // footer uncaptured, and the splitter's close refuses the clip for it.
    if (m_walkState == 4) {
        RefusalDetail d;
        d.kind = RefusalDetail::Kind::ShortFooter;
        d.offset = m_keyAt;
        d.value = m_held > 16 ? m_held - 16 : 0;
        recordRefusalDetail(d);
    }
    m_buffer->setEndOfData();
    if (m_captureState < 2 && m_splitter) m_splitter->releaseHeaderWait();
    if (!m_waitClose.lock(Util::kInfinite)) {
        waitForEndThread(Util::kInfinite);
        throw NorlWriterException("ClipWriterImpl::Close() internal error : m_waitClose.lock()", kWaitFailed, kFile,
                                  L"ClipWriterImpl::CloseImpl", __LINE__);
    }
    waitForEndThread(Util::kInfinite);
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
    e.setRepairStatus(repairVolume());
}

std::int32_t ClipWriterImpl::repairVolume() {
    if (!m_splitter || !m_splitter->engine()) return 0;
    CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::checkRepair", L"TRUVDriver2::checkRepair()\n");
    const std::int32_t answer = m_splitter->engine()->checkRepair();
    CW_LOG(NorlLogger::LOG_DEBUG, L"ClipWriterImpl::checkRepair", L"TRUVDriver2::checkRepair() KOBREPAIR_STATUS = %d\n",
           answer);
    return mapRepair(answer);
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
