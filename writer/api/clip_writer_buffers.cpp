// The clip writer's hand-over: the chunk held back for SetFileSize and the ring the worker reads.
#include "writer/api/clip_writer_impl.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include "writer/base/annulus_buffers.h"

namespace NorlWriter {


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

}  // namespace NorlWriter
