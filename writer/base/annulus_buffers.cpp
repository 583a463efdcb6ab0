/*
 * Provides page memory straight from mmap and the buffers built on it. BinaryBuffer owns or
 * borrows its memory, while AdjestBinaryBuffer owns a mapping that it replaces only to grow.
 * Buffer adds reserve, fill, commit on top of the first, with a cut beyond which bytes count as
 * overflow; BufferUserData adds a lock and a write position on top of the second. A size must be
 * set before either can take bytes, and reset rewinds the bookkeeping without clearing memory.
 */
#include "writer/base/annulus_buffers.h"

#include <sys/mman.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <new>
#include <stdexcept>
#include <utility>
#include "writer/base/NorlLogger.h"
#include "platform/win32/last_error.h"

namespace AnnulusFileIO {

namespace {

constexpr std::uint64_t kLargePage = 2u << 20;
constexpr std::size_t kStreamedCopy = 4096;

}  // namespace

void* allocatePages(std::uint64_t size, bool filledInOrder) {
    // mmap refuses a zero length, so this returns early and leaves the last error untouched.
    if (size == 0 || size > static_cast<std::uint64_t>(SIZE_MAX)) return nullptr;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (p == MAP_FAILED) {
        win32::setLastErrorFromErrno(errno);
        return nullptr;
    }
    // Only a hint: without large pages the memory is the same, in small pages. The first large
    // page's worth stays in small pages: a short fill (most clips' first bytes, a whole short clip)
    // then commits only the pages it reaches instead of clearing a large page.
    if (filledInOrder && size > 2 * kLargePage)
        ::madvise(static_cast<std::uint8_t*>(p) + kLargePage, static_cast<std::size_t>(size - kLargePage),
                  MADV_HUGEPAGE);
    return p;
}

void copyIntoPages(void* destination, const void* source, std::size_t n) {
    auto* to = static_cast<std::uint8_t*>(destination);
    const auto* from = static_cast<const std::uint8_t*>(source);
#if defined(__SSE2__)
    // Short copies stay in the caches, where their next reader finds them.
    if (n >= kStreamedCopy) {
        // Streaming stores need a 16-byte aligned destination. An address ending in 5 gives a head
        // of 11; an aligned one gives 16 % 16 = 0.
        const std::size_t head = (16 - reinterpret_cast<std::uintptr_t>(to) % 16) % 16;
        std::memcpy(to, from, head);
        to += head, from += head, n -= head;
        // Continuing that example with n = 4096: 4085 bytes remain, 63 rounds move 4032, and the
        // closing memcpy takes the last 53.
        for (; n >= 64; to += 64, from += 64, n -= 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(to), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + 48), d);
        }
        // Ordered before whatever tells another thread that the bytes are there.
        _mm_sfence();
    }
#endif
    std::memcpy(to, from, n);
}

// size must be the one the mapping was made with. Null counts as success, so empty buffers need no
// check.
bool releasePages(void* address, std::uint64_t size) {
    if (!address) return true;
    if (::munmap(address, static_cast<std::size_t>(size)) == 0) return true;
    win32::setLastErrorFromErrno(errno);
    return false;
}

BinaryBuffer::BinaryBuffer(void* borrowed, std::uint64_t size)
    : m_borrowed(1), m_data(static_cast<std::uint8_t*>(borrowed)), m_size(size) {}

BinaryBuffer::~BinaryBuffer() { freeOwned(); }

void BinaryBuffer::freeOwned() {
    if (m_borrowed == 0) releasePages(m_data, m_size);
    if (m_borrowed == 0) m_data = nullptr;
}

// m_size stays as it was, so address must offer at least that many bytes.
void BinaryBuffer::setData(void* address) {
    freeOwned();
    m_borrowed = 1;
    m_data = static_cast<std::uint8_t*>(address);
}

void BinaryBuffer::setSize(std::uint64_t size) {
    if (m_borrowed == 0) {
        freeOwned();
        // Zeroed before allocating, so a refusal leaves a consistent empty buffer. A borrowing
        // buffer only records the new size.
        m_size = 0;
        if (size != 0) {
            m_data = static_cast<std::uint8_t*>(allocatePages(size, true));
            if (!m_data) throw std::bad_alloc();
        }
    }
    m_size = size;
}

void BinaryBuffer::setBorrowed(bool borrowed) {
    freeOwned();
    m_data = nullptr;
    m_size = 0;
    m_borrowed = borrowed ? 1 : 0;
}

void BinaryBuffer::swap(BinaryBuffer& other) {
    // The ownership flag travels with its pointer, so each mapping is still freed once, by whoever
    // holds it last.
    std::swap(m_borrowed, other.m_borrowed);
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
}

AdjestBinaryBuffer::~AdjestBinaryBuffer() { release(); }

void AdjestBinaryBuffer::release() {
    if (m_data && !releasePages(m_data, m_size)) {
        NorlLogger::logWrite(1, NorlLogger::LOG_WARN, false, L"BinaryBuffer.cpp",
                             L"AnnulusFileIO::AdjestBinaryBuffer::release", 87,
                             L"::VirtualFree error GetLastError=0x%08X", win32::getLastError());
    }
    m_data = nullptr;
}

void AdjestBinaryBuffer::setSize(std::uint64_t size) {
    // After 8192, a request for 4096 keeps the 8192 bytes and their contents; growing discards the
    // contents.
    if (size <= m_size) return;
    release();
    m_size = 0;
    // The page allocator of the original platform takes a 32-bit size.
    m_data = static_cast<std::uint8_t*>(allocatePages(size & 0xFFFFFFFFu));
    if (!m_data) {
        NorlLogger::logWrite(1, NorlLogger::LOG_WARN, false, L"BinaryBuffer.cpp",
                             L"AnnulusFileIO::AdjestBinaryBuffer::setSize", 123,
                             L"::VirtualAlloc error GetLastError=0x%08X", win32::getLastError());
        throw std::runtime_error("::VirtualAlloc error");
    }
    m_size = size & 0xFFFFFFFFu;
}

void Buffer::reset() {
    m_area.address = m_memory.getData();
    m_area.reserved = 0;
    m_previous = m_area;
    m_cut = 0;
    m_used = 0;
    m_cutSet = 0;
}

bool Buffer::reserve(std::uint64_t n) {
    const std::uint64_t size = m_memory.getSize();
    // Subtracting instead of adding avoids overflow for a huge n. With size 100 and 90 used, 10
    // fits and 11 is refused.
    if (m_used > size || n > size - m_used) return false;
    m_previous = m_area;
    m_area.reserved = n;
    return true;
}

// Call once per reserve: reserved keeps its value, which hasData tests, so a second commit would
// advance again. Updating m_previous makes a later cancel return to this point.
void Buffer::commit() {
    m_area.address += m_area.reserved;
    m_used += m_area.reserved;
    m_previous = m_area;
}

bool Buffer::setLimit(std::uint64_t n) {
    if (n > m_memory.getSize()) return false;
    m_cut = n;
    // A separate flag, because 0 is a valid cut and must differ from no cut at all.
    m_cutSet = 1;
    return true;
}

void Buffer::swapMemory(Buffer& other) {
    m_memory.swap(other.m_memory);
    // Addresses must follow the traded memory; used counts are not traded, hence the need for
    // empty buffers.
    for (Buffer* b : {this, &other}) {
        b->m_area.address = b->m_memory.getData();
        b->m_previous = b->m_area;
    }
}

Buffer::Overflow Buffer::getOverflow() const {
    // With a cut at 100 and 130 used, the overflow is 30 bytes starting at offset 100.
    if (m_used <= m_cut) return {};
    return {m_memory.getData() + m_cut, m_used - m_cut};
}

void Buffer::append(const std::uint8_t* address, std::uint64_t length) {
    const std::uint64_t n = std::min(length, m_memory.getSize());
    // memmove, since the source may lie in this same memory. Bytes go to the start, not the write
    // address, and any beyond capacity are dropped.
    if (n != 0) std::memmove(m_memory.getData(), address, static_cast<std::size_t>(n));
    m_area.reserved = n;
    m_area.address += n;
    m_used += n;
    m_previous = m_area;
}

BufferUserData::BufferUserData() { reset(); }

bool BufferUserData::hasData() {
    lock();
    const bool state = m_state != 0;
    unlock();
    return state;
}

void BufferUserData::setSize(std::uint64_t size) {
    // reset locks again while this lock is held, which works because the section is re-entrant.
    // The catch must unlock by hand before rethrowing.
    lock();
    try {
        m_memory.setSize(size);
    } catch (...) {
        unlock();
        throw;
    }
    reset();
    unlock();
}

void BufferUserData::reset() {
    lock();
    m_writePosition = 0;
    m_state = 0;
    unlock();
}

void BufferUserData::write(const void* address, std::uint32_t length, std::uint32_t& written) {
    written = 0;
    const std::uint64_t size = m_memory.getSize();
    if (m_writePosition >= size || !address) return;
    // Takes what fits: at position 90 of 100, a length of 20 writes 10, and the caller learns this
    // from written.
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size - m_writePosition, length));
    std::memcpy(m_memory.getData() + m_writePosition, address, n);
    m_writePosition += n;
    written = n;
}

// The position is 32 bits wide, so it could never equal a capacity of 4 GiB or more. A buffer with
// no memory counts as full.
bool BufferUserData::isFull() { return m_memory.getSize() < (1ull << 32) && m_writePosition == m_memory.getSize(); }

std::uint32_t BufferUserData::getWritePosition() { return m_writePosition; }

}  // namespace AnnulusFileIO
