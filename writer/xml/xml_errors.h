/*
 * Declares the parser's finding codes, the locator that gives a position, the exceptions built
 * from the two and the handler interface that receives them. ParseErrorProcessor::report reads
 * line and column out of a SaxLocator into an exception that lasts only for the handler call,
 * apart from the one kept for memory exhaustion. An exception owns its message, which is the code
 * in decimal digits, but only borrows the public and system ids, so those strings must outlive it.
 */
#pragma once
// Parse findings are numbers: the reporter turns a code into a SAXParseException for the handler.

#include <cstdint>

#include "writer/xml/xml_string.h"

// Every finding of the parser, by the place that raises it.
enum : std::int32_t {
    XML_ERR_BAD_LEAD_BYTE = 0,
    // The numbers reach handlers as message text, so changing one changes what they see. From
    // 33001 (0x80E9) to 33901 (0x846D) they have bit 0x8000 set, which makes them fatal.
    XML_ERR_EARLY_END = 33001,
    XML_ERR_ELEMENT_NAME = 33002,
    XML_ERR_PE_NAME = 33003,
    XML_ERR_PI_TARGET_MISSING = 33004,
    XML_ERR_PI_TARGET = 33005,
    XML_ERR_ATTRIBUTE_NAME = 33006,
    XML_ERR_ATTRIBUTE_TYPE = 33007,
    XML_ERR_COND_BRACKET = 33008,
    XML_ERR_SUBSET_GT = 33009,
    XML_ERR_COND_OPEN = 33011,
    XML_ERR_GT_EXPECTED = 33012,
    XML_ERR_OPEN_PAREN = 33013,
    XML_ERR_CLOSE_PAREN = 33014,
    XML_ERR_EQUALS = 33015,
    XML_ERR_SEMICOLON = 33016,
    XML_ERR_REFERENCE_NAME = 33017,
    XML_ERR_COND_KEYWORD = 33018,
    XML_ERR_COMMENT_END = 33019,
    XML_ERR_CDATA_END = 33020,
    XML_ERR_IGNORE_END = 33021,
    XML_ERR_OPEN = 33022,
    XML_ERR_DOUBLE_HYPHEN = 33023,
    XML_ERR_SUBSET_MARKUP = 33024,
    XML_ERR_ROOT_NAME = 33025,
    XML_ERR_CONTENT_KEYWORD = 33026,
    XML_ERR_NAME_EXPECTED = 33027,
    XML_ERR_PCDATA = 33028,
    XML_ERR_CHAR_REFERENCE = 33029,
    XML_ERR_EXTERNAL_ID = 33030,
    XML_ERR_NDATA = 33031,
    XML_ERR_NOT_ALLOWED = 33032,
    XML_ERR_SPACE_REQUIRED = 33033,
    XML_ERR_QUOTE = 33034,
    XML_ERR_GROUP_37 = 33037,
    XML_ERR_GROUP_38 = 33038,
    XML_ERR_SEPARATORS = 33039,
    XML_ERR_STRAY_LT = 33040,
    XML_ERR_MIXED = 33041,
    XML_ERR_PUBID = 33042,
    XML_ERR_DECL_CUT = 33043,
    XML_ERR_SUBSET_GT_EXTERNAL = 33044,
    XML_ERR_DEFAULT_QUOTE = 33045,
    XML_ERR_ENUM_COMMA = 33046,
    XML_ERR_GROUP_47 = 33047,
    XML_ERR_ENCODING = 33048,
    XML_ERR_PE_IN_DECL = 33101,
    XML_ERR_TAG_MISMATCH = 33102,
    XML_ERR_DUPLICATE_ATTRIBUTE = 33103,
    XML_ERR_EXTERNAL_IN_ATTRIBUTE = 33104,
    XML_ERR_LT_IN_ATTRIBUTE = 33105,
    XML_ERR_NOT_A_CHAR = 33106,
    XML_ERR_UNDECLARED_ENTITY = 33107,
    XML_ERR_UNPARSED_ENTITY = 33108,
    XML_ERR_RECURSIVE_ENTITY = 33109,
    XML_ERR_CDATA_CLOSE_IN_TEXT = 33110,
    XML_ERR_PREDEFINED_REDECLARED = 33111,
    XML_ERR_UNCLOSED_IN_ENTITY = 33112,
    XML_ERR_ENUM_NMTOKEN = 33205,
    // The constructor of ParseErrorProcessor spells this number out as text; the two must change
    // together.
    XML_ERR_OUT_OF_MEMORY = 33901,
};

class SaxLocator {
public:
    virtual ~SaxLocator() = default;
    virtual const XMLString* getPublicId() const = 0;
    virtual const XMLString* getSystemId() const = 0;
    virtual std::int32_t getLineNumber() const = 0;
    virtual std::int32_t getColumnNumber() const = 0;
};

class LocatorImpl : public SaxLocator, public XMLMMObject {
public:
    const XMLString* getPublicId() const override { return m_publicId; }
    const XMLString* getSystemId() const override { return m_systemId; }
    std::int32_t getLineNumber() const override { return m_line; }
    std::int32_t getColumnNumber() const override { return m_column; }
    // Keeps the pointers only, so the strings have to stay alive while the locator is in use.
    void setIds(const XMLString* publicId, const XMLString* systemId) {
        m_publicId = publicId;
        m_systemId = systemId;
    }
    void setPosition(std::int32_t line, std::int32_t column) {
        m_line = line;
        m_column = column;
    }
    void newLine() {
        ++m_line;
        m_column = 1;
    }
    void nextColumn() { ++m_column; }

private:
    const XMLString* m_publicId = nullptr;  // borrowed from the source
    const XMLString* m_systemId = nullptr;
    std::int32_t m_line = 0;
    std::int32_t m_column = 0;
};

class SAXException : public XMLMMObject {
public:
    // Copies the text, so the caller's string may be a local, as it is in report. A null message
    // is allowed, and getMessage then returns null.
    explicit SAXException(const XMLString* message) : m_message(message ? new XMLString(*message) : nullptr) {}
    ~SAXException() override { delete m_message; }
    // The destructor deletes m_message, so a copied exception would free it twice.
    SAXException(const SAXException&) = delete;
    SAXException& operator=(const SAXException&) = delete;
    const XMLString* getMessage() const { return m_message; }

private:
    XMLString* m_message;
};

class SAXParseException : public SAXException {
public:
    SAXParseException(const XMLString* message, const SaxLocator* locator);
    std::int32_t getColumnNumber() const { return m_column; }
    std::int32_t getLineNumber() const { return m_line; }
    const XMLString* getPublicId() const { return m_publicId; }
    const XMLString* getSystemId() const { return m_systemId; }

private:
    // Values taken once in the constructor; they do not follow the locator when it moves on.
    std::int32_t m_column = 0;
    std::int32_t m_line = 0;
    const XMLString* m_publicId = nullptr;
    const XMLString* m_systemId = nullptr;
};

// The empty bodies let a handler override only what it needs. ParseErrorProcessor calls warning
// and fatalError but not error. An exception passed in cannot be copied, so a handler has to take
// what it needs from it during the call.
class SaxErrorHandler {
public:
    virtual void error(const SAXParseException&) {}
    virtual void fatalError(const SAXParseException&) {}
    virtual void warning(const SAXParseException&) {}
    virtual ~SaxErrorHandler() = default;
};

class ParseErrorProcessor : public XMLMMObject {
public:
    ParseErrorProcessor();
    ~ParseErrorProcessor() override;
    ParseErrorProcessor(const ParseErrorProcessor&) = delete;
    ParseErrorProcessor& operator=(const ParseErrorProcessor&) = delete;
    // Null is allowed: findings are then counted but not delivered.
    void setErrorHandler(SaxErrorHandler* handler) { m_handler = handler; }
    SaxErrorHandler* errorHandler() const { return m_handler; }
    // Codes with bit 0x2000 set and 0x8000 clear are warnings; every other code is fatal. Building
    // the exception takes pool memory: inside a parse an exhausted pool unwinds from here like any
    // allocation, and the parse then ends with 33901. No report is ever dropped.
    void report(std::int32_t code, const SaxLocator* locator) const;
    std::uint32_t reports() const { return m_reports; }

private:
    void deliver(std::int32_t code, const SAXParseException& e) const;
    SaxErrorHandler* m_handler = nullptr;  // borrowed
    // Mutable because report is const and still has to count.
    mutable std::uint32_t m_reports = 0;
    // 33901 without a position, made with the processor: reporting the pool's exhaustion takes
    // nothing from it.
    SAXParseException* m_outOfMemory = nullptr;
};
