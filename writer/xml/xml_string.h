/*
 * Holds one piece of text as a buffer pointer with three numbers: buffer size, bytes used and
 * characters used. The two counts part as soon as a multi-byte UTF-8 character is stored, so code
 * that changes the text must keep both right. A default-constructed string has no buffer, so
 * data() is null until one exists.
 */
#pragma once
// Growable UTF-8 text of the parser; keeps byte length and character count, buffers from the pool.

#include <cstdint>

#include "writer/metalib/xml_free_list.h"

class XMLString : public XMLMMObject {
public:
    XMLString() = default;
    XMLString(const char* text, bool spare);
    XMLString(const char* bytes, int count);
    XMLString(const XMLString& other);
    explicit XMLString(const XMLString* other);
    ~XMLString() override;
    XMLString& operator=(const XMLString& other);

    // A copy living in a string-object cell; free it with freePoolCopy.
    static XMLString* poolCopy(const XMLString& s);
    static void freePoolCopy(XMLString* s);

    const char* data() const { return m_data; }
    std::uint32_t capacity() const { return m_capacity; }
    std::uint32_t length() const { return m_length; }
    std::uint32_t characters() const { return m_chars; }
    const char* c_str();

    void append(const char* bytes, std::uint32_t n);
    void append(const char* bytes, std::uint32_t n, std::uint32_t chars);
    void append(const XMLString& s);
    void assign(const XMLString& s);
    void erase(std::uint32_t firstChar, std::uint32_t count);
    void prepend(const XMLString& s);
    // Resets the counts alone: the buffer and its capacity stay, so data() still points at the old
    // bytes and only length() tells that they no longer count.
    void clear() { m_length = m_chars = 0; }

    bool equals(const XMLString& s) const;
    bool equals(const char* text) const;
    bool equalsIgnoreCase(const char* text) const;
    // The counts are tested before m_data is read, so a string without a buffer gives false
    // instead of dereferencing null.
    bool isChar(char c) const { return m_chars == 1 && m_length == 1 && m_data[0] == c; }
    bool isWhitespace() const;
    bool isPubidChars() const;
    bool isName() const;
    bool isPITarget() const;

    static std::uint32_t countChars(const char* bytes, std::uint32_t n);

private:
    void grow(std::uint32_t needed);
    void adopt(const char* bytes, std::uint32_t n, std::uint32_t capacity);

    char* m_data = nullptr;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_length = 0;
    std::uint32_t m_chars = 0;
};
