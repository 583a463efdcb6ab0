/*
 * Builds XML text piece by piece in a caller's buffer, or only measures it when the buffer is
 * null. Tags, attributes and content all end in raw, which alone advances m_length; free text
 * first passes through escape and its work area. Failures are remembered rather than returned, so
 * a serializer can write everything and ask finish once for the result.
 */
#include "writer/metalib/meta_srlz.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_result.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_srlz";

}  // namespace

// The high nibble comes first: bytes 0x0A, 0xF0 give 0AF0. A count of 0 writes just the
// terminator.
void metaBytesToHex(const std::uint8_t* bytes, std::int32_t count, char* out) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (std::int32_t i = 0; i < count; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    out[2 * count] = 0;
}

MetaSrlzOut::MetaSrlzOut(char* buffer, std::int64_t size, Fit fit)
    : m_buffer(buffer), m_size(buffer ? size : 0), m_fit(fit),
      m_work(static_cast<char*>(xmlMemAlloc(kMetaEscapeBufferSize))) {
    if (!m_work) m_failed = true;
}

MetaSrlzOut::~MetaSrlzOut() {
    if (m_work) xmlMemFree(m_work);
}

void MetaSrlzOut::raw(const char* text) { raw(text, static_cast<std::int64_t>(std::strlen(text))); }

void MetaSrlzOut::raw(const char* text, std::int64_t n) {
    if (m_failed && m_fit == Fit::FirstMiss) return;
    // The strict comparison keeps one byte for the terminator: a size of 10 holds 9 characters.
    // After a miss in Whole mode m_length is at least m_size, so no later, shorter piece can slip
    // in behind the gap.
    bool fits = m_length + n < m_size;
    if (m_buffer && fits) std::memcpy(m_buffer + m_length, text, static_cast<std::size_t>(n));
    if (m_buffer && !fits) {
        m_missed = true;
        if (m_fit == Fit::FirstMiss) {
            metaDebugPrintf(kMetaModule, __LINE__, "metaSetStrforSrlz error");
            m_failed = true;
            return;
        }
    }
    m_length += n;
}

// Leaves the tag open, so attributes may follow until endEmpty, endStart or a raw closing bracket.
void MetaSrlzOut::start(int depth, const char* name) {
    for (int i = 0; i < depth; ++i) raw("\t", 1);
    raw("<");
    raw(name);
}

// The value goes out unescaped; one that may hold a quote or an ampersand belongs in attrText.
void MetaSrlzOut::attr(const char* name, const char* value) {
    raw(" ");
    raw(name);
    raw("=\"");
    raw(value);
    raw("\"");
}

void MetaSrlzOut::attrText(const char* name, const char* text) { attrTextN(name, text, SIZE_MAX); }

void MetaSrlzOut::attrTextN(const char* name, const char* text, std::size_t maxLength) {
    raw(" ");
    raw(name);
    raw("=\"");
    escape(text, maxLength);
    raw("\"");
}

void MetaSrlzOut::attrU(const char* name, std::uint32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%" PRIu32, value);
    attr(name, digits);
}

void MetaSrlzOut::attrI(const char* name, std::int32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%" PRId32, value);
    attr(name, digits);
}

void MetaSrlzOut::attrHex(const char* name, const std::uint8_t* bytes, std::int32_t count) {
    char hex[2 * 64 + 1];
    // hex holds 64 bytes as 128 digits and a terminator. Any other count fails the whole document
    // without writing the attribute.
    if (count < 0 || count > 64) {
        m_failed = true;
        return;
    }
    metaBytesToHex(bytes, count, hex);
    attr(name, hex);
}

void MetaSrlzOut::content(const char* text) { escape(text, SIZE_MAX); }

void MetaSrlzOut::endTag(int depth, const char* name) {
    for (int i = 0; i < depth; ++i) raw("\t", 1);
    raw("</");
    raw(name);
    raw(">\n");
}

void MetaSrlzOut::closeInline(const char* name) {
    raw("</");
    raw(name);
    raw(">\n");
}

void MetaSrlzOut::textElement(int depth, const char* name, const char* text, std::size_t maxLength) {
    start(depth, name);
    // Not endStart, whose newline would become part of the element's text.
    raw(">");
    escape(text, maxLength);
    closeInline(name);
}

void metaWriteTitleAlias(MetaSrlzOut& o, const MetaTitle& t, int depth) {
    o.start(depth, "lib:Alias");
    if (t.lang[0]) o.attrField("xml:lang", t.lang);
    o.raw(">");
    o.contentN(t.alias, sizeof t.alias);
    o.closeInline("lib:Alias");
}

void MetaSrlzOut::escape(const char* text, std::size_t maxLength) {
    if (!m_work) return;
    std::int32_t position = 0;
    MetaEscaped escaped{};
    // Stops at maxLength, so a full array field without a terminator is not read past its end.
    std::size_t n = text ? strnlen(text, maxLength) : 0;
    // A text whose escaped form passes the work area is refused whole, never cut inside a character.
    if (n > static_cast<std::size_t>(kMetaEscapeBufferSize) ||
        metaXmlEscapeText(&position, text ? text : "", static_cast<std::int32_t>(n), m_work, &escaped) != META_OK) {
        m_failed = true;
        return;
    }
    raw(escaped.start, escaped.length);
}

std::int32_t MetaSrlzOut::finish(std::int32_t* outLength) {
    bool fits = m_buffer && m_length < m_size;
    // With a null buffer a miss cannot occur, and the measured length is returned without the
    // terminator.
    if (m_failed || m_missed || (m_buffer && !fits) || m_length > INT32_MAX - 1) {
        if (m_buffer && m_size > 0) m_buffer[0] = 0;
        if (outLength) *outLength = 0;
        return m_code ? m_code : META_OUTOFMEMORY;
    }
    if (m_buffer) m_buffer[m_length] = 0;
    if (outLength) *outLength = static_cast<std::int32_t>(m_length);
    return META_OK;
}
