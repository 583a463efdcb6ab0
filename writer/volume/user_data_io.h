#pragma once
// File I/O for files outside the clip essence: a virtual file (pointer, virtual size,
// allocated size) over a disc file, extended and truncated with zero filling. In modes 0 and 1
// posted writes run on a worker thread of the object; mode 2 runs them on the caller's thread.
// Each write runs in a write controller that can roll back what a failed attempt moved, and is
// retried. A failure is kept as the last error for the next synchronising call.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include "writer/base/Util.h"
#include "writer/base/annulus_buffers.h"
#include "writer/volume/usb_manager.h"
#include "writer/volume/zyma_file.h"

namespace NorlWriter {
struct UserDataWriterTestAccess;
}

namespace AnnulusFileIO {

// Guards every read, write, end-of-file change, allocation and close of any user-data file.
std::mutex& userDataLock();

class UserDataFileIOImpl : private Util::ThreadManager {
public:
    static constexpr std::int64_t kUnit = 65536;  // allocation unit, 32 blocks

    // One write of a buffer at the owner's file pointer. It counts what it adds to the owner's
    // allocated size and pointer, so that a failed attempt can be undone before the next.
    class UserDataWriteController {
    public:
        UserDataWriteController(UserDataFileIOImpl& owner, std::shared_ptr<BufferUserData> buffer);
        UserDataWriteController(const UserDataWriteController&) = delete;
        UserDataWriteController& operator=(const UserDataWriteController&) = delete;
        ~UserDataWriteController();

        bool prepare(bool& flag);
        // Moves the buffer's bytes to the file; false with error() set when an attempt fails.
        bool writeProcImpl();
        void rollBack();
        std::uint32_t maxRetryCount() const;
        // Lets go of the buffer, emptied for its next use; once.
        void clearnup();

        std::uint32_t error() const { return m_error; }
        const std::list<FreeBlockArea>& areas() const { return m_areas; }

    private:
        bool fail(std::uint32_t error);

        UserDataFileIOImpl& m_owner;
        std::shared_ptr<BufferUserData> m_buffer;
        std::list<FreeBlockArea> m_areas;
        std::int64_t m_allocatedBytes = 0;  // added to the owner's allocated size
        std::int64_t m_pointerBytes = 0;    // added to the owner's file pointer
        std::uint32_t m_error = 0;
    };

    UserDataFileIOImpl(std::wstring qarinPath, int mode, bool flushPolicy);
    UserDataFileIOImpl(const UserDataFileIOImpl&) = delete;
    UserDataFileIOImpl& operator=(const UserDataFileIOImpl&) = delete;
    // Stops the worker thread after the requests already posted.
    ~UserDataFileIOImpl() override;

    std::uint32_t setup(std::uint32_t maxStep, int clipType, bool tesk, std::int64_t discMargin);
    std::uint32_t open(std::shared_ptr<ZYMAFile> file);
    // Writes the bytes at the file pointer at once, or keeps the failure as the last error.
    std::uint32_t write(const void* data, std::uint32_t size);
    // Posts the buffer's bytes for writing at the file pointer; the buffer is reset once written.
    // A failure surfaces at the next synchronising call.
    void write(std::shared_ptr<BufferUserData> buffer);
    // Writes the buffer when it holds data, then synchronises.
    std::uint32_t flush(std::shared_ptr<BufferUserData> buffer);
    // True while the engine holds the buffer: posted and not yet written.
    bool isPosted(const BufferUserData* buffer);
    // Waits until every posted request has run; the last error.
    std::uint32_t writeSynchronize();
    std::uint32_t getLastResult();
    void waitForWriterThreadExit();
    std::uint32_t read(void* dest, std::uint32_t bytesToRead, std::uint32_t& bytesRead);
    std::uint32_t seek(std::int64_t pointer);
    std::int64_t getFilePointer();  // the last error in place of the value when there is one
    std::int64_t getFileSize();
    std::uint32_t setEndOfFile();
    std::uint32_t setFileTime(std::int64_t creation, std::int64_t lastAccess, std::int64_t lastWrite);
    std::uint32_t close();

    std::int64_t allocatedSize() const { return m_fileAllocatedSize; }

    // Placing the file's space through the free-space manager (user_data_alloc.cpp).
    // Bytes of the manager's current area, in whole 64 KiB units; moves on past an empty area.
    std::uint32_t getCurruentFreeBlockBytes(std::int64_t& bytes);
    // The area for a byte count, and whether it lies before the manager's search start.
    virtual std::uint32_t getBlockFromBytes(std::int64_t bytes, FreeBlockArea& area, bool& wrapped);
    // reportMode 0 logs every area, 1 leaves the write rotation counter alone; freeBlocks cuts
    // the steps to the current area's free bytes (always so on write-once media).
    std::uint32_t allocate(std::int64_t bytes, std::list<FreeBlockArea>& areas, int reportMode, bool freeBlocks);
    // Moves the file's blocks from fileOffset on into the areas, in order.
    std::uint32_t reAllocate(std::int64_t fileOffset, const std::list<FreeBlockArea>& areas);
    // The allocated areas that hold [start, start + size).
    void getAllocatedArea(std::int64_t start, std::int64_t size, std::list<FreeBlockArea>& out);
    std::list<FreeBlockArea> allocationList();

private:
    friend struct NorlWriter::UserDataWriterTestAccess;
    struct Message;
    std::uint32_t threadFunction(void* data) override;
    void post(std::shared_ptr<Message> message);
    void execute(Message& message);
    std::uint32_t writeImpl(std::shared_ptr<BufferUserData> buffer);
    std::uint32_t zeroFilledSetEndOfFile();
    std::uint32_t setEndOfFileReal();
    std::uint32_t realFileSize(std::int64_t& size);
    std::int64_t remainingBytes();
    // Whether the volume's free room holds that many blocks more.
    bool roomFor(std::uint64_t blocks);
    void setLastError(std::uint32_t error);
    void trimAllocationList(std::int64_t bytes);

    std::int64_t m_fileAllocatedSize = 0;
    std::int64_t m_currentFilePointer = 0;
    std::int64_t m_virtualFileSize = 0;
    std::int64_t m_openedFileSize = 0;
    std::shared_ptr<ZYMAFile> m_file;
    std::list<FreeBlockArea> m_allocationList;
    std::uint32_t m_maxStep = kUnit;
    std::wstring m_qarinPath;
    std::shared_ptr<ZYMAVolume> m_volume;
    std::shared_ptr<USBManager> m_manager;
    bool m_flushPolicy;
    bool m_writeOnce = false;
    std::shared_ptr<UserDataWriteController> m_current;
    Util::CriticalSection m_errorLock;
    std::uint32_t m_lastError = 0;
    std::set<const BufferUserData*> m_posted;
    int m_mode;
    bool m_threadRunning = false;
};

}  // namespace AnnulusFileIO
