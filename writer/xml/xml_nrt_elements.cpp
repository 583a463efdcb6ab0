/*
 * Moves attribute values and element text into what a record stores: fixed fields, raw bytes or
 * blocks from the metadata pool. copyText, hexToBin and appendText refuse an unsuitable value by
 * returning false and leave the report to the caller. Running out of pool memory takes another
 * path: poolCopy and appendText hand it to outOfMemory, which reports it and stops the builder.
 */
#include "writer/xml/xml_nrt_elements.h"

#include <cstring>

#include "writer/metalib/meta_nrt.h"

namespace nrtelem {

bool copyText(char* field, std::int32_t max, const NrtAttribute& a) {
    if (a.valueLength > max) return false;
    std::memcpy(field, a.value, static_cast<std::size_t>(a.valueLength));
    field[a.valueLength] = 0;
    return true;
}

bool zeros(const NrtAttribute& a) {
    if (a.valueLength <= 0) return false;
    for (std::int32_t i = 0; i < a.valueLength; ++i)
        if (a.value[i] != '0') return false;
    return true;
}

bool appendText(NrtMetaBuilder& b, char** slot, std::int32_t& collected, const XMLString& text, std::int32_t max) {
    const auto n = static_cast<std::int32_t>(text.length());
    if (collected + n > max) {
        freeBlock(*slot);
        return false;
    }
    auto* grown = static_cast<char*>(xmlMemAlloc(static_cast<std::size_t>(collected + n + 1)));
    if (!grown) {
        // True here does not mean that the text was added: slot and collected keep their old
        // values, and the stopped builder is the sign of the failure.
        outOfMemory(b);
        return true;
    }
    if (*slot) std::memcpy(grown, *slot, static_cast<std::size_t>(collected));
    std::memcpy(grown + collected, text.data(), static_cast<std::size_t>(n));
    grown[collected + n] = 0;
    freeBlock(*slot);
    *slot = grown;
    collected += n;
    return true;
}

char* poolCopy(NrtMetaBuilder& b, const char* text, std::int32_t length) {
    char* copy = metaAllocText(text, static_cast<std::uint32_t>(length));
    if (!copy) outOfMemory(b);
    return copy;
}

bool hexToBin(const NrtAttribute& a, std::uint8_t* out, std::int32_t size) {
    if (a.valueLength != 2 * size) return false;
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Digits are decoded into a local buffer first, so a bad digit late in the value leaves out
    // untouched. As an example, "4a" becomes 4 << 4 | 10, which is 0x4a.
    std::uint8_t bytes[64];
    if (size > static_cast<std::int32_t>(sizeof bytes)) return false;
    for (std::int32_t i = 0; i < size; ++i) {
        const int hi = nibble(a.value[2 * i]), lo = nibble(a.value[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    std::memcpy(out, bytes, static_cast<std::size_t>(size));
    return true;
}

void outOfMemory(NrtMetaBuilder& b) {
    b.reportOutOfMemory();
    b.stop();
}

}  // namespace nrtelem
