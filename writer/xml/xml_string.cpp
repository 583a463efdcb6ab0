/*
 * Stores UTF-8 text as a counted byte buffer together with its number of characters, using memory
 * from the current XMLFreeList. Constructors fill a new buffer through adopt(), and later changes
 * make room through grow(); both throw std::bad_alloc when no memory is given. Every change must
 * update the byte length and the character count together. The bytes have no terminator until
 * c_str() adds one, so code in here works with m_length.
 */
#include "writer/xml/xml_string.h"

#include <cstring>
#include <new>

#include "writer/xml/xml_chars.h"

// poolCopy() constructs the object inside a pool cell, so a larger class would write past the
// cell.
static_assert(sizeof(XMLString) <= XMLFreeList::kSmallCellPayload, "a string object fits its cell");

namespace {
// Rounds the sum down to a multiple of 4. With an extra of 6 at least 3 spare bytes remain: 5 + 6
// = 11 becomes 8.
std::uint32_t capFor(std::uint64_t n, std::uint32_t extra) {
    return static_cast<std::uint32_t>((n + extra) & ~std::uint64_t{3});
}

}  // namespace

// Skips continuation bytes (binary 10xxxxxx), so a two-byte letter counts once. The bytes are not
// validated.
std::uint32_t XMLString::countChars(const char* bytes, std::uint32_t n) {
    std::uint32_t chars = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) ++chars;
    return chars;
}

// Overwrites m_data without releasing it, so it is meant for an object that has no buffer yet.
void XMLString::adopt(const char* bytes, std::uint32_t n, std::uint32_t capacity) {
    m_data = static_cast<char*>(XMLFreeList::current().allocateStringBuffer(capacity));
    if (!m_data) throw std::bad_alloc();
    m_capacity = capacity;
    if (n) std::memcpy(m_data, bytes, n);
    m_length = n;
    m_chars = countChars(bytes, n);
}

XMLString::XMLString(const char* text, bool spare) {
    if (!text) return;
    std::uint32_t n = static_cast<std::uint32_t>(std::strlen(text));
    // A true spare picks the smaller reserve, 6 bytes instead of 128.
    adopt(text, n, capFor(n, spare ? 6 : 128));
}

XMLString::XMLString(const char* bytes, int count) {
    if (count < 0 || !bytes) return;
    std::uint32_t n = static_cast<std::uint32_t>(count);
    adopt(bytes, n, capFor(n, 128));
}

XMLString::XMLString(const XMLString& other) : XMLMMObject() {
    adopt(other.m_data, other.m_length, capFor(other.m_length, 6));
}

XMLString::XMLString(const XMLString* other) {
    // Null or empty input takes no buffer, unlike the copy constructor, which allocates one even
    // for an empty string.
    if (other && other->m_length) adopt(other->m_data, other->m_length, capFor(other->m_length, 6));
}

XMLString::~XMLString() {
    if (m_data) XMLFreeList::current().releaseStringBuffer(m_data, m_capacity);
}

XMLString& XMLString::operator=(const XMLString& other) {
    if (this != &other) assign(other);
    return *this;
}

// The result must go back through freePoolCopy(), not delete, since its cell belongs to the pool.
XMLString* XMLString::poolCopy(const XMLString& s) {
    void* cell = XMLFreeList::current().allocateStringObject();
    if (!cell) throw std::bad_alloc();
    return ::new (cell) XMLString(s);
}

void XMLString::freePoolCopy(XMLString* s) {
    if (!s) return;
    // The destructor returns the text buffer, so it has to run before the cell is given up.
    s->~XMLString();
    XMLFreeList::current().releaseCell(s);
}

void XMLString::grow(std::uint32_t needed) {
    if (needed <= m_capacity && m_data) return;
    // At least doubles, so repeated appends rarely copy, then goes to the next multiple of 128
    // above. Needing 130 with a capacity of 128 gives 256, then 384.
    std::uint64_t base = needed > 2ull * m_capacity ? needed : 2ull * m_capacity;
    std::uint64_t cap = (base / 128 + 1) * 128;
    if (cap > 0x7FFFFF00u) throw std::bad_alloc();
    char* fresh = static_cast<char*>(XMLFreeList::current().allocateStringBuffer(static_cast<std::size_t>(cap)));
    if (!fresh) throw std::bad_alloc();
    if (m_length) std::memcpy(fresh, m_data, m_length);
    // The release needs the old capacity, so m_capacity is updated only afterwards.
    if (m_data) XMLFreeList::current().releaseStringBuffer(m_data, m_capacity);
    m_data = fresh;
    m_capacity = static_cast<std::uint32_t>(cap);
}

// Not const, because making room for the two zero bytes may move the buffer. They are not counted
// in the length, and the next change may overwrite them or invalidate the pointer.
const char* XMLString::c_str() {
    grow(m_length + 2);
    m_data[m_length] = 0;
    m_data[m_length + 1] = 0;
    return m_data;
}

void XMLString::append(const char* bytes, std::uint32_t n) { append(bytes, n, countChars(bytes, n)); }

void XMLString::append(const char* bytes, std::uint32_t n, std::uint32_t chars) {
    if (n == 0) return;
    grow(m_length + n);
    std::memmove(m_data + m_length, bytes, n);
    m_length += n;
    m_chars += chars;
}

void XMLString::append(const XMLString& s) {
    // Growing may release the buffer being read, so the source is taken from m_data after grow(),
    // with the old length saved.
    if (&s == this) {
        std::uint32_t n = m_length, c = m_chars;
        grow(m_length + n);
        std::memcpy(m_data + n, m_data, n);
        m_length += n;
        m_chars += c;
        return;
    }
    append(s.m_data, s.m_length, s.m_chars);
}

void XMLString::assign(const XMLString& s) {
    if (&s == this) return;
    m_length = m_chars = 0;
    append(s);
}

// Positions count characters, not bytes. In a string of a, a two-byte letter and b, erase(1, 1)
// finds start 1 and end 3, removing two bytes but one character. A count past the end stops at the
// end.
void XMLString::erase(std::uint32_t firstChar, std::uint32_t count) {
    if (firstChar >= m_chars || count == 0) return;
    std::uint32_t start = 0, seen = 0;
    while (start < m_length && seen <= firstChar) {
        if ((static_cast<unsigned char>(m_data[start]) & 0xC0) != 0x80) {
            if (seen == firstChar) break;
            ++seen;
        }
        ++start;
    }
    std::uint32_t end = start, removed = 0;
    while (end < m_length) {
        if ((static_cast<unsigned char>(m_data[end]) & 0xC0) != 0x80) {
            if (removed == count) break;
            ++removed;
        }
        ++end;
    }
    std::memmove(m_data + start, m_data + end, m_length - end);
    m_length -= end - start;
    m_chars -= removed;
}

void XMLString::prepend(const XMLString& s) {
    // Saved first, since s may be this very string.
    std::uint32_t n = s.m_length, c = s.m_chars;
    if (n == 0) return;
    grow(m_length + n);
    std::memmove(m_data + n, m_data, m_length);
    // When s is this string its bytes now start at offset n.
    std::memcpy(m_data, &s == this ? m_data + n : s.m_data, n);
    m_length += n;
    m_chars += c;
}

bool XMLString::equals(const XMLString& s) const {
    return m_length == s.m_length && (m_length == 0 || std::memcmp(m_data, s.m_data, m_length) == 0);
}

bool XMLString::equals(const char* text) const {
    std::size_t n = text ? std::strlen(text) : 0;
    return n == m_length && (n == 0 || std::memcmp(m_data, text, n) == 0);
}

bool XMLString::equalsIgnoreCase(const char* text) const {
    std::size_t n = text ? std::strlen(text) : 0;
    if (n != m_length) return false;
    for (std::size_t i = 0; i < n; ++i) {
        // Folds ASCII letters only; other bytes must match exactly.
        auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
        if (up(static_cast<unsigned char>(m_data[i])) != up(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

bool XMLString::isWhitespace() const {
    // An empty string is not whitespace, whereas isPubidChars() accepts one.
    if (m_length == 0) return false;
    for (std::uint32_t i = 0; i < m_length; ++i) {
        char c = m_data[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

bool XMLString::isPubidChars() const {
    static const char extra[] = "\n\r -'()+,./:=?;!*#@$_%";
    for (std::uint32_t i = 0; i < m_length; ++i) {
        unsigned char c = static_cast<unsigned char>(m_data[i]);
        // strchr also finds the terminator, so a zero byte has to be excluded first.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  (c != 0 && std::strchr(extra, c));
        if (!ok) return false;
    }
    return true;
}

bool XMLString::isName() const {
    if (m_length == 0) return false;
    auto* p = reinterpret_cast<const unsigned char*>(m_data);
    std::uint32_t i = 0;
    bool first = true;
    while (i < m_length) {
        std::uint32_t cp = 0, len = 0;
        // Malformed UTF-8 makes the name invalid, and len moves on by a whole character.
        if (xmlchars::decodeUtf8(p + i, m_length - i, cp, len) != xmlchars::Decode::Ok) return false;
        if (!(first ? xmlchars::isNameStart(cp) : xmlchars::isNameChar(cp))) return false;
        first = false;
        i += len;
    }
    return true;
}

// Refuses xml in any case, but only as the whole name: xml-stylesheet passes.
bool XMLString::isPITarget() const { return isName() && !equalsIgnoreCase("xml"); }
