/*
 * Carries a file's user data to and from a volume, keeping its own file pointer, virtual size,
 * allocated size and allocation list beside the file's real state. A posted buffer travels from
 * write through post and execute to writeImpl, where a UserDataWriteController writes it, rolls
 * back and retries; this runs on a worker thread, or on the caller's thread when there is none.
 * Reads, seeks, size changes and close first call writeSynchronize, so they see the pointer and
 * sizes that earlier writes left. The first write error is kept and stops later posted writes.
 * setup and then open must succeed before data is moved.
 */
#include "writer/volume/user_data_io.h"

#include <algorithm>
#include <mutex>
#include <vector>
#include "writer/disc/volume_common.h"
#include "writer/disc/zyma_ctrl_volume.h"
#include "platform/discfs/discfs.h"
#include "writer/volume/contents_objects.h"

namespace AnnulusFileIO {

// One mutex is shared by every instance in the process and created on first use. It is not
// recursive, and the worker needs it in writeImpl, so call writeSynchronize before taking it:
// waiting for the worker while holding it would deadlock.
std::mutex& userDataLock() {
    static std::mutex lock;
    return lock;
}

namespace {

const wchar_t kFile[] = L"user_data_io.cpp";

// Besides zero filling, this code reports a data write that failed without an error code from the
// file, and a buffer that could not be sized.
constexpr std::uint32_t kZeroFillWriteFailed = 0x8200000d;
// Also the answer to a pointer that is negative or too large, before the file is touched.
constexpr std::uint32_t kSeekFailed = 0x82000017;
constexpr std::uint32_t kSizeFailed = 0x8200001c;
constexpr std::uint32_t kAllocationReadFailed = 0x8200001d;
constexpr std::uint32_t kSetEndFailed = 0x8200001e;
constexpr std::uint32_t kReadFailed = 0x8200001f;
constexpr std::uint32_t kReadSeekFailed = 0x82000020;
constexpr std::uint32_t kPositionFailed = 0x82000021;
constexpr std::uint32_t kDiscFull = 0x82000023;
constexpr std::uint32_t kMarkDirtyFailed = 0x82000026;
constexpr std::uint32_t kNotOpen = 0x82000005;
// Allocated sizes are rounded up to this many bytes.
constexpr std::int64_t kBlock = 2048;
// A step bigger than this is not held in memory at once.
constexpr std::uint32_t kMaxStep = 64u << 20;
// A caller's retry count beyond this only delays the failure of a broken medium.
constexpr std::uint32_t kMaxRetries = 100;


// The file system's refusal of bytes past the free room is the disc-full failure.
std::uint32_t discFullOr(const ZYMAFile& file, std::uint32_t code) {
    return file.errorCode() == discfs::kErrorDiskFull ? kDiscFull : code;
}

// Rounds up for non-negative values: upTo(5000, 2048) is 7047 / 2048 = 3 blocks, so 6144. An exact
// multiple stays as it is.
std::int64_t upTo(std::int64_t value, std::int64_t unit) { return (value + unit - 1) / unit * unit; }
// Integer division drops the remainder: downTo(5000, 2048) is 4096.
std::int64_t downTo(std::int64_t value, std::int64_t unit) { return value / unit * unit; }

void logAreas(const wchar_t* function, const std::list<FreeBlockArea>& areas) {
    for (const FreeBlockArea& a : areas)
        VOLUME_LOG(kFile, function, 1, L"addFileAllocation zoneId=%d,BlockOffset=0x%X,NumberOfBlocks=0x%x",
                   static_cast<int>(a.m_zoneId), a.m_startBlock, a.m_numBlocks);
}

constexpr std::uint32_t kFileTimeFailed = 0x82000022;
constexpr std::uint32_t kAttributesReadFailed = 0x8200002b;
constexpr std::uint32_t kAttributesSetFailed = 0x8200002c;

}  // namespace

// A request to the worker. It is held by shared_ptr on both sides, so the event and result stay
// alive for a waiting caller even after the worker has dropped its reference.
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

// The worker uses this object's members and assigns m_current, so it has to end before anything is
// released.
UserDataFileIOImpl::~UserDataFileIOImpl() {
    waitForWriterThreadExit();
    m_current.reset();
}

// Returns at once when no thread runs, so it can be called again. The exit request waits its turn
// behind a request still being run, so writes already posted are finished first.
void UserDataFileIOImpl::waitForWriterThreadExit() {
    if (!m_threadRunning) return;
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::waitForWriterThreadExit", 1, L"Post UserDataThreadMsgExitReq");
    post(std::make_shared<Message>(Message::kExit));
    waitForEndThread(Util::kInfinite);
    m_threadRunning = false;
}

// Each request is peeked, run, and only then taken off the queue. The queue carries a raw pointer
// to a heap-allocated shared_ptr, which this loop owns and deletes.
std::uint32_t UserDataFileIOImpl::threadFunction(void*) {
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::threadFunction", 1, L"+---- UserDataThread start ----+");
    for (bool exit = false; !exit;) {
        void* raw = nullptr;
        if (!waitPeekMessage(raw, Util::kInfinite) || !raw) continue;
        auto* holder = static_cast<std::shared_ptr<Message>*>(raw);
        // Read before execute and the delete, because the holder is gone by the time the loop
        // condition is tested.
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

// Hands the request to the worker, or runs it here when there is no thread or the queue refuses
// it. On success the worker owns the holder; on refusal it is still ours to delete.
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
            // After a failure the pointer no longer matches the caller's: later bytes would land wrong.
            if (getLastResult() == 0) {
                // writeImpl gets its own reference to the buffer, so the message can still empty
                // and unregister it afterwards.
                if (const std::uint32_t rc = writeImpl(message.buffer)) setLastError(rc);
            }
            // A buffer skipped because of an earlier error is emptied too. This comes before the
            // erase, so once isPosted answers false the worker has finished with the buffer and it
            // can be filled again.
            message.buffer->reset();
            std::lock_guard<Util::CriticalSection> guard(m_errorLock);
            m_posted.erase(message.buffer.get());
            break;
        }
        case Message::kSynchronize:
            VOLUME_LOG(kFile, L"UserDataFileIOImpl::execThreadRequest", 1, L"UserDataThreadMsg::UD_SYNCHRONIZE_REQ");
            // The request ran after the writes posted before it, so this result covers them. It is
            // stored before the event is set, since the waiter reads it as soon as it wakes.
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
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::execThreadRequest", 1, L"execThreadRequest() complete. is_exit=%d",
               message.kind == Message::kExit ? 1 : 0);
}

// Returns nothing: a failure is kept by setLastError and reaches the caller through the next
// writeSynchronize. The caller must leave the buffer alone until isPosted says it is free.
void UserDataFileIOImpl::write(std::shared_ptr<BufferUserData> buffer) {
    if (!buffer) return;
    {
        // Registered before posting. In the other order the worker could finish and erase first,
        // and the late insert would leave the buffer marked as posted for good.
        std::lock_guard<Util::CriticalSection> guard(m_errorLock);
        m_posted.insert(buffer.get());
    }
    auto message = std::make_shared<Message>(Message::kWrite);
    message->buffer = std::move(buffer);
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::write", 1, L"Post UserDataThreadMsgWrite");
    post(std::move(message));
}

// An empty or null buffer is not posted, but earlier writes are still waited for and their first
// error is returned.
std::uint32_t UserDataFileIOImpl::flush(std::shared_ptr<BufferUserData> buffer) {
    if (buffer && buffer->getWritePosition() != 0) write(std::move(buffer));
    return writeSynchronize();
}

// Looks up the address alone and does not touch the buffer. m_errorLock guards this set as well as
// the error code.
bool UserDataFileIOImpl::isPosted(const BufferUserData* buffer) {
    std::lock_guard<Util::CriticalSection> guard(m_errorLock);
    return m_posted.count(buffer) != 0;
}

std::uint32_t UserDataFileIOImpl::getLastResult() {
    std::lock_guard<Util::CriticalSection> guard(m_errorLock);
    return m_lastError;
}

// Opens the volume, prepares the space manager, checks for room and starts the worker, in that
// order, so the thread starts only once everything else has succeeded. A failure returns its code
// at that step.
std::uint32_t UserDataFileIOImpl::setup(std::uint32_t maxStep, int clipType, bool tesk, std::int64_t discMargin) {
    // The step is held between 2048 bytes and 64 MiB (67108864 bytes), so a request of 0 becomes
    // 2048.
    m_maxStep = std::clamp<std::uint32_t>(maxStep, kBlock, kMaxStep);
    const std::string native = nativePath(m_qarinPath);
    m_volume = std::make_shared<ZYMAVolume>();
    if (!m_volume->openVolume(native.c_str())) return kNotOpen;
    // The medium of this volume, not of whichever volume the process saw last.
    m_writeOnce = m_volume->writeOnce();
    std::string lastClip;
    // The last clip is looked up on rewritable media only; on write-once media the manager is
    // given an empty name.
    if (!m_writeOnce) {
        const std::optional<std::wstring> id = NorlWriter::ClipTableInfo(m_qarinPath).getLastClipId();
        if (id) {
            lastClip = nativePath(*id);
            VOLUME_LOG(kFile, L"UserDataFileIOImpl::setup", 1, L"## lastClipID=%hs", lastClip.c_str());
        } else {
            VOLUME_LOG(kFile, L"UserDataFileIOImpl::setup", 1, L"## lastClipID NONE");
        }
    }
    AnnulusParam params;
    USBManager::getDefaultParam(params, kWriteUserData, clipType, tesk);
    params.discMargin = discMargin >= 0 ? discMargin : 0;
    m_manager = USBManager::create(m_volume, kWriteUserData);
    if (const std::uint32_t rc = m_manager->initialize(params, native + "/CLPR/", lastClip)) return rc;
    // Only write-once media are refused here for lack of room. On others a full disc shows up at
    // the write that needs more space.
    if (m_writeOnce && m_manager->getRemainingSize() <= 0) {
        VOLUME_ERROR(kFile, L"UserDataFileIOImpl::setup", L"ERROR : Disc Full");
        return kDiscFull;
    }
    // In mode 2 the volume is not marked dirty and no thread is started, so post runs requests on
    // the caller's thread.
    if (m_mode != 2 && !m_volume->markVolumeDirty(m_flushPolicy ? 0 : 1)) {
        VOLUME_ERROR(kFile, L"UserDataFileIOImpl::setup", L"ERROR : ZYMACTL_MARK_VOLUME_DIRTY");
        return kMarkDirtyFailed;
    }
    if (m_mode != 2 && !m_threadRunning) {
        // Set before the thread starts. With one slot, which the worker frees after running the
        // request, a second poster waits instead of piling up buffers.
        setQueueMax(1);
        // Without a thread every request runs on the caller's thread, which is still correct.
        m_threadRunning = beginThread(nullptr, 0, nullptr, 0);
    }
    return 0;
}

// Sizes above INT64_MAX / 2 are refused, so that adding a 32-bit length or rounding up later
// cannot overflow the signed 64-bit values.
std::uint32_t UserDataFileIOImpl::realFileSize(std::int64_t& size) {
    std::uint64_t bytes = 0;
    if (!m_file || !m_file->getFileSize(bytes) || bytes > static_cast<std::uint64_t>(INT64_MAX / 2)) return kSizeFailed;
    size = static_cast<std::int64_t>(bytes);
    return 0;
}

// Takes the file and sets the bookkeeping from it. A 5000-byte file gets a virtual size of 5000
// and an allocated size of 6144. It neither locks nor synchronizes, so no posted write may still
// be running.
std::uint32_t UserDataFileIOImpl::open(std::shared_ptr<ZYMAFile> file) {
    m_file = std::move(file);
    std::int64_t size = 0;
    if (const std::uint32_t rc = realFileSize(size)) return rc;
    m_virtualFileSize = size;
    m_fileAllocatedSize = upTo(size, kBlock);
    m_allocationList.clear();
    // An empty file has no allocation to ask for, and its list stays empty.
    if (size != 0 && !m_file->getFileAllocationAll(m_allocationList)) return kAllocationReadFailed;
    m_openedFileSize = size;
    m_currentFilePointer = 0;
    return 0;
}

void UserDataFileIOImpl::setLastError(std::uint32_t error) {
    std::lock_guard<Util::CriticalSection> guard(m_errorLock);
    // Later errors are dropped, so callers see the one that started the trouble. No method here
    // clears it, and each later writeSynchronize reports it again.
    if (m_lastError == 0) m_lastError = error;
}

// Waits for the writes posted so far and returns the first stored error. Must not be called while
// holding userDataLock.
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

// Reads the volume's free block count afresh, while remainingBytes asks the manager for its own
// figure. writeProcImpl checks both.
bool UserDataFileIOImpl::roomFor(std::uint64_t blocks) {
    discfs::State state;
    const std::string root = volumeRootFor(nativePath(m_qarinPath));
    // Off a volume, or with books that cannot be read, the file system's own answer stands.
    if (root.empty() || discfs::readState(root, state) != 0) return true;
    return blocks <= discfs::freeBlocks(state);
}

std::int64_t UserDataFileIOImpl::remainingBytes() {
    // Before setup has created a manager there is no limit to apply.
    return m_manager ? USBManager::blocksToBytes(m_manager->getRemainingSize()) : USBManager::kUnlimited;
}

// Writes directly on the caller's thread once the queue is drained. An error kept from an earlier
// posted write is returned and nothing is written when the worker is running.
std::uint32_t UserDataFileIOImpl::write(const void* data, std::uint32_t size) {
    // The worker must not be moving the pointer while the caller writes.
    if (m_threadRunning) {
        if (const std::uint32_t rc = writeSynchronize()) return rc;
    }
    auto buffer = std::make_shared<BufferUserData>();
    try {
        // The buffer is sized for the whole request first. Running out of memory here becomes an
        // error code instead of an exception.
        buffer->setSize(size);
    } catch (const std::exception&) {
        return kZeroFillWriteFailed;
    }
    std::uint32_t taken = 0;
    buffer->write(data, size, taken);
    const std::uint32_t rc = writeImpl(buffer);
    // Stored as well as returned, so that writes posted after this failure are skipped too.
    if (rc) setLastError(rc);
    return rc;
}

// Runs one buffer through a controller under userDataLock. Retries come on top of the first
// attempt, so a count of 3 allows four attempts.
std::uint32_t UserDataFileIOImpl::writeImpl(std::shared_ptr<BufferUserData> buffer) {
    std::lock_guard<std::mutex> guard(userDataLock());
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::writeImpl", 1, L"dataSize=%u", buffer ? buffer->getWritePosition() : 0u);
    auto controller = std::make_shared<UserDataWriteController>(*this, std::move(buffer));
    // The controller of the previous write is released before the new one starts. Mode 1 keeps
    // none at all.
    if (m_mode != 1) m_current.reset();
    if (m_manager) m_manager->updatePrevAnnulusWriteEndPosition();
    bool flag = false;
    controller->prepare(flag);
    const std::uint32_t retries = controller->maxRetryCount();
    for (std::uint32_t attempt = 0;; ++attempt) {
        if (controller->writeProcImpl()) break;
        // Done after the last failure as well, so a failed write leaves the pointer and allocated
        // size where they were. rollBack does not touch the error, so error() still gives the
        // attempt's code.
        controller->rollBack();
        if (attempt >= retries) return controller->error();
        VOLUME_LOG(kFile, L"UserDataFileIOImpl::writeImpl", 1, L"write retry %u of %u after 0x%08X", attempt + 1, retries,
                   controller->error());
    }
    // The buffer is let go now, because the controller may stay in m_current until the next write.
    controller->clearnup();
    m_current = m_mode == 1 ? nullptr : std::move(controller);
    return 0;
}

UserDataFileIOImpl::UserDataWriteController::UserDataWriteController(UserDataFileIOImpl& owner,
                                                                      std::shared_ptr<BufferUserData> buffer)
    : m_owner(owner), m_buffer(std::move(buffer)) {}

UserDataFileIOImpl::UserDataWriteController::~UserDataWriteController() { clearnup(); }

// Empties the buffer it shares with the poster and drops the reference. The destructor calls it
// again, which then finds no buffer and does nothing.
void UserDataFileIOImpl::UserDataWriteController::clearnup() {
    if (!m_buffer) return;
    VOLUME_LOG(kFile, L"UserDataWriteController::clearnup", 1, L"m_pUserData reset size=%u", m_buffer->getWritePosition());
    m_buffer->reset();
    m_buffer.reset();
}

bool UserDataFileIOImpl::UserDataWriteController::prepare(bool& flag) {
    flag = false;
    return true;
}

std::uint32_t UserDataFileIOImpl::UserDataWriteController::maxRetryCount() const {
    // Write-once media use the configured count, capped at 100; other media get 3.
    return m_owner.m_writeOnce ? std::min(ZymaCtrlVolume::getMaxWriteRetryR(), kMaxRetries) : 3;
}

bool UserDataFileIOImpl::UserDataWriteController::fail(std::uint32_t error) {
    m_error = error;
    return false;
}

// Undoes one attempt's bookkeeping by subtracting what it added. If 1000 bytes landed from pointer
// 4096, the pointer goes from 5096 back to 4096. Bytes already in the file stay there, and the
// next attempt seeks to the same place and writes again. The counters are cleared so that nothing
// is subtracted twice.
void UserDataFileIOImpl::UserDataWriteController::rollBack() {
    m_owner.m_fileAllocatedSize -= m_allocatedBytes;
    m_owner.m_currentFilePointer -= m_pointerBytes;
    // The areas it took were appended last to the file's list: the next attempt takes its own.
    for (std::size_t n = m_areas.size(); n > 0 && !m_owner.m_allocationList.empty(); --n)
        m_owner.m_allocationList.pop_back();
    m_allocatedBytes = 0;
    m_pointerBytes = 0;
    m_areas.clear();
}

// The bytes go to the file here: what reaches the disc, the pointer and the allocated size say.
bool UserDataFileIOImpl::UserDataWriteController::writeProcImpl() {
    UserDataFileIOImpl& o = m_owner;
    m_error = 0;
    if (!o.m_file || !o.m_file->isOpen()) return fail(kNotOpen);
    const std::uint32_t size = m_buffer ? m_buffer->getWritePosition() : 0;
    // An empty or missing buffer counts as success and changes nothing.
    if (size == 0) return true;
    const std::int64_t end = o.m_currentFilePointer + size;
    const std::int64_t before = o.m_fileAllocatedSize;
    // Exits that follow a possible allocation go through this, so that rollBack knows how far the
    // allocated size grew. Without it a failed attempt would leave the size too large.
    const auto counted = [&](std::uint32_t rc) {
        m_allocatedBytes += o.m_fileAllocatedSize - before;
        return rc == 0 ? true : fail(rc);
    };
    // Only bytes past the allocated size need new space. With pointer 4096, 3000 bytes and 6144
    // allocated, the end is 7096 and 952 bytes are missing; an overwrite inside the allocated part
    // needs none.
    if (end > o.m_fileAllocatedSize) {
        const std::int64_t missing = end - o.m_fileAllocatedSize;
        if (missing > o.remainingBytes()) {
            VOLUME_ERROR(kFile, L"UserDataFileIOImpl::writeImpl", L"Disc Full: requestSize=%lld, remainingSize=%lld",
                         static_cast<long long>(missing), static_cast<long long>(o.remainingBytes()));
            return fail(kDiscFull);
        }
        if (const std::uint32_t rc = o.allocate(missing, m_areas, 0, o.m_writeOnce)) return counted(rc);
    }
    // Bytes between the file's real end and the pointer read as zeros and must be on disc too.
    std::int64_t real = 0;
    if (const std::uint32_t rc = o.realFileSize(real)) return counted(rc);
    // Refused before the gap is filled: a write past the free room books nothing.
    if (end > real && !o.roomFor(discfs::blocksFor(static_cast<std::uint64_t>(end)) -
                                 discfs::blocksFor(static_cast<std::uint64_t>(real)))) {
        VOLUME_ERROR(kFile, L"UserDataFileIOImpl::writeImpl", L"Disc Full: requestSize=%lld",
                     static_cast<long long>(end - real));
        return counted(kDiscFull);
    }
    // A seek past the end leaves this gap. The zeros do not move m_currentFilePointer, and each
    // attempt measures the real end again, so a retry fills only what is still missing.
    if (o.m_currentFilePointer > real) {
        if (!o.m_file->seek(static_cast<std::uint64_t>(real))) return counted(kSeekFailed);
        // Sized to the smaller of the gap and one unit, so no piece below is longer than this
        // vector.
        const std::vector<std::uint8_t> zeros(
            static_cast<std::size_t>(std::min<std::int64_t>(o.m_currentFilePointer - real, kUnit)));
        for (std::int64_t left = o.m_currentFilePointer - real; left > 0;) {
            std::uint64_t piece = static_cast<std::uint64_t>(std::min<std::int64_t>(left, kUnit));
            if (!o.m_file->writeFile(zeros.data(), piece, false)) return counted(discFullOr(*o.m_file, kZeroFillWriteFailed));
            left -= static_cast<std::int64_t>(piece);
        }
    }
    if (!o.m_file->seek(static_cast<std::uint64_t>(o.m_currentFilePointer))) return counted(kSeekFailed);
    // Goes in as the requested length and comes back as the number of bytes written, which may be
    // fewer when the write fails.
    std::uint64_t done = size;
    const bool written = o.m_file->writeFile(m_buffer->memory(), done, false);
    // A torn write moved the pointer too: the roll-back must take it back to where it started.
    o.m_currentFilePointer += static_cast<std::int64_t>(done);
    m_pointerBytes += static_cast<std::int64_t>(done);
    // The allocated size must cover each byte written: a pointer of 5096 raises it to at least
    // 6144.
    o.m_fileAllocatedSize = std::max(o.m_fileAllocatedSize, upTo(o.m_currentFilePointer, kBlock));
    if (!written)
        return counted(o.m_file->errorCode() ? discFullOr(*o.m_file, o.m_file->errorCode()) : kZeroFillWriteFailed);
    counted(0);
    // Raised only after a complete write, so rollBack need not restore it. An overwrite inside the
    // file leaves it unchanged.
    o.m_virtualFileSize = std::max(o.m_virtualFileSize, o.m_currentFilePointer);
    return true;
}

// Bytes inside the virtual size but past the file's real end are returned as zeros. With virtual
// size 10000, real size 6000, 6144 allocated and pointer 4000, a request for 8000 yields 6000
// bytes: 2000 from the file and 4000 zeros.
std::uint32_t UserDataFileIOImpl::read(void* dest, std::uint32_t bytesToRead, std::uint32_t& bytesRead) {
    bytesRead = 0;
    // Done before locking, because the worker needs the same lock to finish its writes.
    if (const std::uint32_t rc = writeSynchronize()) return rc;
    std::lock_guard<std::mutex> guard(userDataLock());
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::read", 1,
               L"bytesToRead_=%u virtualFileSize=%lld currentFilePointer=%lld fileAllocatedSize=%lld", bytesToRead,
               static_cast<long long>(m_virtualFileSize), static_cast<long long>(m_currentFilePointer),
               static_cast<long long>(m_fileAllocatedSize));
    // At or past the end the read succeeds with zero bytes.
    if (m_currentFilePointer >= m_virtualFileSize) {
        VOLUME_LOG(kFile, L"UserDataFileIOImpl::read", 1, L"m_currentFilePointer=%lld >= m_virtualFileSize=%lld",
                   static_cast<long long>(m_currentFilePointer), static_cast<long long>(m_virtualFileSize));
        return 0;
    }
    if (!m_file || !m_file->isOpen()) return kNotOpen;
    const std::int64_t want = std::min<std::int64_t>(bytesToRead, m_virtualFileSize - m_currentFilePointer);
    auto* out = static_cast<std::uint8_t*>(dest);
    std::int64_t real = 0;
    if (const std::uint32_t rc = realFileSize(real)) return rc;
    // The clamp turns a pointer beyond the real end, where the difference is negative, into
    // nothing to read from the file.
    const std::int64_t onDisc = std::clamp<std::int64_t>(std::min(real, m_fileAllocatedSize) - m_currentFilePointer, 0, want);
    if (onDisc > 0) {
        if (!m_file->seek(static_cast<std::uint64_t>(m_currentFilePointer))) return kReadSeekFailed;
        std::uint64_t got = 0;
        if (!m_file->readFile(out, static_cast<std::uint64_t>(onDisc), got)) return kReadFailed;
        // A short read ends the call successfully with what arrived; the pointer moves by that
        // amount and no zeros are added.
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

// Sets the pointer only; the file itself is not touched. Going past the end is allowed, and a
// later write fills the gap with zeros. Posted writes must finish first because they start from
// this pointer and move it.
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

// Gives the virtual size, which can differ from the file's real size until close brings the two
// together.
std::int64_t UserDataFileIOImpl::getFileSize() {
    if (const std::uint32_t rc = writeSynchronize()) return rc;
    return m_virtualFileSize;
}

// Makes the pointer the new virtual size. Beyond the allocated size it only checks that room
// remains and leaves the growth to a later write or close; with 6144 allocated and the pointer at
// 10000, that check is for 3856 bytes. Below it the old tail is cleared.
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

// Called under userDataLock with the pointer below the allocated size. Drops whole units past the
// new end, zeroes the rest of the unit holding it, and pads the allocation to a full unit. The
// file seeks here leave m_currentFilePointer alone, which setEndOfFile then takes as the size.
std::uint32_t UserDataFileIOImpl::zeroFilledSetEndOfFile() {
    const wchar_t* fn = L"UserDataFileIOImpl::zeroFilledSetEndOfFile";
    VOLUME_LOG(kFile, fn, 1, L"m_currentFilePointer=%lld m_fileAllocatedSize=%lld",
               static_cast<long long>(m_currentFilePointer), static_cast<long long>(m_fileAllocatedSize));
    if (!m_file || !m_file->isOpen()) return kNotOpen;
    // With the pointer at 2.5 units and 6 allocated, end is 3 units: units 3 to 6 are given up and
    // the half unit after the pointer is zeroed below.
    const std::int64_t end = upTo(m_currentFilePointer, kUnit);
    std::list<FreeBlockArea> freed;
    if (end < m_fileAllocatedSize) {
        // The areas are noted for the log before trimAllocationList drops them from the list.
        getAllocatedArea(end, m_fileAllocatedSize - end, freed);
        if (!m_file->seek(static_cast<std::uint64_t>(end))) return kSeekFailed;
        if (!m_file->setEndOfFile()) return kSetEndFailed;
        m_fileAllocatedSize = end;
        trimAllocationList(end);
    }
    // Measured after the cut above, which may have shortened the file.
    std::int64_t real = 0;
    if (const std::uint32_t rc = realFileSize(real)) return rc;
    // The unit holding the new end keeps its head; its tail must not show the old bytes.
    const std::int64_t unit = downTo(m_currentFilePointer, kUnit);
    const std::int64_t held = std::min(end, real) - unit;  // bytes of that unit the file holds
    // Nothing needs clearing when the pointer sits on a unit boundary or the file holds no bytes
    // of this unit past it. The test also keeps a negative held from becoming a vector size.
    if (m_currentFilePointer != unit && held > m_currentFilePointer - unit) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(held), 0);
        std::uint64_t got = 0;
        if (!m_file->seek(static_cast<std::uint64_t>(unit))) return kSeekFailed;
        if (!m_file->readFile(bytes.data(), bytes.size(), got)) return kReadFailed;
        // The whole held part is read and written back: bytes before the pointer are kept and
        // those after it become zeros.
        std::fill(bytes.begin() + (m_currentFilePointer - unit), bytes.end(), std::uint8_t{0});
        std::list<FreeBlockArea> areas;
        if (m_writeOnce) {
            // A written unit cannot be written again in place: its new bytes go to a unit of their own.
            if (const std::uint32_t rc = allocate(kUnit, areas, 0, true)) return rc;
            if (const std::uint32_t rc = reAllocate(unit, areas)) return rc;
        } else if (unit + held > m_fileAllocatedSize) {
            if (const std::uint32_t rc = allocate(unit + held - m_fileAllocatedSize, areas, 0, false)) return rc;
        }
        std::uint64_t done = bytes.size();
        if (!m_file->seek(static_cast<std::uint64_t>(unit)) || !m_file->writeFile(bytes.data(), done, false))
            return kZeroFillWriteFailed;
    }
    logAreas(fn, freed);
    if (m_fileAllocatedSize % kUnit != 0) {
        std::list<FreeBlockArea> areas;
        if (const std::uint32_t rc = allocate(upTo(m_fileAllocatedSize, kUnit) - m_fileAllocatedSize, areas, 0, false))
            return rc;
    }
    // The file keeps its allocated blocks; the close cuts it to the virtual size.
    if (real != m_fileAllocatedSize) {
        if (!m_file->seek(static_cast<std::uint64_t>(m_fileAllocatedSize))) return kSeekFailed;
        if (!m_file->setEndOfFile()) return discFullOr(*m_file, kSetEndFailed);
    }
    return 0;
}

// Keeps the areas covering the first bytes, rounded up to blocks. For 5000 bytes, 3 blocks, areas
// of 2, 4 and 1 blocks become 2 and 1, and the last is erased. The caller sets m_fileAllocatedSize
// itself.
void UserDataFileIOImpl::trimAllocationList(std::int64_t bytes) {
    std::int64_t blocks = upTo(bytes, kBlock) / kBlock;
    for (auto it = m_allocationList.begin(); it != m_allocationList.end();) {
        if (blocks <= 0) {
            it = m_allocationList.erase(it);
            continue;
        }
        if (it->m_numBlocks > blocks) it->m_numBlocks = static_cast<std::uint32_t>(blocks);
        blocks -= it->m_numBlocks;
        ++it;
    }
}

std::uint32_t UserDataFileIOImpl::setFileTime(std::int64_t creation, std::int64_t lastAccess, std::int64_t lastWrite) {
    VOLUME_LOG(kFile, L"UserDataFileIOImpl::setFileTime", 1, L"setFileTime()");
    // A posted write that finished later could change the last-write time again.
    if (const std::uint32_t rc = writeSynchronize()) return rc;
    return m_file && m_file->setFileTime(creation, lastAccess, lastWrite) ? 0 : kFileTimeFailed;
}

// Closes the file after making its real size equal the virtual one. If they differ, the file is
// closed, made writable, reopened, resized and closed again. A file already closed gives 0, so a
// second call does no harm.
std::uint32_t UserDataFileIOImpl::close() {
    const wchar_t* fn = L"UserDataFileIOImpl::close";
    VOLUME_LOG(kFile, fn, 1, L"close()");
    if (const std::uint32_t rc = writeSynchronize()) return rc;
    std::lock_guard<std::mutex> guard(userDataLock());
    m_current.reset();
    if (!m_file || !m_file->isOpen()) return 0;
    std::int64_t real = 0;
    if (const std::uint32_t rc = realFileSize(real)) return rc;
    if (real == m_virtualFileSize) {
        m_file->doCloseFile();
        return 0;
    }
    // Taken before the close, as the reopening below needs it.
    const std::wstring path = m_file->fullPath();
    m_file->doCloseFile();
    // A read-only file is made normal for its new end and given its attributes back.
    std::uint32_t attributes = 0;
    if (!m_file->getFileAttributes(attributes)) {
        VOLUME_ERROR(kFile, fn, L"GetFileAttributesW() error GetLastError()=0x%08X", m_file->errorCode());
        return kAttributesReadFailed;
    }
    if (!m_file->setFileAttributes(kFileAttributeNormal)) {
        VOLUME_ERROR(kFile, fn, L"SetFileAttributes(NORL_FILE_ATTRIBUTE_NORMAL) error GetLastError()=0x%08X",
                     m_file->errorCode());
        return kAttributesSetFailed;
    }
    std::uint32_t rc = 0;
    if (!m_file->createFile(path, kGenericRead | kGenericWrite, 0, nullptr, kOpenExisting, kFileAttributeNormal, nullptr)) {
        VOLUME_ERROR(kFile, fn, L"reopen error GetLastError()=0x%08X", m_file->errorCode());
        rc = kSetEndFailed;
    } else if (!m_file->seek(static_cast<std::uint64_t>(m_virtualFileSize))) {
        rc = kSeekFailed;
    } else {
        // setEndOfFileReal works from this pointer, so it has to match the position just sought in
        // the file.
        m_currentFilePointer = m_virtualFileSize;
        rc = setEndOfFileReal();
    }
    m_file->doCloseFile();
    // Restored even when reopening or resizing failed. An earlier error takes precedence over a
    // failure here.
    if (!m_file->setFileAttributes(attributes)) {
        VOLUME_ERROR(kFile, fn, L"SetFileAttributes() error GetLastError()=0x%08X", m_file->errorCode());
        if (rc == 0) rc = kAttributesSetFailed;
    }
    return rc;
}

// The file's real end moved to the pointer.
std::uint32_t UserDataFileIOImpl::setEndOfFileReal() {
    const wchar_t* fn = L"UserDataFileIOImpl::setEndOfFileReal";
    // Growing past the allocated size takes the missing space first, so a refusal leaves the
    // file's end unmoved.
    if (m_currentFilePointer > m_fileAllocatedSize) {
        std::list<FreeBlockArea> areas;
        if (const std::uint32_t rc = allocate(m_currentFilePointer - m_fileAllocatedSize, areas, m_writeOnce ? 1 : 0, true))
            return rc;
    }
    std::int64_t old = 0;
    if (const std::uint32_t rc = realFileSize(old)) return rc;
    if (!m_file->setEndOfFile()) return discFullOr(*m_file, kSetEndFailed);
    // The size is read back from the file and that figure becomes the virtual size.
    std::int64_t now = 0;
    if (const std::uint32_t rc = realFileSize(now)) return rc;
    VOLUME_LOG(kFile, fn, 1, L"newSize=%lld, oldSize=%lld", static_cast<long long>(now), static_cast<long long>(old));
    m_virtualFileSize = now;
    // After a cut the old areas may no longer belong to the file, so the list, allocated size and
    // pointer are taken from the file again. An empty file gets an empty list without asking, as
    // in open.
    if (now < old) {
        std::list<FreeBlockArea> areas;
        if (now != 0 && !m_file->getFileAllocationAll(areas)) return kAllocationReadFailed;
        m_allocationList = std::move(areas);
        m_fileAllocatedSize = upTo(now, kBlock);
        const std::int64_t position = m_file->getFilePointer();
        if (position < 0) return kPositionFailed;
        m_currentFilePointer = position;
    }
    return 0;
}

}  // namespace AnnulusFileIO
