/*
 * Holds a text in memory as a byte source and reads it as UTF-8 characters, names, numbers and
 * markup tokens. xmlOpenSource steps over the byte-order mark and XML declaration on the raw
 * source, then hands the source to a stream, which owns it from then on. The stream's readers
 * decode with look, which moves nothing, and advance with consume, which keeps the line and column
 * in the source's locator right. Moving the source directly bypasses that counting, which is why
 * opening resets the locator.
 */
#include "writer/xml/xml_input.h"

#include <cstring>
#include <initializer_list>

#include "writer/xml/xml_chars.h"

namespace {
const char kOnMemory[] = "ON_MEMORY";
}

XMLInputSource* XMLInputSource::fromDescriptor(const XMLFileDescriptor& d) {
    auto* s = new XMLInputSource();
    s->m_kind = d.kind;
    s->m_descriptor = d;
    // A mode of 0 becomes 2 here, but the descriptor keeps the 0. xmlOpenSource tests the
    // descriptor's mode, so the two must not be merged.
    s->m_mode = d.mode == 0 ? 2 : d.mode;
    s->m_locator = new LocatorImpl();
    if (d.kind == kMemory && d.text) {
        s->m_textCopy = new XMLString(*d.text);
        s->m_publicId = new XMLString(kOnMemory, true);
        s->m_systemId = new XMLString(kOnMemory, true);
        s->m_locator->setIds(s->m_publicId, s->m_systemId);
        s->m_data = s->m_textCopy->data();
        s->m_limit = s->m_textCopy->length();
        s->m_opened = s->m_complete = true;
    }
    return s;
}

// Null bytes or a length of 0 or less still give an opened source, with limit 0 and no ids, so its
// stream reports kEnd at once.
XMLInputSource* XMLInputSource::fromBytes(const char* bytes, std::int32_t length, std::int32_t mode) {
    auto* s = new XMLInputSource();
    s->m_kind = kMemory;
    s->m_descriptor = {kMemory, length, nullptr, 0, mode};
    s->m_mode = mode == 0 ? 2 : mode;
    s->m_locator = new LocatorImpl();
    if (bytes && length > 0) {
        s->m_publicId = new XMLString(kOnMemory, true);
        s->m_systemId = new XMLString(kOnMemory, true);
        s->m_locator->setIds(s->m_publicId, s->m_systemId);
        s->m_data = bytes;
        s->m_limit = static_cast<std::uint32_t>(length);
    }
    s->m_opened = s->m_complete = true;
    return s;
}

XMLInputSource::~XMLInputSource() {
    delete m_publicId;
    delete m_systemId;
    delete m_textCopy;
    delete m_locator;
}

// Returns fewer bytes than asked at the end: with limit 10 and position 8, a count of 5 gives 2.
// The subtraction cannot wrap, because setPosition and this method keep the position within the
// limit. A null out skips the bytes.
std::int32_t XMLInputSource::read(char* out, std::int32_t count) {
    if (count <= 0) return 0;
    std::uint32_t n = m_limit - m_pos < static_cast<std::uint32_t>(count) ? m_limit - m_pos
                                                                         : static_cast<std::uint32_t>(count);
    if (n && out) std::memcpy(out, m_data + m_pos, n);
    m_pos += n;
    return static_cast<std::int32_t>(n);
}

XMLUTF8Stream::XMLUTF8Stream(XMLInputSource* source) : m_locator(&source->locator()), m_source(source) {}

XMLUTF8Stream::~XMLUTF8Stream() {
    delete m_entityName;
    delete m_source;
}

void XMLUTF8Stream::setEntityName(const XMLString* name) {
    delete m_entityName;
    m_entityName = name ? new XMLString(*name) : nullptr;
}

// The last character belongs to the mark: without it, a line feed read again after a restore could
// be counted as a second line.
XMLUTF8Stream::Mark XMLUTF8Stream::mark() const {
    return {m_source->position(), m_locator->getLineNumber(), m_locator->getColumnNumber(), m_last};
}

void XMLUTF8Stream::restore(const Mark& m) {
    m_source->setPosition(m.pos);
    m_locator->setPosition(m.line, m.column);
    m_last = m.last;
}

// A character cut off by the end of the text counts as kEnd, an undecodable byte as kNone. With
// kNotChar the code point and length are still set, so a caller can step over the character.
std::int32_t XMLUTF8Stream::look(std::uint32_t& cp, std::uint32_t& len) const {
    std::uint32_t pos = m_source->position(), limit = m_source->limit();
    if (pos >= limit) return kEnd;
    switch (xmlchars::decodeUtf8(m_source->bytes() + pos, limit - pos, cp, len)) {
    case xmlchars::Decode::Truncated: return kEnd;
    case xmlchars::Decode::Invalid: return kNone;
    case xmlchars::Decode::Ok: break;
    }
    return xmlchars::isChar(cp) ? kDone : kNotChar;
}

// A carriage return starts a line, and a line feed right after it moves neither line nor column,
// so CR LF is one line and a lone LF is one too. Columns count characters, not bytes.
void XMLUTF8Stream::consume(std::uint32_t cp, std::uint32_t len) {
    m_source->setPosition(m_source->position() + len);
    if (cp == 0x0D || (cp == 0x0A && m_last != 0x0D))
        m_locator->newLine();
    else if (cp != 0x0A)
        m_locator->nextColumn();
    m_last = cp;
}

// A kNotChar character is still stored and consumed, so the result must be checked. On kEnd and
// kNone the output is empty and the position stays.
std::int32_t XMLUTF8Stream::readChar(XMLString& out, bool peek) {
    out.clear();
    std::uint32_t cp = 0, len = 0;
    std::int32_t r = look(cp, len);
    if (r == kEnd || r == kNone) return r;
    out.append(reinterpret_cast<const char*>(m_source->bytes() + m_source->position()), len, 1);
    if (!peek) consume(cp, len);
    return r;
}

std::int32_t XMLUTF8Stream::skipChar() {
    std::uint32_t cp = 0, len = 0;
    std::int32_t r = look(cp, len);
    if (r == kDone || r == kNotChar) consume(cp, len);
    return r;
}

// Gives kEnd only if the text is over before the first character; a name that runs up to the end
// is kDone. From "a1=" it takes "a1" and stops at the equals sign. "1a" gives kNone under the
// first-character rule, but is taken whole without it.
std::int32_t XMLUTF8Stream::readName(XMLString& out, bool firstRule) {
    out.clear();
    bool first = true;
    for (;;) {
        std::uint32_t cp = 0, len = 0;
        std::int32_t r = look(cp, len);
        if (r == kEnd && first) return kEnd;
        if (r != kDone) break;
        bool ok = (first && firstRule) ? xmlchars::isNameStart(cp) : xmlchars::isNameChar(cp);
        if (!ok) break;
        out.append(reinterpret_cast<const char*>(m_source->bytes() + m_source->position()), len, 1);
        consume(cp, len);
        first = false;
    }
    return first ? kNone : kDone;
}

std::int32_t XMLUTF8Stream::skipSpaces(std::int32_t* count) {
    std::int32_t n = 0;
    if (count) *count = 0;
    if (m_source->atEnd()) return kEnd;
    for (;;) {
        std::uint32_t cp = 0, len = 0;
        if (look(cp, len) != kDone || !xmlchars::isSpace(cp)) break;
        consume(cp, len);
        ++n;
    }
    if (count) *count = n;
    return n > 0 ? kDone : kNone;
}

// Appends to out without clearing it. From "a-->b" with the delimiter "-->" it adds "a", consumes
// the delimiter and stops at "b". On failure the text gathered so far stays in out and the
// position is at the character that failed. With markup disabled the delimiter is not recognized,
// so reading runs on to the end or a bad character.
std::int32_t XMLUTF8Stream::readUntilDelimiter(XMLString& out, const char* delimiter) {
    std::size_t dlen = delimiter ? std::strlen(delimiter) : 0;
    if (dlen == 0) return kNone;
    for (;;) {
        Mark before = mark();
        std::uint32_t cp = 0, len = 0;
        std::int32_t r = look(cp, len);
        if (r != kDone) {
            restore(before);
            return r;
        }
        const unsigned char* at = m_source->bytes() + m_source->position();
        if (m_markup && len == 1 && at[0] == static_cast<unsigned char>(delimiter[0]) &&
            m_source->limit() - m_source->position() >= dlen &&
            std::memcmp(at, delimiter, dlen) == 0) {
            for (std::size_t i = 0; i < dlen; ++i) consume(static_cast<unsigned char>(delimiter[i]), 1);
            return kDone;
        }
        out.append(reinterpret_cast<const char*>(at), len, 1);
        consume(cp, len);
    }
}

// Neither a terminator (kDone) nor a stop (kNone) is consumed or stored. An undecodable byte also
// gives kNone, so that result alone does not prove that a stop was met.
std::int32_t XMLUTF8Stream::readUntilAny(XMLString& out, const char* terminators, const char* stops) {
    for (;;) {
        Mark before = mark();
        std::uint32_t cp = 0, len = 0;
        std::int32_t r = look(cp, len);
        if (r != kDone) {
            restore(before);
            return r == kNotChar ? kNotChar : r;
        }
        // strchr also matches the null that ends a set, so a zero character is kept away from it.
        if (m_markup && cp < 0x80 && cp != 0) {
            char c = static_cast<char>(cp);
            if (terminators && std::strchr(terminators, c)) return kDone;
            if (stops && std::strchr(stops, c)) return kNone;
        }
        out.append(reinterpret_cast<const char*>(m_source->bytes() + m_source->position()), len, 1);
        consume(cp, len);
    }
}

// Saturates but still consumes every digit: "2147483648" gives 2147483647. The accumulator stops
// growing once it reaches the maximum, so it cannot overflow its 64 bits.
std::int32_t XMLUTF8Stream::readDecimal(std::int32_t& value) {
    value = 0;
    if (m_source->atEnd()) return kEnd;
    Mark start = mark();
    bool negative = m_source->peekByte() == '-';
    if (negative) consume('-', 1);
    std::int64_t v = 0;
    bool any = false;
    while (m_source->peekByte() >= '0' && m_source->peekByte() <= '9') {
        if (v < 0x7FFFFFFF) v = v * 10 + (m_source->peekByte() - '0');
        consume(static_cast<std::uint32_t>(m_source->peekByte()), 1);
        any = true;
    }
    if (!any) {
        // Puts back a minus sign that no digit follows.
        restore(start);
        return kNone;
    }
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    value = static_cast<std::int32_t>(negative ? -v : v);
    return kDone;
}

// Stops accumulating once the value passes 0x10FFFF but keeps consuming digits. "1100000" stays at
// 0x110000, so a number that is too large remains recognizably out of range instead of wrapping.
std::int32_t XMLUTF8Stream::readHex(std::int32_t& value) {
    value = 0;
    if (m_source->atEnd()) return kEnd;
    std::uint64_t v = 0;
    bool any = false;
    for (;;) {
        std::int32_t c = m_source->peekByte();
        std::int32_t d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                         : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) break;
        if (v <= 0x10FFFF) v = v * 16 + static_cast<std::uint64_t>(d);
        consume(static_cast<std::uint32_t>(c), 1);
        any = true;
    }
    value = static_cast<std::int32_t>(v > 0x7FFFFFFF ? 0x7FFFFFFF : v);
    return any ? kDone : kNone;
}

namespace {
// Moves the source even when the text differs, so callers set the position back. The text must fit
// the 16-byte buffer.
bool readExact(XMLInputSource& s, const char* text) {
    std::size_t n = std::strlen(text);
    char buf[16];
    return s.read(buf, static_cast<std::int32_t>(n)) == static_cast<std::int32_t>(n) && std::memcmp(buf, text, n) == 0;
}

// The encoding pseudo-attribute of a declaration; false when it names something other than UTF-8.
bool declarationIsUtf8(XMLInputSource& s) {
    for (;;) {
        std::int32_t c = s.peekByte();
        if (c < 0) return true;
        s.setPosition(s.position() + 1);
        if (c == '>') return true;
        if (c != 'e') continue;
        std::uint32_t after = s.position();
        if (!readExact(s, "ncoding")) {
            // The "e" of "version" gets here too; the scan resumes right after it, so bytes read
            // by the failed comparison are examined again.
            s.setPosition(after);
            continue;
        }
        while ((c = s.peekByte()) >= 0 && c != '"' && c != '\'') s.setPosition(s.position() + 1);
        if (c < 0) return true;
        s.setPosition(s.position() + 1);
        char name[64];
        std::size_t n = 0;
        while ((c = s.peekByte()) >= 0 && c != '"' && c != '\'') {
            if (n + 1 >= sizeof name) return false;  // too long to be UTF-8
            name[n++] = static_cast<char>(c);
            s.setPosition(s.position() + 1);
        }
        name[n] = 0;
        if (!XMLString(name, true).equalsIgnoreCase("UTF-8")) return false;
    }
}
}  // namespace

XMLUTF8Stream* xmlOpenSource(XMLInputSource* source, const ParseErrorProcessor& reporter) {
    if (!source) return nullptr;
    if (!source->opened()) {
        delete source;
        return nullptr;
    }
    std::uint32_t start = readExact(*source, "\xEF\xBB\xBF") ? 3 : 0;
    source->setPosition(start);
    source->locator().setPosition(1, 1);
    if (!readExact(*source, "<?xml")) {
        source->setPosition(start);
    } else if (source->descriptorMode() != 0) {
        std::int32_t c;
        while ((c = source->peekByte()) >= 0) {
            source->setPosition(source->position() + 1);
            if (c == '>') break;
        }
    } else if (!declarationIsUtf8(*source)) {
        reporter.report(XML_ERR_ENCODING, &source->locator());
        delete source;
        return nullptr;
    }
    // Counting starts at whatever follows the declaration, so line breaks inside the declaration
    // are not counted.
    source->locator().setPosition(1, 1);
    return new XMLUTF8Stream(source);
}

// Returns the token kind and consumes only the opening that identifies it, leaving a name or body
// to the other readers. Kinds 44, 30, 25, 8 and 32 consume nothing, so the caller must advance
// itself. With markup disabled, "&", "<" and ">" are plain 32.
std::int32_t XMLUTF8Stream::nextToken() {
    XMLInputSource& s = *m_source;
    const unsigned char* p = s.bytes() + s.position();
    std::uint32_t left = s.limit() - s.position();
    auto follows = [&](std::uint32_t at, const char* text) {
        std::size_t n = std::strlen(text);
        return left >= at + n && std::memcmp(p + at, text, n) == 0;
    };
    auto take = [&](std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i) consume(p[i], 1);
    };
    if (left == 0) return 44;
    unsigned char b = p[0];
    if (xmlchars::isSpace(b)) return 30;
    if (b == '%') return 25;
    if (b == '&' && m_markup) {
        // The five predefined references stay in place as 32, like character data. For another
        // reference the "&" is consumed, so "&foo;" leaves the position at "foo".
        for (const char* name : {"lt;", "gt;", "quot;", "amp;", "apos;"})
            if (follows(1, name)) return 32;
        take(1);
        return 12;
    }
    if (b == '<' && m_markup) {
        if (left == 1) return 44;
        std::uint32_t cp = 0, len = 0;
        if (xmlchars::decodeUtf8(p + 1, left - 1, cp, len) == xmlchars::Decode::Ok && xmlchars::isNameStart(cp)) {
            take(1);
            return 29;
        }
        if (p[1] == '/') return take(2), 14;
        if (p[1] == '?') return take(2), 26;
        if (p[1] == '!') {
            static const struct {
                const char* text;
                std::int32_t kind;
            } kDecls[] = {{"--", 41},     {"ATTLIST", 2},  {"DOCTYPE", 5}, {"ENTITY", 11},
                          {"ELEMENT", 6}, {"NOTATION", 24}, {"[CDATA[", 3}, {"[", 19}};
            // The first match wins, so "[CDATA[" must stand before "[", which would match it as
            // well.
            for (const auto& d : kDecls)
                if (follows(2, d.text)) return take(2 + static_cast<std::uint32_t>(std::strlen(d.text))), d.kind;
        }
        return 32;
    }
    // A lone ">" stays in place: inside the root element it is character data.
    if (b == '>') return m_markup ? 8 : 32;
    // "]]>" is tried first and consumed whole as 9. For a single bracket, spaces may precede the
    // ">": "]  >" is consumed through the ">" as 10, while "] x" stays in place as 32.
    if (b == ']') {
        if (follows(0, "]]>")) return take(3), 9;
        if (follows(0, "]]")) return 32;
        std::uint32_t i = 1;
        while (i < left && xmlchars::isSpace(p[i])) ++i;
        if (i < left && p[i] == '>') return take(i + 1), 10;
        return 32;
    }
    return 32;
}
