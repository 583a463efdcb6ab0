#pragma once
// The NRT builder's handlers of the format, descriptive, equipment and colour-correction
// elements, and the attribute frame they share.

#include <cstdint>
#include <initializer_list>

#include "writer/metalib/meta_lib.h"
#include "writer/xml/xml_nrt_builder.h"

void nrtAddFormatHandlers(NrtHandlerTable& table);
void nrtAddDescriptiveHandlers(NrtHandlerTable& table);
void nrtAddEquipmentHandlers(NrtHandlerTable& table);
void nrtAddCdlHandlers(NrtHandlerTable& table);

namespace nrtelem {

// Attributes in order: the names given (in nsId) go to fn(index of the name, attribute), others
// raise as attributes the element does not take. False when a name cannot be resolved.
template <class Fn>
bool readAttributes(NrtMetaBuilder& b, const AttributeList& atts, std::int32_t nsId,
                    std::initializer_list<const char*> names, Fn fn) {
    for (std::int32_t i = 0; i < atts.getLength(); ++i) {
        NrtAttribute a{};
        if (!b.attribute(atts, i, &a)) return false;
        if (a.declaration) continue;
        std::int32_t index = 0, found = -1;
        for (const char* n : names) {
            if (found < 0 && NrtMetaBuilder::named(a, n, nsId)) found = index;
            ++index;
        }
        if (found >= 0)
            fn(found, a);
        else
            b.otherAttribute(a);
        if (b.stopped()) return false;
    }
    return true;
}

// Room for text in a NUL-terminated field.
template <std::size_t N>
constexpr std::int32_t room(const char (&)[N]) {
    return static_cast<std::int32_t>(N) - 1;
}

// A value of only '0' characters (clipBegin keeps its 0 then).
bool zeros(const NrtAttribute& a);
// Appends a piece of element text to a pool text of collected characters; false (nothing kept,
// the slot cleared) when the whole would pass max.
bool appendText(NrtMetaBuilder& b, char** slot, std::int32_t& collected, const XMLString& text, std::int32_t max);
// Frees a block the record points at and clears the pointer.
template <class T>
void freeBlock(T*& block) {
    if (!block) return;
    xmlMemFree(block);
    block = nullptr;
}

// Copies a text of at most max characters into a field of max + 1 bytes; false when longer.
bool copyText(char* field, std::int32_t max, const NrtAttribute& a);
// A pool copy of the value, or null (META_E_MEMOVER raised and the parse stopped).
char* poolCopy(NrtMetaBuilder& b, const char* text, std::int32_t length);
// Exactly 2 x size hexadecimal digits into size bytes.
bool hexToBin(const NrtAttribute& a, std::uint8_t* out, std::int32_t size);
// 241: the pool is exhausted.
void outOfMemory(NrtMetaBuilder& b);

}  // namespace nrtelem
