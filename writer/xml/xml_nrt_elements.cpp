#include "xml/xml_nrt_elements.h"

#include <cstring>

#include "metalib/meta_nrt.h"

namespace nrtelem {

bool copyText(char* field, std::int32_t max, const NrtAttribute& a) {
    if (a.valueLength > max) return false;
    std::memcpy(field, a.value, static_cast<std::size_t>(a.valueLength));
    field[a.valueLength] = 0;
    return true;
}

char* poolCopy(NrtMetaBuilder& b, const char* text, std::int32_t length) {
    char* copy = metaAllocText(text, static_cast<std::uint32_t>(length));
    if (!copy) outOfMemory(b);
    return copy;
}

void outOfMemory(NrtMetaBuilder& b) {
    b.reportOutOfMemory();
    b.stop();
}

}  // namespace nrtelem
