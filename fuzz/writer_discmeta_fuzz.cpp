// The DISCMETA builder over any bytes: a code for every input, and the pools balanced once the
// record is freed.
#include <cstddef>
#include <cstdint>

#include "fuzz/toc_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0x7fffffff) return 0;
    tocfuzz::startLibrary();
    DmtDiscMeta* meta = nullptr;
    tocfuzz::balanced(
        [&](MetaParserHandle* handle) {
            MetaErrorInfo info{};
            return ParseDiscMeta(reinterpret_cast<const char*>(data), tocfuzz::length(size), &meta, handle, &info);
        },
        [&] {
            if (meta) dmtFreeDiscMeta(meta);
        });
    return 0;
}
