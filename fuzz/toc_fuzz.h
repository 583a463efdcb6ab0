#pragma once
// What the fuzz targets of the volume's table-of-contents builders share: the metadata library
// over a fixed area, and the rule that a parse, whatever it answers, leaves the metadata pool and
// the work buffer as they were once its record is freed.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_records.h"
#include "writer/metalib/xml_free_list.h"

namespace tocfuzz {

inline std::int32_t quietDebug(const char*, va_list) { return 0; }
inline std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) {
    return 0;
}

inline void startLibrary() {
    static std::vector<std::uint64_t> shared = [] {
        std::vector<std::uint64_t> area((8u << 20) / 8);
        initMetaLib(area.data(), area.size() * 8, nullptr);
        MetaDebugCallbacks quiet{nullptr, quietError, quietDebug};
        metaSetDebugCallbacks(&quiet);
        return area;
    }();
    static std::vector<std::uint64_t> work(XMLFreeList::kWorkBufferSize / 8);
    XMLFreeList::context(0).initialize(0, work.data(), XMLFreeList::kWorkBufferSize);
}

inline std::uint32_t sharedInUse() {
    return XMLFreeList::context(XMLFreeList::kSharedPoolIndex).stats().bytesInUse;
}

inline void expectKnownResult(std::int32_t r) {
    if (r != META_OK && r != META_WARNING && r != META_FORMAT_ERROR && r != META_UNSUPPORTED && r != META_FAIL &&
        r != META_OUTOFMEMORY)
        std::abort();
}

// Runs parse(handle) -> result, then freeRecord(); aborts when either pool did not come back.
template <class Parse, class Free>
std::int32_t balanced(Parse parse, Free freeRecord) {
    const std::uint32_t shared0 = sharedInUse();
    MetaParserHandle* handle = metaCreateParserHandle();
    if (!handle) std::abort();
    const std::uint32_t work0 = XMLFreeList::context(0).stats().bytesInUse;
    const std::int32_t r = parse(handle);
    expectKnownResult(r);
    XMLFreeList::context(0).releaseTemporaryBlocks();
    if (XMLFreeList::context(0).stats().bytesInUse != work0) std::abort();  // the parse kept work memory
    metaDestroyParserHandle(handle);
    freeRecord();
    if (sharedInUse() != shared0) std::abort();  // the record or the builder kept pool memory
    return r;
}

inline std::int32_t length(std::size_t size) { return static_cast<std::int32_t>(size); }

}  // namespace tocfuzz
