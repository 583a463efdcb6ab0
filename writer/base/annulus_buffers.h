#pragma once
// Byte buffers of the annulus pipeline. They hold bytes only and do no I/O. Owned memory comes
// from the system's page allocator, so the pages of a large buffer that are never written cost
// nothing.

#include <cstddef>
#include <cstdint>
#include "writer/base/Util.h"

namespace AnnulusFileIO {

// Page memory with no user-space heap behind it: read-write, zero-filled, committed on first touch.
// filledInOrder: the memory is written from its start on, so it may be committed in large pages
// (far fewer faults; at most one large page beyond what was written), all but its first large
// page's worth.
void* allocatePages(std::uint64_t size, bool filledInOrder = false);  // nullptr when refused (or size is 0)
bool releasePages(void* address, std::uint64_t size);
// A copy into page memory far larger than the caches (the hand-over ring, annulus buffers): long
// runs are stored past the caches, which spares reading every line before it is overwritten.
void copyIntoPages(void* to, const void* from, std::size_t n);

// Heap bytes, owned or borrowed.
class BinaryBuffer {
public:
    BinaryBuffer() = default;
    // Borrowed memory: never allocated or freed here.
    BinaryBuffer(void* borrowed, std::uint64_t size);
    virtual ~BinaryBuffer();
    BinaryBuffer(const BinaryBuffer&) = delete;
    BinaryBuffer& operator=(const BinaryBuffer&) = delete;

    virtual std::uint8_t* getData() const { return m_data; }
    // The buffer then borrows address (owned memory is freed first).
    virtual void setData(void* address);
    virtual std::uint64_t getSize() const { return m_size; }
    // Owned memory is always allocated anew (contents are not kept); std::bad_alloc when refused.
    virtual void setSize(std::uint64_t size);

    bool isBorrowed() const { return m_borrowed != 0; }
    // Switches to borrowing (the owned memory is freed) or back to owning (nothing held).
    void setBorrowed(bool borrowed);
    // Trades memory, sizes and ownership with other.
    void swap(BinaryBuffer& other);

private:
    void freeOwned();

    std::uint8_t m_borrowed = 0;
    std::uint8_t* m_data = nullptr;
    std::uint64_t m_size = 0;
};

// Page memory that only grows and is reused for every request that is not larger.
class AdjestBinaryBuffer {
public:
    AdjestBinaryBuffer() = default;
    virtual ~AdjestBinaryBuffer();
    AdjestBinaryBuffer(const AdjestBinaryBuffer&) = delete;
    AdjestBinaryBuffer& operator=(const AdjestBinaryBuffer&) = delete;

    virtual std::uint8_t* getData() const { return m_data; }
    virtual std::uint64_t getSize() const { return m_size; }
    // std::runtime_error("::VirtualAlloc error") when refused; the buffer then holds nothing.
    virtual void setSize(std::uint64_t size);

private:
    void release();

    std::uint8_t* m_data = nullptr;
    std::uint64_t m_size = 0;
};

template <class T>
class BufferBase {
public:
    BufferBase() = default;
    virtual ~BufferBase() = default;
    BufferBase(const BufferBase&) = delete;
    BufferBase& operator=(const BufferBase&) = delete;

    virtual bool hasData() = 0;
    virtual void setSize(std::uint64_t size) {
        m_memory.setSize(size);
        reset();
    }
    virtual void reset() = 0;

    std::uint8_t* memory() const { return m_memory.getData(); }
    std::uint64_t capacity() const { return m_memory.getSize(); }

protected:
    T m_memory;
};

// The body buffer of one annulus of one file: reserve-then-commit writes, a cut and its overflow.
class Buffer : public BufferBase<BinaryBuffer> {
public:
    struct WriteArea {
        std::uint8_t* address = nullptr;
        std::uint64_t reserved = 0;
    };
    struct Overflow {
        const std::uint8_t* address = nullptr;
        std::uint64_t length = 0;
    };

    Buffer() { reset(); }
    explicit Buffer(std::uint64_t size) { setSize(size); }

    void reset() override;
    bool hasData() override { return m_area.reserved != 0; }

    bool reserve(std::uint64_t n);
    void commit();
    void cancelReservation() { m_area = m_previous; }
    bool setLimit(std::uint64_t n);
    bool isFull() const { return m_cutSet != 0 && m_used >= m_cut; }
    Overflow getOverflow() const;
    // Only on a buffer that was just reset.
    void append(const std::uint8_t* address, std::uint64_t length);
    // Builds in the memory of `other` from now on (its own is freed); only on an empty buffer.
    void shareMemoryOf(const Buffer& other) {
        m_memory.setData(other.memory());
        reset();
    }
    // Trades memory with other; only between buffers without data. Cuts stay where they are.
    void swapMemory(Buffer& other);

    std::uint8_t* writeAddress() const { return m_area.address; }
    std::uint64_t reservedLength() const { return m_area.reserved; }
    std::uint64_t cutLength() const { return m_cut; }
    std::uint64_t usedLength() const { return m_used; }
    bool cutSet() const { return m_cutSet != 0; }

private:
    WriteArea m_area;
    WriteArea m_previous;
    std::uint64_t m_cut = 0;
    std::uint64_t m_used = 0;
    std::uint8_t m_cutSet = 0;
};

// The locked fill buffer of the recording-media file.
class BufferUserData : public BufferBase<AdjestBinaryBuffer>, public Util::CriticalSection {
public:
    BufferUserData();

    bool hasData() override;  // the state byte
    void setSize(std::uint64_t size) override;
    void reset() override;

    void write(const void* address, std::uint32_t length, std::uint32_t& written);
    bool isFull();
    std::uint32_t getWritePosition();

private:
    std::uint32_t m_writePosition = 0;
    std::uint8_t m_state = 0;
};

}  // namespace AnnulusFileIO
