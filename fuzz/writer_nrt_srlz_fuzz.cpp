// Whatever record the writer library's NRT parse builds from the input is written back at every
// generation and at a 720p rate: the measured and the written lengths agree, the text ends where
// it says, and the library's parse takes it again without harm.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_nrt.h"
#include "writer/metalib/meta_nrt_xml.h"

namespace {

void reparse(const char* text, std::int32_t length) {
    MetaParserHandle* handle = metaCreateParserHandle();
    MetaErrorInfo info{};
    NrtMeta* meta = nullptr;
    ParseNrtMeta(text, length, &meta, kNrtEntryLimit, handle, &info);
    if (meta) nrtFreeNrtMeta(meta);
    metaDestroyParserHandle(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint64_t> area = [] {
        std::vector<std::uint64_t> a((32u << 20) / 8, 0);
        initMetaLib(a.data(), a.size() * 8, nullptr);
        return a;
    }();
    if (size > (1u << 20)) return 0;
    MetaParserHandle* handle = metaCreateParserHandle();
    MetaErrorInfo info{};
    NrtMeta* meta = nullptr;
    ParseNrtMeta(reinterpret_cast<const char*>(data), static_cast<std::int32_t>(size), &meta, kNrtEntryLimit, handle,
                 &info);
    metaDestroyParserHandle(handle);
    if (!meta) return 0;
    for (std::int32_t version : {130, 140, 200}) {
        for (std::int32_t fps : {2, 5}) {
            std::int32_t measured = -1;
            if (nrtSrlzNrtMetaWithVersion(nullptr, 0, meta, &measured, fps, version, INT32_MAX) != META_OK) continue;
            std::vector<char> buffer(static_cast<std::size_t>(measured) + 1, 'x');
            std::int32_t written = -1;
            if (nrtSrlzNrtMetaWithVersion(buffer.data(), measured + 1, meta, &written, fps, version, INT32_MAX) !=
                META_OK)
                std::abort();  // the measured size must be enough
            if (written != measured || buffer[static_cast<std::size_t>(written)] != 0) std::abort();
            if (version == 200 && fps == 2) reparse(buffer.data(), written);
        }
    }
    nrtFreeNrtMeta(meta);
    return 0;
}
