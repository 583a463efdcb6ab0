#pragma once
// The hand-made XML writer shared by the library's serializers: one element per line, tab
// indentation, every free text escaped, written straight into the caller's buffer.

#include <cstddef>
#include <cstdint>

#include "writer/metalib/meta_title.h"

class MetaSrlzOut {
public:
    // Whole: every piece that fits is copied and the length counted regardless (the caller decides
    // at the end). FirstMiss: the first piece that leaves no room for the terminator fails the write.
    enum class Fit { Whole, FirstMiss };
    MetaSrlzOut(char* buffer, std::int64_t size, Fit fit);
    ~MetaSrlzOut();
    MetaSrlzOut(const MetaSrlzOut&) = delete;
    MetaSrlzOut& operator=(const MetaSrlzOut&) = delete;

    bool workAreaMissing() const { return !m_work; }
    // False once a piece was refused, a text could not be escaped or a nested writer failed.
    bool ok() const { return !m_failed; }
    void fail() { m_failed = true; }
    std::int64_t length() const { return m_length; }

    void raw(const char* text);
    void raw(const char* text, std::int64_t length);
    void start(int depth, const char* name);   // tabs and "<name"
    void attr(const char* name, const char* value);      // fixed vocabulary and numbers
    void attrText(const char* name, const char* text);   // escaped
    void attrTextN(const char* name, const char* text, std::size_t maxLength);
    // An inline text field, read no further than its array.
    template <std::size_t N>
    void attrField(const char* name, const char (&field)[N]) {
        attrTextN(name, field, N);
    }
    void attrU(const char* name, std::uint32_t value);
    void attrI(const char* name, std::int32_t value);
    void attrHex(const char* name, const std::uint8_t* bytes, std::int32_t count);
    void content(const char* text);  // escaped element content
    void contentN(const char* text, std::size_t maxLength) { escape(text, maxLength); }
    void endEmpty() { raw("/>\n"); }
    void endStart() { raw(">\n"); }
    void endTag(int depth, const char* name);  // tabs and "</name>\n"
    void closeInline(const char* name);        // "</name>\n" on the same line
    // An element with escaped text content, start and end tag on one line.
    void textElement(int depth, const char* name, const char* text, std::size_t maxLength = SIZE_MAX);

    // Terminates the text and gives its length; on a miss leaves an empty buffer and gives
    // META_OUTOFMEMORY (META_FAIL when a writer marked the failure as its own).
    std::int32_t finish(std::int32_t* outLength);
    void failWith(std::int32_t code) {
        m_failed = true;
        m_code = code;
    }

private:
    void escape(const char* text, std::size_t maxLength);
    char* m_buffer;
    std::int64_t m_size;
    Fit m_fit;
    std::int64_t m_length = 0;
    bool m_failed = false;
    bool m_missed = false;
    std::int32_t m_code = 0;
    char* m_work;
};

// Upper-case hexadecimal of bytes into out (2 × count characters and a terminator).
void metaBytesToHex(const std::uint8_t* bytes, std::int32_t count, char* out);

// The lib:Alias line of a title block whose alias is not empty.
void metaWriteTitleAlias(MetaSrlzOut& out, const MetaTitle& title, int depth);
