#pragma once
// Boundary-tag pool of the parser and of the metadata library. Links inside an area are 32-bit
// offsets from the area start, so a block header stays 20 bytes on a 64-bit build; block sizes
// step by 8 so that the bytes handed out are 8-aligned (areas must start 8-aligned).

#include <cstddef>
#include <cstdint>
#include <exception>

class XMLPoolExhausted : public std::exception {
public:
    const char* what() const noexcept override { return "parser pool exhausted"; }
};

class XMLFreeList {
public:
    static constexpr int kSharedPoolIndex = 10;
    static constexpr std::uint32_t kWorkBufferSize = 131072;
    static constexpr std::uint32_t kAreaHeader = 100;
    static constexpr std::uint32_t kBlockHeader = 20;
    static constexpr std::uint32_t kCellsPerChunk = 50;
    static constexpr std::uint32_t kSmallCellPayload = 32;  // holds one XMLString object
    static constexpr std::uint32_t kBufferCellPayload = 128;

    struct Stats {
        std::uint32_t bytesInUse, bytesFree, allocations, releases, peakInUse;
    };

    // The pool context of a work buffer (0) or of the shared pool (10).
    static XMLFreeList& context(int index);
    // The context of the calling thread's work buffer.
    static XMLFreeList& current();

    void initialize(int index, void* area, std::size_t size);
    void reset();

    void* allocateNoThrow(std::size_t size);
    // Unwinds to the innermost unwinding point on exhaustion; without one, releases the
    // temporary blocks and answers null.
    void* allocate(std::size_t size);
    void release(void* p);
    void* allocateStringBuffer(std::size_t size);
    void releaseStringBuffer(void* p, std::uint32_t capacity);
    void* allocateStringObject();
    void releaseCell(void* cell);
    bool compactCellCaches(bool reclaimTemporary);
    void releaseTemporaryBlocks();
    bool pushJumpBuffer();
    bool popJumpBuffer();
    void dumpFreeBlocks() const;

    // Runs body as an unwinding point: true when it completed, false when the pool ran out
    // inside it (its node is then already gone).
    template <class F>
    bool runGuarded(F&& body) {
        int saved = m_persistent;
        m_persistent = 1;
        if (!pushJumpBuffer()) {
            m_persistent = 0;
            return false;
        }
        m_persistent = saved;
        try {
            body();
        } catch (const XMLPoolExhausted&) {
            return false;
        } catch (...) {
            popJumpBuffer();
            throw;
        }
        popJumpBuffer();
        return true;
    }

    int persistentMarking() const { return m_persistent; }
    void setPersistentMarking(int on) { m_persistent = on ? 1 : 0; }
    int index() const { return m_index; }
    Stats stats() const { return {m_inUse, m_free, m_allocs, m_releases, m_peak}; }
    bool initialized() const { return m_base != nullptr; }
    bool owns(const void* p) const;
    // Test views: free blocks as (offset, size) and block size behind a user pointer.
    std::size_t freeBlockCount() const;
    std::int32_t blockSizeOf(const void* user) const;
    bool isPersistent(const void* user) const;
    bool cellInUse(const void* payload) const;

private:
    struct Block;
    struct Cell;
    Block* at(std::uint32_t off) const;
    std::uint32_t offOf(const void* p) const;
    void unlink(Block* b);
    void pushFront(Block* b);
    Block* following(Block* b) const;
    void releaseBlock(Block* b);
    void* takeCell(bool big);
    bool compactChain(std::uint32_t& chain, std::uint32_t& freeList, std::uint32_t cellSize,
                      bool reclaim);

    int m_index = 0;
    unsigned char* m_base = nullptr;
    std::uint32_t m_areaSize = 0;
    std::uint32_t m_sentNext = 0, m_sentPrev = 0;  // 0 stands for the sentinel
    std::uint32_t m_freeSmall = 0, m_freeBig = 0;
    std::uint32_t m_chainSmall = 0, m_chainBig = 0;
    std::uint32_t m_inUse = 0, m_free = 0, m_allocs = 0, m_releases = 0, m_peak = 0;
    std::uint32_t m_jumpTop = 0;
    int m_persistent = 1;
};

// Base of every parser object: class allocation goes to the calling thread's pool.
class XMLMMObject {
public:
    virtual ~XMLMMObject() = default;
    static void* operator new(std::size_t size);
    static void operator delete(void* p);
};
