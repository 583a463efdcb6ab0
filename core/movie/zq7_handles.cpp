/*
 * Gives the box reader library its input and memory services: callbacks that read, seek and
 * measure a std::istream, and others that wrap the C heap, string and memory functions. The stream
 * callbacks report through return codes, while the copying ones return null when they refuse.
 * makeStreamPlatformTable() gathers them in one table, and createZQContext() opens a library
 * context with it, held by a handle that closes it.
 */
#include "core/movie/zq7_handles.h"

#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <stdexcept>
#include "core/util/assertion.h"

namespace lumbra {

namespace {

std::istream* streamOf(void* handle) { return static_cast<std::istream*>(handle); }

int streamRead(void* handle, void* dst, uint64_t count, uint64_t* done) {
    std::istream* in = streamOf(handle);
    if (!in || !dst || !done) return ZQ7_ERR_ARGUMENT;
    // A larger count would turn negative in the cast to streamsize. This case leaves by exception,
    // not by return code.
    if (count > static_cast<uint64_t>(std::numeric_limits<std::streamsize>::max())) throw std::overflow_error("bad cast");
    // An earlier short read leaves eofbit and failbit set, and with them the next read would
    // deliver nothing.
    in->clear();
    in->read(static_cast<char*>(dst), static_cast<std::streamsize>(count));
    *done = static_cast<uint64_t>(in->gcount());
    // A short read at the end is the library's to notice.
    if (in->fail() && !in->eof()) return ZQ7_ERR_STREAM;
    return ZQ7_OK;
}

int streamSeek(void* handle, uint64_t offset, uint32_t origin) {
    std::istream* in = streamOf(handle);
    if (!in) return ZQ7_ERR_ARGUMENT;
    in->clear();
    // The unsigned offset carries a signed one: the 64-bit pattern of -10 moves ten bytes back.
    const auto off = static_cast<std::streamoff>(static_cast<std::int64_t>(offset));
    // Another origin moves nothing and returns ZQ7_OK, as the state was just cleared.
    if (origin == 0)
        in->seekg(off, std::ios_base::beg);
    else if (origin == 1)
        in->seekg(off, std::ios_base::cur);
    else if (origin == 2)
        in->seekg(off, std::ios_base::end);
    return in->rdstate() != std::ios_base::goodbit ? ZQ7_ERR_STREAM : ZQ7_OK;
}

int streamTell(void* handle, uint64_t* position) {
    std::istream* in = streamOf(handle);
    if (!in || !position) return ZQ7_ERR_ARGUMENT;
    // tellg() answers -1 while failbit is set, so the state is cleared first.
    in->clear();
    *position = static_cast<uint64_t>(static_cast<std::streamoff>(in->tellg()));
    return ZQ7_OK;
}

int streamSize(void* handle, uint64_t* size) {
    std::istream* in = streamOf(handle);
    if (!in || !size) return ZQ7_ERR_ARGUMENT;
    in->clear();
    const std::streampos here = in->tellg();
    in->seekg(0, std::ios_base::end);
    *size = static_cast<uint64_t>(static_cast<std::streamoff>(in->tellg()));
    // Asking for the size must not move the reading position, so the stream goes back to where it
    // was.
    in->seekg(here);
    return in->rdstate() != std::ios_base::goodbit ? ZQ7_ERR_STREAM : ZQ7_OK;
}

void* heapAlloc(void*, uint64_t count) {
    // Matters where size_t is narrower than 64 bits: a truncated count would yield a block smaller
    // than requested.
    if (count > std::numeric_limits<std::size_t>::max()) return nullptr;
    return std::malloc(static_cast<std::size_t>(count));
}

void heapFree(void*, void* block) { std::free(block); }

int compareString(void*, const char* a, const char* b, uint64_t count) {
    // A null string sorts before a non-null one, and two nulls are equal.
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    for (uint64_t i = 0; i < count; ++i) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is
        // signed.
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) break;
    }
    return 0;
}

char* copyString(void*, char* dst, uint64_t dstSize, const char* src, uint64_t count) {
    if (!dst || !src) return nullptr;
    uint64_t n = 0;
    while (n < count && src[n] != 0) ++n;
    // Equality is refused too, because the terminator needs a byte: "abc" fits in 4, "abcd" does
    // not. Nothing has been written by then.
    if (n >= dstSize) return nullptr;
    std::memcpy(dst, src, static_cast<std::size_t>(n));
    dst[n] = 0;
    return dst;
}

int compareMemory(void*, const void* a, const void* b, uint64_t count) {
    // Comes before the null check, so an empty range equals any other, null included.
    if (count == 0) return 0;
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    const int c = std::memcmp(a, b, static_cast<std::size_t>(count));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void* copyMemory(void*, void* dst, uint64_t dstSize, const void* src, uint64_t count) {
    if (!dst || !src || count > dstSize) return nullptr;
    if (count) std::memcpy(dst, src, static_cast<std::size_t>(count));
    return dst;
}

void* moveMemory(void*, void* dst, uint64_t dstSize, const void* src, uint64_t count) {
    // A move of nothing succeeds even with null pointers and returns dst as given; copyMemory
    // refuses null pointers even for a zero count.
    if (count == 0) return dst;
    if (!dst || !src || count > dstSize) return nullptr;
    std::memmove(dst, src, static_cast<std::size_t>(count));
    return dst;
}

void* fillMemory(void*, void* dst, int value, uint64_t count) {
    // No destination size is passed here, so the caller must make sure that count fits.
    if (dst && count) std::memset(dst, value, static_cast<std::size_t>(count));
    return dst;
}

}  // namespace

zq7_init makeStreamPlatformTable() {
    zq7_init table{};
    table.user = nullptr;
    table.read = streamRead;
    table.read_alt = nullptr;
    table.seek = streamSeek;
    table.tell = streamTell;
    table.size = streamSize;
    table.alloc = heapAlloc;
    table.free = heapFree;
    table.compare_string = compareString;
    table.copy_string = copyString;
    table.compare_memory = compareMemory;
    table.copy_memory = copyMemory;
    table.move_memory = moveMemory;
    table.fill_memory = fillMemory;
    return table;
}

// Lives outside the header so that the handle template there does not need the assertion include.
void assertInitialised(bool accepted) { util::assert_true(accepted, "initialise succeeded"); }

ZQHandle_zq7_com_t createZQContext() {
    ZQHandle_zq7_com_t context(zq7_com_destroy);
    const zq7_init table = makeStreamPlatformTable();
    // The lambda runs inside initialise, while the local table still exists, so capturing by
    // reference is enough. Any code but ZQ7_OK raises the failure before the context is returned.
    context.initialise([&table](zq7_com_t** out) { return zq7_com_create(&table, out); }, {ZQ7_OK});
    return context;
}

}  // namespace lumbra
