#pragma once
// What the INDEX, ALIAS and DISCMETA builders share: element-name resolution and attribute access.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "writer/metalib/meta_log.h"
#include "writer/xml/xml_builder.h"

#define TOC_TRACE(...) \
    xmlDebugLogTraceAt(metaTraceLevels().function, false, kMetaModule, __func__, __LINE__, __VA_ARGS__)

class TocBuilder : public MetaBuilder {
public:
    using MetaBuilder::MetaBuilder;

    struct Attr {
        const char* local;
        std::int32_t localLength;
        std::int32_t nsId;
        const char* value;
        std::int32_t valueLength;
        bool declaration;
    };

    // One attribute an element takes: its local name, whether the element needs it, and the reader
    // that stores its value into the record being filled.
    template <class Builder, class Record>
    struct AttrRow {
        const char* name;
        bool required;
        void (*read)(Builder& builder, Record& record, const Attr& a);
    };

protected:

    static bool sameName(const char* local, std::int32_t length, const char* name) {
        const auto n = static_cast<std::int32_t>(std::strlen(name));
        return n == length && std::memcmp(local, name, static_cast<std::size_t>(n)) == 0;
    }
    static bool is(const Attr& a, const char* name) { return sameName(a.local, a.localLength, name); }

    // Scans the declarations and resolves the element's name; false when it cannot be (META_E_NAMESPACE, stop).
    bool openElement(const XMLString& name, const AttributeList& atts, std::int32_t kind, bool withLib,
                     std::int32_t* libVersion, std::int32_t* entered);
    // Resolves the element's name against the prefix table; false when it cannot be (META_E_NAMESPACE, stop).
    bool resolveElementName(const XMLString& name);
    // False when the name cannot be resolved (META_E_NAMESPACE, stop).
    bool attribute(const AttributeList& atts, std::int32_t index, Attr* out);
    void closeScope();

    // Reads an element's attributes by its table while the parse goes on: an attribute of namespace
    // ns that a row names goes to that row's reader, every other one (declarations too) to other.
    // *seen gets bit k for each row k read. False when a name cannot be resolved (META_E_NAMESPACE, stop).
    template <class Builder, class Record, std::size_t N, class Other>
    bool readAttributes(const AttributeList& atts, std::int32_t ns, const AttrRow<Builder, Record> (&rows)[N],
                        Record& record, std::uint32_t* seen, Other other) {
        return readAttributesIn(atts, [ns](std::int32_t id) { return id == ns; }, rows, record, seen, other);
    }
    // The same for an element whose attributes may come from any namespace that inNamespace takes.
    template <class Builder, class Record, std::size_t N, class InNamespace, class Other>
    bool readAttributesIn(const AttributeList& atts, InNamespace inNamespace, const AttrRow<Builder, Record> (&rows)[N],
                          Record& record, std::uint32_t* seen, Other other) {
        static_assert(N <= 32, "one bit a row");
        *seen = 0;
        for (std::int32_t i = 0; i < atts.getLength() && !m_stop; ++i) {
            Attr a{};
            if (!attribute(atts, i, &a)) return false;
            std::size_t k = N;
            if (!a.declaration && inNamespace(a.nsId))
                for (k = 0; k < N && !is(a, rows[k].name); ++k) {
                }
            if (k == N) {
                other(a);
                continue;
            }
            *seen |= 1u << k;
            rows[k].read(static_cast<Builder&>(*this), record, a);
        }
        return true;
    }
    template <class Row, std::size_t N>
    static bool allRequired(const Row (&rows)[N], std::uint32_t seen) {
        for (std::size_t k = 0; k < N; ++k)
            if (rows[k].required && !(seen & (1u << k))) return false;
        return true;
    }
    void raise(std::int32_t status) { setErrorInfo(status); }
    void raiseStop(std::int32_t status) {
        setErrorInfo(status);
        setStop();
    }
    // META_E_INVLD_VALUE, or META_E_NEWER in a newer document.
    std::int32_t badValue() const { return m_versionClass == 2 ? META_E_NEWER : META_E_INVLD_VALUE; }

    std::int32_t m_elementNs = 0;
    const char* m_local = "";
    std::int32_t m_localLength = 0;
};

// The pool treats a null block as a fault; nothing to free is fine here.
void tocFree(void* block);
// Copies length characters into a new pool block with a NUL; null when the pool is exhausted.
char* tocDup(const char* text, std::int32_t length);
// "C0001"-style identifiers: the letter, four characters, value 1..9999; 0 when refused.
std::uint32_t tocIdNumber(const char* value, std::int32_t length, char letter);
// A decimal number of at least minimum (no sign, fits 32 bits); false when refused.
bool tocDecimal(const char* value, std::int32_t length, std::uint32_t minimum, std::uint32_t* out);
// hexChars hexadecimal characters into hexChars/2 bytes; false when refused.
bool tocHex(const char* value, std::int32_t length, std::int32_t hexChars, std::uint8_t* out);
