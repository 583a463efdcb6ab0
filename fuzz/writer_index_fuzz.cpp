// The INDEX builder over any bytes: a code for every input, and the pools balanced once the
// index is freed.
#include <cstddef>
#include <cstdint>

#include "fuzz/toc_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0x7fffffff) return 0;
    tocfuzz::startLibrary();
    IdxIndex* index = nullptr;
    tocfuzz::balanced(
        [&](MetaParserHandle* handle) {
            MetaIndexErrorInfo info{};
            return ParseIndex(reinterpret_cast<const char*>(data), tocfuzz::length(size), &index, handle, &info);
        },
        [&] {
            if (index) idxFreeIndex(index);
        });
    return 0;
}
