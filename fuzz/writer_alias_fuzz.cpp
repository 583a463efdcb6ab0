// The ALIAS builder over any bytes, applied to a small sound index: a code for every input, the
// index left whole, and the pools balanced once the index is freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/toc_fuzz.h"
#include "writer/xml/xml_toc_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0x7fffffff) return 0;
    tocfuzz::startLibrary();
    using namespace toctest;
    static const std::string kIndex = index(clip(1) + clip(2), editlist(1), component(1));
    IdxIndex* target = nullptr;
    tocfuzz::balanced(
        [&](MetaParserHandle* handle) {
            MetaIndexErrorInfo indexInfo{};
            if (ParseIndex(kIndex.data(), tocfuzz::length(kIndex.size()), &target, handle, &indexInfo) != META_OK)
                std::abort();
            MetaErrorInfo info{};
            return ParseAliasList(reinterpret_cast<const char*>(data), tocfuzz::length(size), target, handle, &info);
        },
        [&] {
            int clips = 0;
            for (const IdxClip* c = target->clips; c; c = c->next) ++clips;
            if (clips != 2 || !target->editlists || !target->components) std::abort();  // aliases never drop entries
            idxFreeIndex(target);
        });
    return 0;
}
