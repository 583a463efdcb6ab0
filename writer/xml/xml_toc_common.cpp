/*
 * Turns raw element and attribute names into a namespace id plus local name, and checks attribute
 * text before it becomes a number, bytes or a pool copy. openElement enters a namespace scope and
 * resolves the element; attribute then relies on the m_elementNs left by that, and closeScope
 * leaves the scope. The local names and values handed out point into the parser's strings, so text
 * that must outlive them has to be copied, for example with tocDup.
 */
#include "writer/xml/xml_toc_common.h"

#include "writer/metalib/meta_checks.h"
#include "writer/metalib/meta_lib.h"

bool TocBuilder::openElement(const XMLString& name, const AttributeList& atts, std::int32_t kind, bool withLib,
                             std::int32_t* libVersion, std::int32_t* entered) {
    // The depth goes up before the scan so that this element's declarations are recorded under its
    // own depth, the one closeScope later drops.
    ++m_depth;
    std::int32_t scanStatus = 0;
    const std::int32_t count = atts.getLength();
    *entered = withLib ? metaNsScanXmlnsAttributesEx(m_docType, m_depth, &atts, count, &scanStatus, &m_ns,
                                                     &m_docVersion, libVersion)
                       : metaNsScanXmlnsAttributes(m_docType, m_depth, &atts, count, &scanStatus, &m_ns,
                                                   &m_docVersion);
    // A scan error is raised without a stop, and the name is still resolved below.
    if (scanStatus != 0) raise(scanStatus);
    if (*entered > 0) updateVersionClass(kind);
    return resolveElementName(name);
}

bool TocBuilder::resolveElementName(const XMLString& name) {
    const char* n = name.data() ? name.data() : "";
    const auto length = static_cast<std::int32_t>(name.length());
    std::int32_t nsId = 0, prefixLength = 0;
    const std::int32_t r = metaNsResolvePrefix(0, n, length, &nsId, &prefixLength, &m_ns);
    m_local = n;
    m_localLength = length;
    // For "p:clip" the prefix length is 1 and the total 6, so the local name starts at offset 2
    // with length 4. A name without a colon there stays whole.
    if (r >= 0 && prefixLength < length && n[prefixLength] == ':') {
        m_local = n + prefixLength + 1;
        m_localLength = length - prefixLength - 1;
    }
    // Also refuses an empty name and a bare prefix such as "p:", which leaves a local length of 0.
    if (r < 0 || m_localLength <= 0) {
        raiseStop(META_E_NAMESPACE);  // name cannot be resolved
        return false;
    }
    m_elementNs = nsId;
    return true;
}

bool TocBuilder::attribute(const AttributeList& atts, std::int32_t index, Attr* out) {
    const XMLString* name = atts.getName(index);
    const XMLString* value = atts.getValue(index);
    const char* n = name && name->data() ? name->data() : "";
    const auto nl = static_cast<std::int32_t>(name ? name->length() : 0);
    std::int32_t nsId = 0, localLength = 0;
    const char* local = metaNsGetLocalName(n, nl, &nsId, &localLength, m_elementNs, &m_ns);
    if (!local) {
        raiseStop(META_E_NAMESPACE);  // name cannot be resolved
        return false;
    }
    out->local = local;
    out->localLength = localLength;
    out->nsId = nsId;
    out->value = value && value->data() ? value->data() : "";
    out->valueLength = static_cast<std::int32_t>(value ? value->length() : 0);
    // The length test comes first so that memcmp cannot read beyond a name shorter than five
    // bytes.
    out->declaration = nl >= 5 && std::memcmp(n, "xmlns", 5) == 0;
    return true;
}

void TocBuilder::closeScope() {
    // Must run before the decrement, while m_depth still names the scope being closed.
    metaNsDropScope(&m_ns, m_depth);
    --m_depth;
}

void tocFree(void* block) {
    if (block) xmlMemFree(block);
}

char* tocDup(const char* text, std::int32_t length) {
    if (length < 0) return nullptr;
    // The extra byte is the terminator: memcpy below does not write it, so it depends on the block
    // arriving zeroed. A length of 0 still gives a one-byte block, not null.
    auto* p = static_cast<char*>(metaAllocZero(static_cast<std::uint32_t>(length) + 1));
    if (p && length > 0) std::memcpy(p, text, static_cast<std::size_t>(length));
    return p;
}

std::uint32_t tocIdNumber(const char* value, std::int32_t length, char letter) {
    if (length != 5 || value[0] != letter) return 0;
    std::uint32_t n = 0;
    for (std::int32_t i = 1; i < 5 && value[i] >= '0' && value[i] <= '9'; ++i) n = n * 10 + (value[i] - '0');
    return n >= 1 && n <= 9999 ? n : 0;
}

bool tocDecimal(const char* value, std::int32_t length, std::uint32_t minimum, std::uint32_t* out) {
    // Ten digits are the most a 32-bit value needs, and they cannot overflow the 64-bit sum.
    // Leading zeros count towards the ten.
    if (length <= 0 || length > 10) return false;
    std::uint64_t n = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        if (value[i] < '0' || value[i] > '9') return false;
        n = n * 10 + static_cast<std::uint64_t>(value[i] - '0');
    }
    // 4294967295 passes and 4294967296 is refused; *out is left untouched on refusal.
    if (n > 0xFFFFFFFFu || n < minimum) return false;
    *out = static_cast<std::uint32_t>(n);
    return true;
}

bool tocHex(const char* value, std::int32_t length, std::int32_t hexChars, std::uint8_t* out) {
    if (length != hexChars) return false;
    for (std::int32_t i = 0; i < length; ++i) {
        const char c = value[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    // Reached only when the length matches and each character is a hex digit of either case; out
    // must have room for hexChars / 2 bytes.
    return metaHexStrToBin(value, hexChars / 2, out) == 0;
}
