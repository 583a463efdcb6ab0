#pragma once
// The clip writer's implementation: the caller's bytes pass the held chunk, the optional wrapped
// layer and the framing checks into a ring that the worker thread's reader drains.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "writer/api/ClipWriter.h"
#include "writer/base/Util.h"
#include "writer/metafiles/clip_param.h"
#include "writer/recording/rec_edit_unit_source.h"

namespace NorlWriter {

class DataSplitter;
class TRUVDriver2Exception;

class FileBufferBase {
public:
    explicit FileBufferBase(std::size_t capacity) { m_bytes.reserve(capacity); }
    FileBufferBase(const FileBufferBase&) = delete;
    FileBufferBase& operator=(const FileBufferBase&) = delete;
    virtual ~FileBufferBase() = default;
    virtual std::int64_t length() const { return static_cast<std::int64_t>(m_bytes.size()); }
    virtual std::uint8_t* data() { return m_bytes.data(); }

protected:
    std::vector<std::uint8_t> m_bytes;
};

class WriterBufferIf {
public:
    virtual ~WriterBufferIf() = default;
    virtual void WriteImpl(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written, bool raise) = 0;
    // Where a held chunk of this length may wait so that its release copies nothing: memory that
    // stays the target's alone until the next WriteImpl; null for the chunk's own buffer.
    virtual std::uint8_t* holdingArea(std::uint32_t) { return nullptr; }
};

// Holds back the latest chunk so that SetFileSize can still cut the end of the clip.
class WriterBuffer {
public:
    class TemporaryBuffer : public FileBufferBase {
    public:
        TemporaryBuffer() : FileBufferBase(65536) {}
        void assign(const std::uint8_t* data, std::uint32_t length) { m_bytes.assign(data, data + length); }
        void clear() { m_bytes.clear(); }
    };

    explicit WriterBuffer(WriterBufferIf& target) : m_target(target) {}
    WriterBuffer(const WriterBuffer&) = delete;
    WriterBuffer& operator=(const WriterBuffer&) = delete;

    void write(const void* data, std::uint32_t length, std::uint32_t* written);
    void flush(bool raise);
    bool setFileSize(std::int64_t size);
    std::int64_t total() const { return m_total; }

private:
    std::uint32_t heldLength() const { return m_heldLength; }
    void drop();

    TemporaryBuffer m_held;
    // The held chunk: in m_held, or in the target's holding area.
    const std::uint8_t* m_heldAt = nullptr;
    std::uint32_t m_heldLength = 0;
    std::int64_t m_total = 0;
    WriterBufferIf& m_target;
};

struct KeptBytes;
class KeptBuffer;

// The ring between the caller's thread and the worker's reader. Elements that the reader took in
// place may stay in the ring while the engine still needs them (see keep).
class DataBuffer : public ElementLender, public std::enable_shared_from_this<DataBuffer> {
public:
    static constexpr std::uint32_t kSize = 33554432;
    static constexpr std::uint32_t kWakeThreshold = 16777216;

    DataBuffer();
    ~DataBuffer() override;
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    // A write of bytes that were put in place through stage() copies nothing.
    bool write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written, std::uint32_t timeoutMs);
    // Room for the next write of up to length bytes, in one piece where that write will put them,
    // or null when there is none now. The reader sees nothing of it before that write.
    std::uint8_t* stage(std::uint32_t length);
    // Bytes taken, or -1 at the end of the data.
    std::int32_t read(std::uint8_t* destination, std::uint32_t length);
    // The reader's side without a copy: up to length bytes that lie in one piece at the read
    // position, or -1 at the end of the data. They stay in the ring, and count as taken space,
    // until release. With atLeast, waits until that many lie in one piece there, unless the ring's
    // end comes first or the data ends.
    std::int32_t view(const std::uint8_t*& at, std::uint32_t length, std::uint32_t atLeast = 1);
    void release();
    // Frees only the first n viewed bytes; the rest are at the read position again.
    void release(std::uint32_t n);
    void setEndOfData();
    void abort();
    // A buffer over viewed bytes that have been or will be released, which keeps them from being
    // overwritten until it is gone; null for bytes outside the present view, or when keeping them
    // would hold back too much of the ring. A writer that waits for room while the reader waits
    // for data gets the kept bytes' room: they move out of the ring first.
    TRUVSource2::Buffer keep(const std::uint8_t* bytes, std::uint32_t length) override;
    // Bytes the reader has released that kept elements still hold in the ring.
    std::uint32_t heldByKept();
    std::uint32_t count();
    bool spaceSignalled() { return m_spaceAvailable.lock(0); }

private:
    void put(const std::uint8_t* data, std::uint32_t n);
    void take(std::uint8_t* destination, std::uint32_t n);
    // With the lock held: the bytes to read now, or 0 at the end of the data.
    std::uint32_t waitForData(std::uint32_t length, std::uint32_t atLeast = 1);
    void freed(std::uint32_t n);
    // With the lock held: the reader has released n more bytes.
    void consumed(std::uint32_t n);
    // With the lock held: frees what no kept element holds any longer.
    void advanceTail();
    void restartIfEmpty();
    void evictKept();
    void unkeep(const std::shared_ptr<KeptBytes>& kept);
    friend class KeptBuffer;
    friend struct ClipWriterTestAccess;

    struct RingRelease {
        void operator()(std::uint8_t* ring) const;
    };
    std::unique_ptr<std::uint8_t, RingRelease> m_ring;
    std::uint32_t m_write = 0, m_read = 0, m_count = 0;
    std::uint32_t m_viewed = 0;
    // Released bytes not yet free, because a kept element lies at or after the first of them.
    std::uint32_t m_held = 0;
    // Bytes the reader has released since the start; kept elements are placed by it.
    std::uint64_t m_released = 0;
    std::deque<std::shared_ptr<KeptBytes>> m_kept;
    std::uint32_t m_staged = 0;
    // What a waiting reader needs in the ring before it is woken.
    std::uint32_t m_dataWanted = 1;
    Util::CriticalSection m_lock;
    Util::Event m_dataAvailable{false, true};
    Util::Event m_spaceAvailable{true, true};
    std::uint32_t m_wake = 0;
    bool m_endOfData = false;
    bool m_abort = false;
    // Waits for the space event up to the time-out; true when it was signalled.
    using SpaceWait = std::function<bool(Util::Event& space, std::uint32_t timeoutMs)>;
    SpaceWait m_spaceWait;
};

class ClipWriterImpl : public Util::ThreadManager, public WriterBufferIf {
public:
    ClipWriterImpl();
    ~ClipWriterImpl() override;

    void create(const std::wstring& root, const std::wstring& name, const _Clip_Param& param);
    void Write(const void* data, std::uint32_t length, std::uint32_t* written);
    void SetFileSize(std::int64_t size);
    void Close(NORL_TRUNCATE_STATUS& status);
    std::wstring GetClipId();
    std::int64_t GetFileSize();
    void Seek(std::int64_t* position);
    void setLoggerCallBack(std::function<void(std::string)> receiver);

    void WriteImpl(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written, bool raise) override;
    std::uint8_t* holdingArea(std::uint32_t length) override;

protected:
    std::uint32_t threadFunction(void* data) override;

private:
    friend struct ClipWriterTestAccess;
    void WriteImplInner(const std::uint8_t* data, std::uint32_t length);
    void wrappedLayer(const std::uint8_t* data, std::uint32_t length);
    void framingWalk(const std::uint8_t* data, std::uint32_t length);
    void valueLength(std::uint64_t length);
    // The footer partition's first 512 bytes, from its key.
    void footerArea(const std::uint8_t* area);
    void captureHeader(const std::uint8_t* data, std::uint32_t length);
    void raiseRecorded(const wchar_t* function);
    void CloseImpl();
    void closeQuietly(NorlWriterException& e);
    void checkRepair(NorlWriterException& e);
    // The recording engine's repair of the volume (mapped 0 to 3); 0 without an engine.
    std::int32_t repairVolume();
    // Ends a clip that a call refused, or that is dropped without its Close: the worker stops
    // without finishing it, so nothing of it is committed.
    void abandon();
    // The refusal e ends the clip: it carries the repair's status, and every later call raises it.
    [[noreturn]] void refuse(const NorlWriterException& e);
    bool workerRunning() const { return m_threadStarted && m_initResult == 0 && !m_initError; }
    void parse();

    std::int64_t m_accepted = 0;
    std::shared_ptr<DataBuffer> m_buffer;
    std::wstring m_clipId;
    std::wstring m_root, m_name;
    _Clip_Param m_param{};
    std::shared_ptr<DataSplitter> m_splitter;
    std::int32_t m_analysisKind = 1;

    // Header capture: the first 512 bytes, then the splitter's copy.
    std::uint8_t m_staging[512] = {};
    std::uint32_t m_stagingFill = 0;
    int m_captureState = 0;

    Util::Event m_waitInit{false, true};

    // Framing walk.
    int m_walkState = 0;
    std::uint32_t m_need = 16;
    std::uint32_t m_held = 0;
    std::uint8_t m_walkArea[512] = {};
    std::uint64_t m_skip = 0;
    bool m_inBodyPack = false;
    std::uint64_t m_bodyValueLength = 0;
    // Where the walk is in the stream, and the key it read last and where: a refusal names them.
    std::uint64_t m_walkPosition = 0;
    std::uint64_t m_keyAt = 0;
    std::uint8_t m_key[16] = {};

    std::uint32_t m_initResult = 0;
    bool m_initError = false;
    std::string m_initErrorText;
    std::uint32_t m_initErrorCode = 0;
    Util::Event m_waitClose{false, true};
    std::uint32_t m_closeResult = 0;
    bool m_engineError = false;
    std::shared_ptr<TRUVDriver2Exception> m_engineException;
    std::string m_closeErrorText;
    bool m_closeUnknown = false;
    // Set for a standard exception even when its text is empty, so Close never reports success.
    bool m_closeStdError = false;
    bool m_threadStarted = false;
    // Close has run, well or badly; the clip was abandoned; the refusal that ended it.
    bool m_closed = false;
    std::atomic<bool> m_abandoned{false};
    std::unique_ptr<NorlWriterException> m_refusal;

    WriterBuffer m_writer{*this};
    std::uint32_t m_writeTimeout = 90000;

    // Wrapped layer.
    int m_mode = 0;
    int m_kind = 0;
    std::uint32_t m_wrapNeed = 17;
    std::vector<std::uint8_t> m_collected;
    std::uint64_t m_valueLeft = 0;
};

}  // namespace NorlWriter
