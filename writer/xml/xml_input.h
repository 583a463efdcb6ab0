#pragma once
// Input sources held in memory and the UTF-8 stream that reads them with line counting.

#include <cstdint>

#include "writer/xml/xml_errors.h"
#include "writer/xml/xml_string.h"

struct XMLFileDescriptor {
    std::int32_t kind;  // 3: a text in memory; anything else names a path
    std::int32_t length;
    const XMLString* text;  // borrowed
    std::uint16_t entityWord;  // low byte 1: an entity's replacement text
    std::int32_t mode;  // 0: the declared encoding is tested
};

class XMLInputSource : public XMLMMObject {
public:
    static constexpr std::int32_t kMemory = 3;
    // A text descriptor gives an opened source over a copy of its text; a path gives one that is
    // not opened (nothing is ever read from a file).
    static XMLInputSource* fromDescriptor(const XMLFileDescriptor& d);
    // The caller's bytes are used in place and must outlive the source.
    static XMLInputSource* fromBytes(const char* bytes, std::int32_t length, std::int32_t mode);
    ~XMLInputSource() override;
    XMLInputSource(const XMLInputSource&) = delete;
    XMLInputSource& operator=(const XMLInputSource&) = delete;

    std::int32_t read(char* out, std::int32_t count);
    std::int32_t peekByte() const { return m_pos < m_limit ? static_cast<unsigned char>(m_data[m_pos]) : -1; }
    std::int32_t atEnd() const { return m_pos >= m_limit ? -1 : 0; }
    std::uint32_t position() const { return m_pos; }
    void setPosition(std::uint32_t pos) { m_pos = pos <= m_limit ? pos : m_limit; }
    std::uint32_t limit() const { return m_limit; }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(m_data); }
    bool opened() const { return m_opened; }
    std::int32_t kind() const { return m_kind; }
    std::int32_t mode() const { return m_mode; }
    std::int32_t descriptorMode() const { return m_descriptor.mode; }
    const XMLFileDescriptor& descriptor() const { return m_descriptor; }
    LocatorImpl& locator() { return *m_locator; }

private:
    XMLInputSource() = default;
    std::int32_t m_kind = 1;
    XMLFileDescriptor m_descriptor{1, 0, nullptr, 0, 0};
    std::int32_t m_mode = 2;
    XMLString* m_publicId = nullptr;
    XMLString* m_systemId = nullptr;
    XMLString* m_textCopy = nullptr;
    LocatorImpl* m_locator = nullptr;
    bool m_opened = false;
    bool m_complete = false;
    std::uint32_t m_pos = 0;
    std::uint32_t m_limit = 0;
    const char* m_data = nullptr;
};

class XMLUTF8Stream : public XMLMMObject {
public:
    enum Result : std::int32_t { kNone = 0, kDone = 1, kEnd = 16, kNotChar = 4096 };

    explicit XMLUTF8Stream(XMLInputSource* source);  // takes the source
    ~XMLUTF8Stream() override;
    XMLUTF8Stream(const XMLUTF8Stream&) = delete;
    XMLUTF8Stream& operator=(const XMLUTF8Stream&) = delete;

    std::int32_t readChar(XMLString& out, bool peek = false);
    std::int32_t peekChar(XMLString& out) { return readChar(out, true); }
    std::int32_t skipChar();
    std::int32_t readName(XMLString& out, bool firstRule = true);
    std::int32_t readNmtoken(XMLString& out) { return readName(out, false); }
    std::int32_t skipSpaces(std::int32_t* count = nullptr);
    std::int32_t readUntilDelimiter(XMLString& out, const char* delimiter);
    std::int32_t readUntilAny(XMLString& out, const char* terminators, const char* stops);
    std::int32_t readDecimal(std::int32_t& value);
    std::int32_t readHex(std::int32_t& value);
    // Classifies the markup that comes next (the token kinds of the document loop).
    std::int32_t nextToken();

    const SaxLocator* getLocator() const { return m_locator; }
    XMLInputSource* getSource() const { return m_source; }
    std::int32_t nesting() const { return m_nesting; }
    void setNesting(std::int32_t n) { m_nesting = n; }
    void disableMarkup() { m_markup = false; }
    const XMLString* entityName() const { return m_entityName; }
    void setEntityName(const XMLString* name);

private:
    struct Mark {
        std::uint32_t pos;
        std::int32_t line, column;
        std::uint32_t last;
    };
    Mark mark() const;
    void restore(const Mark& m);
    // Decodes the character at the position: result, code point and byte length.
    std::int32_t look(std::uint32_t& cp, std::uint32_t& len) const;
    void consume(std::uint32_t cp, std::uint32_t len);

    LocatorImpl* m_locator;  // borrowed from the source
    std::uint32_t m_last = 0;
    std::int32_t m_nesting = 0;
    bool m_markup = true;
    XMLInputSource* m_source;
    XMLString* m_entityName = nullptr;
};

// Opens a source for reading: byte-order mark, XML declaration and, in mode 0, its encoding.
// Null on failure (reported; the source is deleted).
XMLUTF8Stream* xmlOpenSource(XMLInputSource* source, const ParseErrorProcessor& reporter);
