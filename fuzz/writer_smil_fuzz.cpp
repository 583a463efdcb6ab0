// The SMIL edit-list builder over any bytes: a code for every input, the pools balanced once the
// record is freed; an edit list read without findings is written again and read once more.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "writer/metalib/meta_list_xml.h"
#include "fuzz/toc_fuzz.h"

namespace {

void writeAndReadAgain(SmiEditlist* list) {
    static std::vector<char> text(1 << 20);
    std::int32_t written = 0;
    if (smiSrlzEditlist(text.data(), static_cast<std::int32_t>(text.size()), list, list->umid + 10, &written) !=
        META_OK)
        return;
    SmiEditlist* again = nullptr;
    tocfuzz::balanced(
        [&](MetaParserHandle* handle) {
            MetaErrorInfo info{};
            return ParseEditlist(text.data(), written, &again, handle, &info);
        },
        [&] {
            if (again) smiFreeEditlist(&again);
        });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0x7fffffff) return 0;
    tocfuzz::startLibrary();
    SmiEditlist* list = nullptr;
    std::int32_t result = 0;
    tocfuzz::balanced(
        [&](MetaParserHandle* handle) {
            MetaErrorInfo info{};
            result = ParseEditlist(reinterpret_cast<const char*>(data), tocfuzz::length(size), &list, handle, &info);
            return result;
        },
        [&] {
            if (result == META_OK && list) writeAndReadAgain(list);
            if (list) smiFreeEditlist(&list);
        });
    return 0;
}
