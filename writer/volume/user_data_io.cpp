#include "writer/volume/user_data_io.h"

#include <algorithm>
#include <mutex>
#include <vector>
#include "writer/disc/volume_common.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace AnnulusFileIO {

std::mutex& userDataLock() {
    static std::mutex lock;
    return lock;
}

namespace {

const wchar_t kFile[] = L"user_data_io.cpp";

constexpr std::uint32_t kZeroFillWriteFailed = 0x8200000d;
constexpr std::uint32_t kSeekFailed = 0x82000017;
constexpr std::uint32_t kSizeFailed = 0x8200001c;
constexpr std::uint32_t kAllocationReadFailed = 0x8200001d;
constexpr std::uint32_t kSetEndFailed = 0x8200001e;
constexpr std::uint32_t kReadFailed = 0x8200001f;
constexpr std::uint32_t kReadSeekFailed = 0x82000020;
constexpr std::uint32_t kDiscFull = 0x82000023;
constexpr std::uint32_t kMarkDirtyFailed = 0x82000026;
constexpr std::uint32_t kNotOpen = 0x82000005;
constexpr std::int64_t kBlock = 2048;
// A step bigger than this is not held in memory at once.
constexpr std::uint32_t kMaxStep = 64u << 20;


std::int64_t upTo(std::int64_t value, std::int64_t unit) { return (value + unit - 1) / unit * unit; }

constexpr std::uint32_t kFileTimeFailed = 0x82000022;
constexpr std::uint32_t kAttributesReadFailed = 0x8200002b;
constexpr std::uint32_t kAttributesSetFailed = 0x8200002c;

}  // namespace

struct UserDataFileIOImpl::Message {
    enum Kind { kWrite = 0, kSynchronize = 1, kExit = 2 };
    explicit Message(int k) : kind(k) {}
    const int kind;
    std::shared_ptr<BufferUserData> buffer;
    Util::Event done{false, true};
    std::uint32_t result = 0;
};

UserDataFileIOImpl::UserDataFileIOImpl(std::wstring qarinPath, int mode, bool flushPolicy)
    : m_qarinPath(std::move(qarinPath)), m_flushPolicy(flushPolicy), m_mode(mode) {}

UserDataFileIOImpl::~UserDataFileIOImpl() { waitForWriterThreadExit(); }

void UserDataFileIOImpl::waitForWriterThreadExit() {
    if (!m_threadRunning) return;
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::waitForWriterThreadExit", 1, L"Post UserDataThreadMsgExitReq");
    post(std::make_shared<Message>(Message::kExit));
    waitForEndThread(Util::kInfinite);
    m_threadRunning = false;
}

std::uint32_t UserDataFileIOImpl::threadFunction(void*) {
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::threadFunction", 1, L"+---- UserDataThread start ----+");
    for (bool exit = false; !exit;) {
        void* raw = nullptr;
        if (!waitPeekMessage(raw, Util::kInfinite) || !raw) continue;
        auto* holder = static_cast<std::shared_ptr<Message>*>(raw);
        exit = (*holder)->kind == Message::kExit;
        execute(**holder);
        delete holder;
        // Removing it only now keeps a second poster waiting until this request has run.
        void* taken = nullptr;
        waitMessage(taken, 0);
    }
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::threadFunction", 1, L"+---- UserDataThread end ----+");
    return 0;
}

void UserDataFileIOImpl::post(std::shared_ptr<Message> message) {
    if (m_threadRunning) {
        auto* holder = new std::shared_ptr<Message>(message);
        if (postThreadMessage(holder)) return;
        delete holder;
    }
    execute(*message);
}

void UserDataFileIOImpl::execute(Message& message) {
    switch (message.kind) {
        case Message::kWrite: {
            VOLUME_LOG(kFile, L"UserDataFileIOImpl::execThreadRequest", 1, L"UserDataThreadMsg::UD_WRITE_REQ");
            BufferUserData& buffer = *message.buffer;
            // After a failure the pointer no longer matches the caller's: later bytes would land wrong.
            if (getLastResult() == 0) {
                if (const std::uint32_t rc = writeImpl(buffer.memory(), buffer.getWritePosition())) setLastError(rc);
            }
            VOLUME_LOG(kFile, L"UserDataWriteController::clearnup", 1, L"m_pUserData reset size=%u",
                       buffer.getWritePosition());
            buffer.reset();
            std::lock_guard<Util::CriticalSection> guard(m_errorLock);
            m_posted.erase(&buffer);
            break;
        }
        case Message::kSynchronize:
            VOLUME_LOG(kFile, L"UserDataFileIOImpl::execThreadRequest", 1, L"UserDataThreadMsg::UD_SYNCHRONIZE_REQ");
            message.result = getLastResult();
            message.done.setEvent();
            break;
        case Message::kExit:
            VOLUME_LOG(kFile, L"UserDataFileIOImpl::execThreadRequest", 1, L"UserDataThreadMsg::UD_EXIT_REQ");
            break;
        default:
            VOLUME_LOG(kFile, L"UserDataFileIOImpl::execThreadRequest", 1, L"execThreadRequest() unknown message !");
            break;
    }
}

void UserDataFileIOImpl::write(std::shared_ptr<BufferUserData> buffer) {
    if (!buffer) return;
    {
        std::lock_guard<Util::CriticalSection> guard(m_errorLock);
        m_posted.insert(buffer.get());
    }
    auto message = std::make_shared<Message>(Message::kWrite);
    message->buffer = std::move(buffer);
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::write", 1, L"Post UserDataThreadMsgWrite");
    post(std::move(message));
}

std::uint32_t UserDataFileIOImpl::flush(std::shared_ptr<BufferUserData> buffer) {
    if (buffer && buffer->getWritePosition() != 0) write(std::move(buffer));
    return writeSynchronize();
}

bool UserDataFileIOImpl::isPosted(const BufferUserData* buffer) {
    std::lock_guard<Util::CriticalSection> guard(m_errorLock);
    return m_posted.count(buffer) != 0;
}

std::uint32_t UserDataFileIOImpl::getLastResult() {
    std::lock_guard<Util::CriticalSection> guard(m_errorLock);
    return m_lastError;
}

std::uint32_t UserDataFileIOImpl::setup(std::uint32_t maxStep, int clipType, bool tesk, std::int64_t discMargin) {
    m_maxStep = std::clamp<std::uint32_t>(maxStep, kBlock, kMaxStep);
    const std::string native = nativePath(m_qarinPath);
    m_volume = std::make_shared<ZYMAVolume>();
    if (!m_volume->openVolume(native.c_str())) return kNotOpen;
    AnnulusParam params;
    USBManager::getDefaultParam(params, kWriteUserData, clipType, tesk);
    params.discMargin = discMargin >= 0 ? discMargin : 0;
    m_manager = USBManager::create(m_volume, kWriteUserData);
    if (const std::uint32_t rc = m_manager->initialize(params, native + "/CLPR/", std::string())) return rc;
    if (m_volume->writeOnce() && m_manager->getRemainingSize() <= 0) {
        VOLUME_ERROR(kFile, L"UserDataFileIOImpl::setup", L"ERROR : Disc Full");
        return kDiscFull;
    }
    if (m_mode != 2 && !m_volume->markVolumeDirty(m_flushPolicy ? 0 : 1)) {
        VOLUME_ERROR(kFile, L"UserDataFileIOImpl::setup", L"ERROR : ZYMACTL_MARK_VOLUME_DIRTY");
        return kMarkDirtyFailed;
    }
    if (m_mode != 2 && !m_threadRunning) {
        setQueueMax(1);
        // Without a thread every request runs on the caller's thread, which is still correct.
        m_threadRunning = beginThread(nullptr, 0, nullptr, 0);
    }
    return 0;
}

std::uint32_t UserDataFileIOImpl::realFileSize(std::int64_t& size) {
    std::uint64_t bytes = 0;
    if (!m_file || !m_file->getFileSize(bytes) || bytes > static_cast<std::uint64_t>(INT64_MAX / 2)) return kSizeFailed;
    size = static_cast<std::int64_t>(bytes);
    return 0;
}

std::uint32_t UserDataFileIOImpl::open(std::shared_ptr<ZYMAFile> file) {
    m_file = std::move(file);
    std::int64_t size = 0;
    if (const std::uint32_t rc = realFileSize(size)) return rc;
    m_virtualFileSize = size;
    m_fileAllocatedSize = upTo(size, kBlock);
    m_allocationList.clear();
    if (size != 0 && !m_file->getFileAllocationAll(m_allocationList)) return kAllocationReadFailed;
    m_openedFileSize = size;
    m_currentFilePointer = 0;
    return 0;
}

void UserDataFileIOImpl::setLastError(std::uint32_t error) {
    std::lock_guard<Util::CriticalSection> guard(m_errorLock);
    if (m_lastError == 0) m_lastError = error;
}

std::uint32_t UserDataFileIOImpl::writeSynchronize() {
    std::uint32_t result = 0;
    if (m_threadRunning) {
        auto message = std::make_shared<Message>(Message::kSynchronize);
        VOLUME_LOG(kFile, L"UserDataFileIOImpl::writeSynchronize", 1, L"Post UserDataThreadMsgSynchronize");
        post(message);
        message->done.lock(Util::kInfinite);
        result = message->result;
    } else {
        result = getLastResult();
    }
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::writeSynchronize", 1, L"writeSynchronize() result=0x%08X", result);
    return result;
}

std::int64_t UserDataFileIOImpl::remainingBytes() {
    return m_manager ? USBManager::blocksToBytes(m_manager->getRemainingSize()) : USBManager::kUnlimited;
}

std::uint32_t UserDataFileIOImpl::write(const void* data, std::uint32_t size) {
    // The worker must not be moving the pointer while the caller writes.
    if (m_threadRunning) {
        if (const std::uint32_t rc = writeSynchronize()) return rc;
    }
    const std::uint32_t rc = writeImpl(data, size);
    if (rc) setLastError(rc);
    return rc;
}

std::uint32_t UserDataFileIOImpl::writeImpl(const void* data, std::uint32_t size) {
    std::lock_guard<std::mutex> guard(userDataLock());
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::writeImpl", 1, L"dataSize=%u", size);
    if (!m_file || !m_file->isOpen()) return kNotOpen;
    if (size == 0) return 0;
    const std::int64_t end = m_currentFilePointer + size;
    if (end > m_fileAllocatedSize && end - m_fileAllocatedSize > remainingBytes()) {
        VOLUME_ERROR(kFile, L"UserDataFileIOImpl::writeImpl", L"Disc Full: requestSize=%lld, remainingSize=%lld",
                     static_cast<long long>(end - m_fileAllocatedSize), static_cast<long long>(remainingBytes()));
        return kDiscFull;
    }
    // Bytes between the file's real end and the pointer read as zeros and must be on disc too.
    std::int64_t real = 0;
    if (const std::uint32_t rc = realFileSize(real)) return rc;
    if (m_currentFilePointer > real) {
        if (!m_file->seek(static_cast<std::uint64_t>(real))) return kSeekFailed;
        const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(std::min<std::int64_t>(m_currentFilePointer - real, kUnit)));
        for (std::int64_t left = m_currentFilePointer - real; left > 0;) {
            std::uint64_t piece = static_cast<std::uint64_t>(std::min<std::int64_t>(left, kUnit));
            if (!m_file->writeFile(zeros.data(), piece, false)) return kZeroFillWriteFailed;
            left -= static_cast<std::int64_t>(piece);
        }
    }
    if (!m_file->seek(static_cast<std::uint64_t>(m_currentFilePointer))) return kSeekFailed;
    std::uint64_t done = size;
    if (!m_file->writeFile(data, done, false)) return m_file->errorCode() ? m_file->errorCode() : kZeroFillWriteFailed;
    m_currentFilePointer = end;
    m_virtualFileSize = std::max(m_virtualFileSize, end);
    m_fileAllocatedSize = std::max(m_fileAllocatedSize, upTo(end, kBlock));
    return 0;
}

std::uint32_t UserDataFileIOImpl::read(void* dest, std::uint32_t bytesToRead, std::uint32_t& bytesRead) {
    bytesRead = 0;
    if (const std::uint32_t rc = writeSynchronize()) return rc;
    std::lock_guard<std::mutex> guard(userDataLock());
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::read", 1,
               L"bytesToRead_=%u virtualFileSize=%lld currentFilePointer=%lld fileAllocatedSize=%lld", bytesToRead,
               static_cast<long long>(m_virtualFileSize), static_cast<long long>(m_currentFilePointer),
               static_cast<long long>(m_fileAllocatedSize));
    if (m_currentFilePointer >= m_virtualFileSize) return 0;
    if (!m_file || !m_file->isOpen()) return kNotOpen;
    const std::int64_t want = std::min<std::int64_t>(bytesToRead, m_virtualFileSize - m_currentFilePointer);
    auto* out = static_cast<std::uint8_t*>(dest);
    std::int64_t real = 0;
    if (const std::uint32_t rc = realFileSize(real)) return rc;
    const std::int64_t onDisc = std::clamp<std::int64_t>(std::min(real, m_fileAllocatedSize) - m_currentFilePointer, 0, want);
    if (onDisc > 0) {
        if (!m_file->seek(static_cast<std::uint64_t>(m_currentFilePointer))) return kReadSeekFailed;
        std::uint64_t got = 0;
        if (!m_file->readFile(out, static_cast<std::uint64_t>(onDisc), got)) return kReadFailed;
        if (static_cast<std::int64_t>(got) < onDisc) {
            bytesRead = static_cast<std::uint32_t>(got);
            m_currentFilePointer += static_cast<std::int64_t>(got);
            return 0;
        }
    }
    std::fill(out + onDisc, out + want, std::uint8_t{0});
    bytesRead = static_cast<std::uint32_t>(want);
    m_currentFilePointer += want;
    return 0;
}

std::uint32_t UserDataFileIOImpl::seek(std::int64_t pointer) {
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::seek", 1, L"filePointer=%lld", static_cast<long long>(pointer));
    if (const std::uint32_t rc = writeSynchronize()) return rc;
    if (pointer < 0 || pointer > INT64_MAX / 2) return kSeekFailed;
    m_currentFilePointer = pointer;
    return 0;
}

std::int64_t UserDataFileIOImpl::getFilePointer() {
    if (const std::uint32_t rc = writeSynchronize()) return rc;
    return m_currentFilePointer;
}

std::int64_t UserDataFileIOImpl::getFileSize() {
    if (const std::uint32_t rc = writeSynchronize()) return rc;
    return m_virtualFileSize;
}

std::uint32_t UserDataFileIOImpl::setEndOfFile() {
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::setEndOfFile", 1, L"m_currentFilePointer=%lld m_fileAllocatedSize=%lld",
               static_cast<long long>(m_currentFilePointer), static_cast<long long>(m_fileAllocatedSize));
    if (const std::uint32_t rc = writeSynchronize()) return rc;
    std::lock_guard<std::mutex> guard(userDataLock());
    if (m_currentFilePointer > m_fileAllocatedSize) {
        const std::int64_t missing = m_currentFilePointer - m_fileAllocatedSize;
        if (missing > remainingBytes()) {
            VOLUME_ERROR(kFile, L"UserDataFileIOImpl::setEndOfFile", L"Disc Full: requestSize=%lld, remainingSize=%lld",
                         static_cast<long long>(missing), static_cast<long long>(remainingBytes()));
            return kDiscFull;
        }
    } else if (m_currentFilePointer < m_fileAllocatedSize) {
        if (const std::uint32_t rc = zeroFilledSetEndOfFile()) return rc;
    }
    m_virtualFileSize = m_currentFilePointer;
    return 0;
}

std::uint32_t UserDataFileIOImpl::zeroFilledSetEndOfFile() {
    if (!m_file || !m_file->isOpen()) return kNotOpen;
    const std::int64_t end = upTo(m_currentFilePointer, kUnit);
    std::int64_t real = 0;
    if (const std::uint32_t rc = realFileSize(real)) return rc;
    if (end < real) {
        if (!m_file->seek(static_cast<std::uint64_t>(end))) return kSeekFailed;
        if (!m_file->setEndOfFile()) return kSetEndFailed;
        real = end;
    }
    // The unit holding the new end keeps its head; its tail must not show the old bytes.
    const std::int64_t tail = std::min(end, real) - m_currentFilePointer;
    if (tail > 0) {
        if (!m_file->seek(static_cast<std::uint64_t>(m_currentFilePointer))) return kSeekFailed;
        const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(tail), 0);
        std::uint64_t done = zeros.size();
        if (!m_file->writeFile(zeros.data(), done, false)) return kZeroFillWriteFailed;
    }
    m_fileAllocatedSize = upTo(real, kBlock);
    return 0;
}

std::uint32_t UserDataFileIOImpl::setFileTime(std::int64_t creation, std::int64_t lastAccess, std::int64_t lastWrite) {
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::setFileTime", 1, L"setFileTime()");
    if (const std::uint32_t rc = writeSynchronize()) return rc;
    return m_file && m_file->setFileTime(creation, lastAccess, lastWrite) ? 0 : kFileTimeFailed;
}

std::uint32_t UserDataFileIOImpl::close() {
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::close", 1, L"close()");
    if (const std::uint32_t rc = writeSynchronize()) return rc;
    std::lock_guard<std::mutex> guard(userDataLock());
    if (!m_file || !m_file->isOpen()) return 0;
    std::int64_t real = 0;
    if (const std::uint32_t rc = realFileSize(real)) return rc;
    if (real != m_virtualFileSize) {
        // A read-only file is made normal for its new end and given its attributes back.
        std::uint32_t attributes = 0;
        if (!m_file->getFileAttributes(attributes)) {
            VOLUME_ERROR(kFile, L"UserDataFileIOImpl::close", L"GetFileAttributesW() error GetLastError()=0x%08X",
                         m_file->errorCode());
            return kAttributesReadFailed;
        }
        if (!m_file->setFileAttributes(kFileAttributeNormal)) {
            VOLUME_ERROR(kFile, L"UserDataFileIOImpl::close",
                         L"SetFileAttributes(NORL_FILE_ATTRIBUTE_NORMAL) error GetLastError()=0x%08X", m_file->errorCode());
            return kAttributesSetFailed;
        }
        const std::uint32_t rc = cutToVirtualSize(real);
        if (!m_file->setFileAttributes(attributes)) {
            VOLUME_ERROR(kFile, L"UserDataFileIOImpl::close", L"SetFileAttributes() error GetLastError()=0x%08X",
                         m_file->errorCode());
            if (rc == 0) return kAttributesSetFailed;
        }
        if (rc != 0) return rc;
    }
    m_file->doCloseFile();
    return 0;
}

// The real end of the file moved to the virtual size.
std::uint32_t UserDataFileIOImpl::cutToVirtualSize(std::int64_t real) {
    if (m_virtualFileSize > m_fileAllocatedSize) {
        std::list<FreeBlockArea> areas;
        const int reportMode = m_volume && m_volume->writeOnce() ? 1 : 0;
        if (const std::uint32_t rc = allocate(m_virtualFileSize - m_fileAllocatedSize, areas, reportMode, true)) return rc;
    }
    if (!m_file->seek(static_cast<std::uint64_t>(m_virtualFileSize))) return kSeekFailed;
    if (!m_file->setEndOfFile()) return kSetEndFailed;
    std::int64_t now = 0;
    if (const std::uint32_t rc = realFileSize(now)) return rc;
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::close", 1, L"newSize=%lld, oldSize=%lld", static_cast<long long>(now),
               static_cast<long long>(real));
    m_virtualFileSize = now;
    m_fileAllocatedSize = upTo(now, kBlock);
    return 0;
}

}  // namespace AnnulusFileIO
