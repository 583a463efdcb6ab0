/*
 * Hands out memory from one caller-supplied area by best fit over a doubly linked free list,
 * merging neighbours as blocks come back. String objects and 128-byte buffers come instead from
 * cells, cut 50 at a time from chunks that are themselves pool blocks. Blocks and cells carry a
 * persistent or temporary mark, taken from m_persistent at allocation, which decides what a bulk
 * release may reclaim. When no block fits, empty chunks are given back first; after that, allocate
 * either throws to the innermost runGuarded or frees the temporary blocks and returns null.
 * Nothing can be allocated before initialize succeeds, and no method here takes a lock.
 */
#include "writer/metalib/xml_free_list.h"

#include <climits>
#include <cstring>
#include <new>

#include "writer/metalib/meta_log.h"

// Sizes include this 20-byte header. nextFree and prevFree are meaningful only while the block is
// free, and offset 0 can mean "none" because the first block starts at offset 100.
struct XMLFreeList::Block {
    std::int32_t prevSize;  // size of the free block before this one, 0 when that one is in use
    std::int32_t size;      // > 0 free, < 0 in use, INT32_MIN end of area
    std::uint32_t mark;     // 255 persistent, 0 temporary
    std::uint32_t nextFree;
    std::uint32_t prevFree;
};
static_assert(sizeof(XMLFreeList::Stats) == 20, "stats are five words");

// The 16-byte header keeps the payload 8-aligned. A cell does not record whether it is small or
// big, so releaseCell has to work that out from its address.
struct XMLFreeList::Cell {
    std::uint8_t state;  // 0 in use, 255 free
    std::uint8_t mark;
    std::uint8_t pad[2];
    std::uint32_t nextFree;
    std::uint32_t spare[2];
};

namespace {
constexpr std::uint32_t kCellHeader = 16;
constexpr std::uint32_t kChunkHeader = 16;
// The smallest block there is: a 20-byte header plus one byte, rounded up to 8.
constexpr std::uint32_t kSplitMin = 24;
constexpr std::int32_t kEndMarker = INT32_MIN;
// Keeps a block size within a signed 32-bit field, where in-use sizes are negated: 0x7FFFFF00 plus
// the header rounds to 0x7FFFFF18.
constexpr std::uint32_t kMaxRequest = 0x7FFFFF00u;

std::uint32_t align8(std::uint64_t v) { return static_cast<std::uint32_t>((v + 7) & ~std::uint64_t{7}); }

XMLFreeList g_work;
XMLFreeList g_shared;
}  // namespace

XMLFreeList& XMLFreeList::context(int index) { return index == kSharedPoolIndex ? g_shared : g_work; }

// The library has a single work buffer, so every thread that may parse uses context 0.
XMLFreeList& XMLFreeList::current() { return g_work; }

XMLFreeList::Block* XMLFreeList::at(std::uint32_t off) const {
    return reinterpret_cast<Block*>(m_base + off);
}

std::uint32_t XMLFreeList::offOf(const void* p) const {
    return static_cast<std::uint32_t>(static_cast<const unsigned char*>(p) - m_base);
}

// Only the bookkeeping is dropped; the area itself is not touched. Pointers handed out earlier are
// no longer owned, so release ignores them.
void XMLFreeList::reset() { *this = XMLFreeList(); }

// Every early return leaves m_base null, and the pool then refuses all requests. The shared pool
// takes what lies beyond the first work buffer; any other index takes its own 131072-byte slice.
void XMLFreeList::initialize(int index, void* area, std::size_t size) {
    reset();
    m_index = index;
    if (!area) return;
    unsigned char* base = static_cast<unsigned char*>(area);
    std::size_t avail = 0;
    if (index == kSharedPoolIndex) {
        if (size < kWorkBufferSize) return;
        base += kWorkBufferSize;
        avail = size - kWorkBufferSize;
    } else {
        base += static_cast<std::size_t>(index) * kWorkBufferSize;
        avail = size >= (static_cast<std::size_t>(index) + 1) * kWorkBufferSize ? kWorkBufferSize : 0;
    }
    if (avail > 0x7FFFFFF0u) avail = 0x7FFFFFF0u;
    if (avail < kAreaHeader + 2 * kBlockHeader) return;
    m_base = base;
    m_areaSize = static_cast<std::uint32_t>(avail);
    m_free = m_areaSize;
    // Leaves room for the end marker. A full work buffer gives 131072 - 100 - 20 = 130952 bytes
    // for the first block, so the marker sits at offset 131052 and ends exactly at the area's end.
    std::uint32_t first = (m_areaSize - kAreaHeader - kBlockHeader) & ~7u;
    Block* b = at(kAreaHeader);
    std::memset(b, 0, sizeof(Block));
    b->size = static_cast<std::int32_t>(first);
    Block* end = at(kAreaHeader + first);
    std::memset(end, 0, sizeof(Block));
    end->prevSize = b->size;
    end->size = kEndMarker;
    pushFront(b);
}

// A range test only: it does not prove that p is the start of a block or cell.
bool XMLFreeList::owns(const void* p) const {
    auto* c = static_cast<const unsigned char*>(p);
    return m_base && c >= m_base + kAreaHeader + kBlockHeader && c < m_base + m_areaSize;
}

void XMLFreeList::unlink(Block* b) {
    std::uint32_t next = b->nextFree, prev = b->prevFree;
    if (prev) at(prev)->nextFree = next; else m_sentNext = next;
    if (next) at(next)->prevFree = prev; else m_sentPrev = prev;
    b->nextFree = b->prevFree = 0;
}

void XMLFreeList::pushFront(Block* b) {
    std::uint32_t off = offOf(b);
    b->prevFree = 0;
    b->nextFree = m_sentNext;
    if (m_sentNext) at(m_sentNext)->prevFree = off; else m_sentPrev = off;
    m_sentNext = off;
}

// Must not be called on the end marker, whose size is not a distance to another block.
XMLFreeList::Block* XMLFreeList::following(Block* b) const {
    std::uint32_t size = b->size < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(b->size))
                                     : static_cast<std::uint32_t>(b->size);
    return at(offOf(b) + size);
}

void* XMLFreeList::allocateNoThrow(std::size_t n) {
    if (!m_base || n > kMaxRequest) return nullptr;
    std::uint32_t need = align8(static_cast<std::uint64_t>(n) + kBlockHeader);
    for (;;) {
        Block* best = nullptr;
        for (std::uint32_t o = m_sentNext; o; o = at(o)->nextFree) {
            Block* b = at(o);
            if (static_cast<std::uint32_t>(b->size) >= need &&
                (!best || b->size < best->size))
                best = b;
        }
        // Giving back empty chunks may open a large enough block, so the search starts over. This
        // ends, because each retry has used up at least one chunk.
        if (!best) {
            if (compactCellCaches(false)) continue;
            return nullptr;
        }
        Block* out = best;
        // A remainder of 0, 8 or 16 bytes could not form a block, so it goes along with the
        // request and need grows to match the counters.
        if (static_cast<std::uint32_t>(best->size) - need < kSplitMin) {
            unlink(best);
            need = static_cast<std::uint32_t>(best->size);
            best->size = -best->size;
        } else {
            // The request is cut from the tail, so the free part keeps its place and links in the
            // list. From a free block of 200 with need 120, 80 stay free and the new block starts
            // 80 bytes further on with size -120.
            best->size -= static_cast<std::int32_t>(need);
            out = following(best);
            out->prevSize = best->size;
            out->size = -static_cast<std::int32_t>(need);
            out->nextFree = out->prevFree = 0;
        }
        out->mark = m_persistent ? 255 : 0;
        // Tells the next block that its predecessor is in use; release relies on this zero.
        following(out)->prevSize = 0;
        m_inUse += need;
        m_free -= need;
        ++m_allocs;
        if (m_inUse > m_peak) m_peak = m_inUse;
        return reinterpret_cast<unsigned char*>(out) + kBlockHeader;
    }
}

void* XMLFreeList::allocate(std::size_t n) {
    if (n == 0) n = 1;
    if (void* p = allocateNoThrow(n)) return p;
    // The point's node is popped before the throw, so runGuarded must not pop again when it
    // catches this exception.
    if (m_jumpTop) {
        popJumpBuffer();
        throw XMLPoolExhausted();
    }
    // The caller still gets null for this request, and every pointer to a temporary block or cell
    // is invalid from here on.
    releaseTemporaryBlocks();
    return nullptr;
}

void XMLFreeList::releaseBlock(Block* b) {
    std::uint32_t size = static_cast<std::uint32_t>(-static_cast<std::int64_t>(b->size));
    ++m_releases;
    m_inUse -= size;
    m_free += size;
    // A free predecessor is already in the list and simply grows in place; otherwise this block is
    // linked in itself. With 80 free before, 120 released and 64 free after, one block of 264
    // results.
    if (b->prevSize != 0) {
        Block* prev = at(offOf(b) - static_cast<std::uint32_t>(b->prevSize));
        prev->size += static_cast<std::int32_t>(size);
        b = prev;
    } else {
        b->size = static_cast<std::int32_t>(size);
        b->mark = 0;
        pushFront(b);
    }
    Block* f = following(b);
    if (f->size > 0) {
        unlink(f);
        b->size += f->size;
    }
    // The end marker is updated in the same way when it is the next block.
    following(b)->prevSize = b->size;
}

void XMLFreeList::release(void* p) {
    if (!p || !owns(p)) return;
    Block* b = reinterpret_cast<Block*>(static_cast<unsigned char*>(p) - kBlockHeader);
    // These tests pass over blocks marked free, the end marker, sizes that reach past the area and
    // blocks whose successor records a free predecessor.
    if (b->size >= 0 || b->size == kEndMarker) return;
    if (offOf(b) + static_cast<std::uint32_t>(-static_cast<std::int64_t>(b->size)) >= m_areaSize) return;
    if (following(b)->prevSize != 0) return;
    releaseBlock(b);
}

// Only a request of exactly 128 bytes gets a cell; 100 bytes come from the block list. Release
// must be given the same size, since it picks the path by it.
void* XMLFreeList::allocateStringBuffer(std::size_t size) {
    if (size == kBufferCellPayload) return takeCell(true);
    return allocate(size);
}

void XMLFreeList::releaseStringBuffer(void* p, std::uint32_t capacity) {
    if (capacity == kBufferCellPayload)
        releaseCell(p);
    else
        release(p);
}

void* XMLFreeList::allocateStringObject() { return takeCell(false); }

void* XMLFreeList::takeCell(bool big) {
    std::uint32_t& list = big ? m_freeBig : m_freeSmall;
    std::uint32_t cellSize = kCellHeader + (big ? kBufferCellPayload : kSmallCellPayload);
    if (!list) {
        int saved = m_persistent;
        // The chunk is persistent whatever the caller's setting, because it may hold cells of both
        // marks. The setting is restored on the throwing path too.
        m_persistent = 1;
        void* chunk = nullptr;
        try {
            chunk = allocate(kChunkHeader + kCellsPerChunk * cellSize);
        } catch (...) {
            m_persistent = saved;
            throw;
        }
        m_persistent = saved;
        if (!chunk) return nullptr;
        std::uint32_t coff = offOf(chunk);
        std::uint32_t& chain = big ? m_chainBig : m_chainSmall;
        // Chunk header: word 0 is 1 for big cells, word 1 the offset of the next chunk of that
        // kind. A small chunk takes 16 + 50 * 48 = 2416 bytes, a big one 16 + 50 * 144 = 7216.
        auto* words = static_cast<std::uint32_t*>(chunk);
        words[0] = big ? 1 : 0;
        words[1] = chain;
        chain = coff;
        for (std::uint32_t i = 0; i < kCellsPerChunk; ++i) {
            Cell* c = reinterpret_cast<Cell*>(m_base + coff + kChunkHeader + i * cellSize);
            std::memset(c, 0, sizeof(Cell));
            c->state = 255;
            c->nextFree = i + 1 < kCellsPerChunk ? coff + kChunkHeader + (i + 1) * cellSize : 0;
        }
        list = coff + kChunkHeader;
    }
    Cell* c = reinterpret_cast<Cell*>(m_base + list);
    list = c->nextFree;
    c->state = 0;
    c->mark = m_persistent ? 255 : 0;
    c->nextFree = 0;
    ++m_allocs;
    return reinterpret_cast<unsigned char*>(c) + kCellHeader;
}

void XMLFreeList::releaseCell(void* payload) {
    if (!payload || !owns(payload)) return;
    Cell* c = reinterpret_cast<Cell*>(static_cast<unsigned char*>(payload) - kCellHeader);
    if (c->state != 0) return;
    // The chunk header names the kind; walk the chains to find the owning chunk.
    bool big = false;
    std::uint32_t off = offOf(c);
    // Only the big chain is searched; a cell found in none of its chunks goes to the small list.
    for (std::uint32_t ch = m_chainBig; ch; ch = reinterpret_cast<std::uint32_t*>(m_base + ch)[1]) {
        if (off >= ch && off < ch + kChunkHeader + kCellsPerChunk * (kCellHeader + kBufferCellPayload)) {
            big = true;
            break;
        }
    }
    c->state = 255;
    c->mark = 0;
    std::uint32_t& list = big ? m_freeBig : m_freeSmall;
    c->nextFree = list;
    list = off;
    ++m_releases;
}

bool XMLFreeList::compactChain(std::uint32_t& chain, std::uint32_t& freeList, std::uint32_t cellSize,
                               bool reclaim) {
    bool released = false;
    // The free list is rebuilt from the chunks that stay, so no link into a released chunk
    // survives.
    freeList = 0;
    std::uint32_t* link = &chain;
    while (*link) {
        std::uint32_t coff = *link;
        auto* words = reinterpret_cast<std::uint32_t*>(m_base + coff);
        bool busy = false;
        // The loop does not stop at the first busy cell, because the temporary cells after it must
        // still be reclaimed.
        for (std::uint32_t i = 0; i < kCellsPerChunk; ++i) {
            Cell* c = reinterpret_cast<Cell*>(m_base + coff + kChunkHeader + i * cellSize);
            if (c->state != 0) continue;
            if (reclaim && c->mark == 0) {
                c->state = 255;
                ++m_releases;
            } else {
                busy = true;
            }
        }
        if (!busy) {
            *link = words[1];
            release(words);
            released = true;
            continue;
        }
        for (std::uint32_t i = 0; i < kCellsPerChunk; ++i) {
            std::uint32_t cell = coff + kChunkHeader + i * cellSize;
            Cell* c = reinterpret_cast<Cell*>(m_base + cell);
            if (c->state == 0) continue;
            c->nextFree = freeList;
            freeList = cell;
        }
        // Advances only past a chunk that stays; after an unlink, link already refers to the next
        // one.
        link = &words[1];
    }
    return released;
}

bool XMLFreeList::compactCellCaches(bool reclaimTemporary) {
    if (!m_base) return false;
    // Both chains are compacted before the results are combined; a direct || would skip the big
    // cells whenever a small chunk was freed.
    bool a = compactChain(m_chainSmall, m_freeSmall, kCellHeader + kSmallCellPayload, reclaimTemporary);
    bool b = compactChain(m_chainBig, m_freeBig, kCellHeader + kBufferCellPayload, reclaimTemporary);
    return a || b;
}

void XMLFreeList::releaseTemporaryBlocks() {
    if (!m_base) return;
    // Cells go first: their chunks are persistent, so the block walk below would pass over them.
    compactCellCaches(true);
    Block* b = at(kAreaHeader);
    while (b->size != kEndMarker) {
        if (b->size < 0 && b->mark == 0 && following(b)->prevSize == 0) {
            bool mergesBack = b->prevSize != 0;
            // After a backward merge b's header lies inside the larger block, so the walk resumes
            // from the predecessor. If that is at 100 with size 80 and b is at 180, it goes on
            // from 100.
            Block* merged = mergesBack ? at(offOf(b) - static_cast<std::uint32_t>(b->prevSize)) : b;
            releaseBlock(b);
            b = merged;
        }
        b = following(b);
    }
}

bool XMLFreeList::pushJumpBuffer() {
    int saved = m_persistent;
    m_persistent = 1;
    // Does not use allocate, which on exhaustion would unwind to the outer point instead of
    // reporting failure here. The persistent mark keeps the node through a release of temporary
    // blocks.
    void* node = allocateNoThrow(8);
    m_persistent = saved;
    if (!node) return false;
    static_cast<std::uint32_t*>(node)[0] = m_jumpTop;
    m_jumpTop = offOf(node);
    return true;
}

bool XMLFreeList::popJumpBuffer() {
    if (!m_jumpTop) return false;
    void* node = m_base + m_jumpTop;
    // The link to the outer point is read before its node goes back to the pool.
    m_jumpTop = static_cast<std::uint32_t*>(node)[0];
    release(node);
    return true;
}

void XMLFreeList::dumpFreeBlocks() const {
    for (std::uint32_t o = m_sentNext; o; o = at(o)->nextFree) {
        const Block* b = at(o);
        if (b->size < 0) continue;
        // A link is sound when the next block points back or, at the end of the list, when
        // m_sentPrev names this block.
        bool sound = b->nextFree == o || (b->nextFree ? at(b->nextFree)->prevFree == o : m_sentPrev == o);
        metaDebugPrintf("src\\MemManager\\XMLFreeList", 106, "Free block:       size %6ld bytes.%s\n",
                        static_cast<long>(b->size), sound ? "" : "  (Corrupted links)");
    }
}

std::size_t XMLFreeList::freeBlockCount() const {
    std::size_t n = 0;
    for (std::uint32_t o = m_sentNext; o; o = at(o)->nextFree) ++n;
    return n;
}

// The sign is kept: a block split off for 100 bytes answers -120. Both this and isPersistent
// expect a block's user pointer, not a cell payload, which has a different header.
std::int32_t XMLFreeList::blockSizeOf(const void* user) const {
    if (!owns(user)) return 0;
    return reinterpret_cast<const Block*>(static_cast<const unsigned char*>(user) - kBlockHeader)->size;
}

bool XMLFreeList::isPersistent(const void* user) const {
    if (!owns(user)) return false;
    return reinterpret_cast<const Block*>(static_cast<const unsigned char*>(user) - kBlockHeader)->mark == 255;
}

bool XMLFreeList::cellInUse(const void* payload) const {
    if (!owns(payload)) return false;
    return reinterpret_cast<const Cell*>(static_cast<const unsigned char*>(payload) - kCellHeader)->state == 0;
}

void* XMLMMObject::operator new(std::size_t size) {
    void* p = XMLFreeList::current().allocate(size);
    // A throwing operator new must not return null, which allocate does when no unwinding point is
    // active. With one active, XMLPoolExhausted passes through instead.
    if (!p) throw std::bad_alloc();
    return p;
}

void XMLMMObject::operator delete(void* p) { XMLFreeList::current().release(p); }
