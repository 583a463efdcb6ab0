/*
 * A producer posts requests to WriterThread, and the thread hands them to the WriterBase handlers,
 * which wrap each request in a write controller. The controller shares ownership of its message,
 * and m_kept holds it past its own request. An annulus record is therefore still in use after its
 * request was handled, unless keeping is suppressed. Block allocation and error reports go through
 * the free-space manager and write manager set beforehand. The thread is started, fed, then
 * stopped with an exit request and joined.
 */
#pragma once
// The consumer side of the annulus pipeline: one thread that takes the finished annuli, headers
// and footers of a clip and keeps each request in a write controller until the next one.

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>
#include "writer/base/Util.h"
#include "writer/recording/annulus_records.h"
#include "writer/volume/usb_manager.h"

namespace AnnulusFileIO {

inline constexpr std::uint32_t kNoSpaceBlock = 0x82000002;

// The handlers and counters go by the type number, so a new kind of message needs a number of its
// own.
struct ThreadMsgBase {
    explicit ThreadMsgBase(std::int32_t t) : type(t) {}
    // Messages are held and destroyed through this base; without the virtual destructor the header
    // and footer lists in the derived types would not be freed.
    virtual ~ThreadMsgBase() = default;
    std::int32_t type;
};
struct ThreadMsgExitReq : ThreadMsgBase {
    ThreadMsgExitReq() : ThreadMsgBase(0) {}
};
struct ThreadMsgAnnulusWriteReq : ThreadMsgBase {
    explicit ThreadMsgAnnulusWriteReq(AnnulusData* r) : ThreadMsgBase(1), record(r) {}
    // A plain pointer: destroying the message does not delete the record, so the record must
    // outlive the request.
    AnnulusData* record;
};
struct ThreadMsgHeaderWriteReq : ThreadMsgBase {
    explicit ThreadMsgHeaderWriteReq(std::vector<HeaderData*> l) : ThreadMsgBase(2), list(std::move(l)) {}
    // The vector belongs to the message, the headers it points to do not.
    std::vector<HeaderData*> list;
};
struct ThreadMsgFooterWriteReq : ThreadMsgBase {
    explicit ThreadMsgFooterWriteReq(std::vector<FooterData*> l) : ThreadMsgBase(3), list(std::move(l)) {}
    std::vector<FooterData*> list;
};

class WriterBase {
public:
    // One request in progress. The defaults describe a request that is ready and done at once, so
    // a derived controller has to supply just writeProcImpl.
    class WriteControllerBase {
    public:
        WriteControllerBase(WriterBase* owner, std::shared_ptr<ThreadMsgBase> message)
            : m_owner(owner), m_message(std::move(message)) {}
        virtual ~WriteControllerBase() = default;
        WriteControllerBase(const WriteControllerBase&) = delete;
        WriteControllerBase& operator=(const WriteControllerBase&) = delete;

        virtual bool prepare(bool& flag);
        virtual void step() {}
        virtual bool writeProcImpl() = 0;
        virtual bool isReady() { return true; }
        virtual bool isDone() { return true; }
        virtual void finish() {}

    protected:
        // Not owned; the writer must outlive its controllers, the one in m_kept included.
        WriterBase* m_owner;
        std::int32_t m_value = 0;
        std::uint8_t m_flag = 0;
        std::list<FreeBlockArea> m_pending;
        std::list<FreeBlockArea> m_work;
        std::shared_ptr<ThreadMsgBase> m_message;
    };
    class AnnulusWriteController;
    class HeaderWriteController;
    class FooterWriteController;

    WriterBase() = default;
    WriterBase(const WriterBase&) = delete;
    WriterBase& operator=(const WriterBase&) = delete;
    virtual ~WriterBase();

    // Bytes are rounded up to whole blocks of 2048: 4096 bytes ask for 2 blocks, 4097 for 3. A
    // count that does not fit 32 bits gives kNoSpaceBlock without asking the manager. The report
    // argument decides whether a refusal also reaches the write manager.
    virtual std::uint32_t getBlockFromBytes(std::uint64_t bytes, FreeBlockArea& allocation, bool& flag, bool report);
    virtual void setError(std::uint32_t code, const char* sourceFile, std::int32_t line);
    virtual bool isComponentWriter() { return false; }

    void createUSBManager(std::int32_t mode);
    // Tests put a free-space manager of another kind in place.
    void setUSBManager(std::shared_ptr<USBManager> manager) { m_freeSpace = std::move(manager); }
    // The pointer is stored without ownership, so the manager must live as long as the writer may
    // report to it.
    void setWriteManager(WriteManagerBase* manager) { m_manager = manager; }
    void setSuppressKeep(bool suppress) { m_suppressKeep = suppress ? 1 : 0; }
    std::int32_t annulusWritten() const { return m_annulusWritten; }
    bool hasFreeSpaceManager() const { return m_freeSpace != nullptr; }

    // The request handlers; the message then belongs to the controller.
    void handleAnnulusRequest(ThreadMsgAnnulusWriteReq* message);
    void handleHeaderRequest(ThreadMsgHeaderWriteReq* message);
    void handleFooterRequest(ThreadMsgFooterWriteReq* message);
    void releaseKeptController() { m_kept.reset(); }
    // Requests of a type (1 annulus, 2 header, 3 footer) handled so far.
    std::int32_t handledRequests(std::int32_t type) const { return m_handled[type & 3].load(); }

protected:
    std::shared_ptr<USBManager> m_freeSpace;
    std::shared_ptr<ZYMAVolume> m_volume;
    WriteManagerBase* m_manager = nullptr;
    std::uint8_t m_suppressKeep = 0;
    std::int32_t m_annulusWritten = 0;
    // Controller of an earlier request, kept so that its message and record stay held until a
    // later request or releaseKeptController lets go.
    std::shared_ptr<WriteControllerBase> m_kept;
    // Atomic so that another thread can read the counts while requests are handled. The mask in
    // handledRequests keeps the index within these four slots.
    std::array<std::atomic<std::int32_t>, 4> m_handled{};
};

class WriterBase::AnnulusWriteController : public WriteControllerBase {
public:
    using WriteControllerBase::WriteControllerBase;
    ~AnnulusWriteController() override;
    // Nothing is written here: handling an annulus comes down to how long the controller holds it.
    bool writeProcImpl() override { return true; }
};

class WriterBase::HeaderWriteController : public WriteControllerBase {
public:
    using WriteControllerBase::WriteControllerBase;
    bool writeProcImpl() override;
};

class WriterBase::FooterWriteController : public WriteControllerBase {
public:
    using WriteControllerBase::WriteControllerBase;
    bool writeProcImpl() override;
};

class WriterThread : public WriterBase, public Util::ThreadManager {
public:
    WriterThread() = default;
    // Stops a thread still running and drops the messages nobody took.
    ~WriterThread() override;

    bool start();
    // Posts the exit request and waits for the thread; once.
    void stopAndJoin();
    // Waits for a thread that was sent its exit request.
    void join();
    bool running() const { return m_running; }

    bool postExitReq();
    bool postHeaderWriteReq(const std::vector<HeaderData*>& list);
    bool postFooterWriteReq(const std::vector<FooterData*>& list);
    bool postAnnulusWriteReq(AnnulusData* record);

protected:
    std::uint32_t threadFunction(void* data) override;

private:
    bool post(ThreadMsgBase* message);

    // Atomic because running() may be called from a thread other than the one that changes it.
    std::atomic<bool> m_running{false};
};

}  // namespace AnnulusFileIO
