/*
 * Runs the thread that receives annulus, header and footer requests, and keeps a controller for
 * the latest one only. The post functions run on the caller's thread and queue a message;
 * threadFunction takes it and either deletes it or passes it to a handler, whose controller then
 * owns it. An annulus record becomes free when its controller is destroyed, which normally means
 * when the next request or the exit arrives. Byte counts are turned into blocks here too, and
 * refusals go to the write manager as errors.
 */
#include "writer/recording/annulus_writer_thread.h"

#include <limits>
#include "writer/base/NorlLogger.h"
#include "writer/metafiles/pict_manager.h"

namespace AnnulusFileIO {

namespace {

#define THREAD_LOG(level, function, line, ...) \
    NorlLogger::logWrite(1, level, false, L"WriterThread.cpp", function, line, __VA_ARGS__)

constexpr std::uint64_t kBlockBytes = 2048;

}  // namespace

bool WriterBase::WriteControllerBase::prepare(bool& flag) {
    // Moves all pending entries behind the existing work in their order and without copying, which
    // leaves m_pending empty.
    m_work.splice(m_work.end(), m_pending);
    flag = false;
    return true;
}

// The destructor gives the record back, so replacing, dropping or resetting the controller is
// enough to free it. The type is tested before the cast, since the base pointer alone does not
// tell which message it holds.
WriterBase::AnnulusWriteController::~AnnulusWriteController() {
    if (m_message && m_message->type == 1) {
        if (AnnulusData* record = static_cast<ThreadMsgAnnulusWriteReq*>(m_message.get())->record) record->release();
    }
}

bool WriterBase::HeaderWriteController::writeProcImpl() {
    const auto* request = static_cast<const ThreadMsgHeaderWriteReq*>(m_message.get());
    THREAD_LOG(NorlLogger::LOG_DEBUG, L"AnnulusFileIO::WriterBase::HeaderWriteController::writeProcImpl", 566,
               L"m_pHeaderData.size() = %d\n", request ? static_cast<int>(request->list.size()) : 0);
    return true;
}

bool WriterBase::FooterWriteController::writeProcImpl() {
    const auto* request = static_cast<const ThreadMsgFooterWriteReq*>(m_message.get());
    THREAD_LOG(NorlLogger::LOG_DEBUG, L"AnnulusFileIO::WriterBase::FooterWriteController::writeProcImpl", 692,
               L"FooterData.size() = %d\n", request ? static_cast<int>(request->list.size()) : 0);
    return true;
}

// The kept controller goes first, which releases any record it holds. The free-space manager was
// created from the volume, so it goes before the volume.
WriterBase::~WriterBase() {
    THREAD_LOG(NorlLogger::LOG_DEBUG, L"AnnulusFileIO::WriterBase::~WriterBase", __LINE__, L"WriterBase::~WriterBase\n");
    m_kept.reset();
    m_freeSpace.reset();
    m_volume.reset();
}

void WriterBase::createUSBManager(std::int32_t mode) { m_freeSpace = USBManager::create(m_volume, mode); }

std::uint32_t WriterBase::getBlockFromBytes(std::uint64_t bytes, FreeBlockArea& allocation, bool& flag, bool report) {
    // Rounds up to whole blocks: 2048 bytes need 1, 2049 need 2 and 0 need none. Adding 2047
    // before dividing would overflow for counts near the 64-bit limit.
    const std::uint64_t blocks = bytes / kBlockBytes + (bytes % kBlockBytes != 0 ? 1 : 0);
    // Until createUSBManager has provided a manager, every request ends as one without space.
    bool granted = m_freeSpace != nullptr;
    // The block-list kind places annuli itself; others are asked block by block.
    if (granted && !dynamic_cast<USBManagerRE*>(m_freeSpace.get()))
        granted = blocks <= std::numeric_limits<std::uint32_t>::max() &&
                  m_freeSpace->requestBlock(static_cast<std::uint32_t>(blocks), allocation);
    if (!granted) {
        // With report off the caller still gets the code, but the log and the manager's status
        // stay untouched.
        if (report) {
            THREAD_LOG(NorlLogger::LOG_INFO, L"AnnulusFileIO::WriterBase::getBlockFromBytes", 1254,
                       L"ERROR : WriterBase::getBlockFromBytes KOB_RESULT_ERROR_DRIVE_NOSPACE_BLOCK\n");
            setError(kNoSpaceBlock, "WriterThread.cpp", 1255);
        }
        return kNoSpaceBlock;
    }
    // flag is written only on success; after a refusal it keeps the caller's value.
    flag = m_freeSpace->checkPosition(allocation);
    return 0;
}

void WriterBase::setError(std::uint32_t code, const char* sourceFile, std::int32_t line) {
    if (m_manager) m_manager->setError(code, sourceFile, line);
}

void WriterBase::handleAnnulusRequest(ThreadMsgAnnulusWriteReq* message) {
    auto controller = std::make_shared<AnnulusWriteController>(this, std::shared_ptr<ThreadMsgBase>(message));
    // The previous request is released even when this one will not be kept.
    m_kept.reset();
    if (m_suppressKeep == 0) {
        // The number goes out before it is raised, so the first annulus is reported as 0, and the
        // bookkeeping hears the numbers without gaps.
        PictureManager::instance().notifyAnnulusWritten(m_annulusWritten);
        ++m_annulusWritten;
        m_kept = controller;
    }
    // Drops the local reference before the request is counted. When keeping is suppressed it is
    // the last one, so the record is freed here; otherwise m_kept still holds the controller.
    controller.reset();
    ++m_handled[1];
}

void WriterBase::handleHeaderRequest(ThreadMsgHeaderWriteReq* message) {
    std::shared_ptr<ThreadMsgBase> owned(message);
    // When headers follow the last annulus, this is the step that frees that annulus's record.
    m_kept.reset();
    m_kept = std::make_shared<HeaderWriteController>(this, std::move(owned));
    ++m_handled[2];
}

void WriterBase::handleFooterRequest(ThreadMsgFooterWriteReq* message) {
    std::shared_ptr<ThreadMsgBase> owned(message);
    m_kept.reset();
    m_kept = std::make_shared<FooterWriteController>(this, std::move(owned));
    ++m_handled[3];
}

WriterThread::~WriterThread() {
    // The thread has to end first, as it could otherwise take messages while the queue is being
    // emptied. What is left is cast back to its base type, because deleting through a void pointer
    // is undefined.
    stopAndJoin();
    for (void* message : m_queue) delete static_cast<ThreadMsgBase*>(message);
    m_queue.clear();
}

bool WriterThread::start() {
    // A second start of a running thread answers false and leaves the thread alone.
    if (m_running) return false;
    m_running = beginThread(nullptr, 0, nullptr, 0);
    return m_running;
}

void WriterThread::stopAndJoin() {
    // After an explicit join m_running is false, so the destructor's call posts no second exit
    // request and waits for nothing.
    if (!m_running) return;
    postExitReq();
    join();
}

void WriterThread::join() {
    if (!m_running) return;
    waitForEndThread(Util::kInfinite);
    m_running = false;
}

// Takes ownership in either case: the queue gets the message, or it is deleted here when the queue
// refuses it. Callers must not use it afterwards.
bool WriterThread::post(ThreadMsgBase* message) {
    if (postThreadMessage(message)) return true;
    delete message;
    return false;
}

bool WriterThread::postExitReq() {
    THREAD_LOG(NorlLogger::LOG_DEBUG, L"AnnulusFileIO::WriterThread::postExitReq", 1421, L"WriterThread::postExitReq()\n");
    return post(new ThreadMsgExitReq());
}

bool WriterThread::postHeaderWriteReq(const std::vector<HeaderData*>& list) {
    THREAD_LOG(NorlLogger::LOG_DEBUG, L"AnnulusFileIO::WriterThread::postHeaderWriteReq", 1428, L"pData.size() = %d\n",
               static_cast<int>(list.size()));
    return post(new ThreadMsgHeaderWriteReq(list));
}

bool WriterThread::postFooterWriteReq(const std::vector<FooterData*>& list) {
    THREAD_LOG(NorlLogger::LOG_DEBUG, L"AnnulusFileIO::WriterThread::postFooterWriteReq", 1444, L"pData.size() = %d\n",
               static_cast<int>(list.size()));
    return post(new ThreadMsgFooterWriteReq(list));
}

bool WriterThread::postAnnulusWriteReq(AnnulusData* record) {
    THREAD_LOG(NorlLogger::LOG_DEBUG, L"AnnulusFileIO::WriterThread::postAnnulusWriteReq", 1436, L"postAnnulusWriteReq\n");
    return post(new ThreadMsgAnnulusWriteReq(record));
}

std::uint32_t WriterThread::threadFunction(void*) {
    for (;;) {
        void* raw = nullptr;
        if (!waitMessage(raw, Util::kInfinite)) return 0;
        auto* message = static_cast<ThreadMsgBase*>(raw);
        if (!message) continue;
        // The handlers take over their messages, so only the exit request and unknown types are
        // deleted in this switch.
        switch (message->type) {
        case 0:
            delete message;
            THREAD_LOG(NorlLogger::LOG_DEBUG, L"AnnulusFileIO::WriterThread::threadFunction", 1375,
                       L"WriterThread EXIT_REQ receive ...\n");
            // Releases the last request before the thread ends, so a caller that has joined finds
            // no record still held by it.
            releaseKeptController();
            THREAD_LOG(NorlLogger::LOG_DEBUG, L"AnnulusFileIO::WriterThread::threadFunction", 1377, L"WriterThread exit\n");
            return 0;
        case 1: handleAnnulusRequest(static_cast<ThreadMsgAnnulusWriteReq*>(message)); break;
        case 2:
            THREAD_LOG(NorlLogger::LOG_DEBUG, L"AnnulusFileIO::WriterThread::threadFunction", 1390,
                       L"WriterThread::HEADER_WRITE_REQ");
            handleHeaderRequest(static_cast<ThreadMsgHeaderWriteReq*>(message));
            THREAD_LOG(NorlLogger::LOG_DEBUG, L"AnnulusFileIO::WriterThread::threadFunction", 1394,
                       L"WriterThread::HEADER_WRITE_REQ exit");
            break;
        case 3:
            THREAD_LOG(NorlLogger::LOG_DEBUG, L"AnnulusFileIO::WriterThread::threadFunction", 1399,
                       L"WriterThread::FOOTER_WRITE_REQ");
            handleFooterRequest(static_cast<ThreadMsgFooterWriteReq*>(message));
            THREAD_LOG(NorlLogger::LOG_DEBUG, L"AnnulusFileIO::WriterThread::threadFunction", 1403,
                       L"WriterThread::FOOTER_WRITE_REQ exit");
            break;
        default: delete message; break;
        }
    }
}

}  // namespace AnnulusFileIO
