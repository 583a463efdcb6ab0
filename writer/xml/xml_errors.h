#pragma once
// Parse findings are numbers: the reporter turns a code into a SAXParseException for the handler.

#include <cstdint>

#include "xml/xml_string.h"

enum : std::int32_t {
    XML_ERR_BAD_LEAD_BYTE = 0,
    XML_ERR_EARLY_END = 33001,
    XML_ERR_OPEN = 33022,
    XML_ERR_ENCODING = 33048,
    XML_ERR_NOT_A_CHAR = 33106,
    XML_ERR_RECURSIVE_ENTITY = 33109,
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
    explicit SAXException(const XMLString* message) : m_message(message ? new XMLString(*message) : nullptr) {}
    ~SAXException() override { delete m_message; }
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
    std::int32_t m_column = 0;
    std::int32_t m_line = 0;
    const XMLString* m_publicId = nullptr;
    const XMLString* m_systemId = nullptr;
};

class SaxErrorHandler {
public:
    virtual void error(const SAXParseException&) {}
    virtual void fatalError(const SAXParseException&) {}
    virtual void warning(const SAXParseException&) {}
    virtual ~SaxErrorHandler() = default;
};

class ParseErrorProcessor : public XMLMMObject {
public:
    void setErrorHandler(SaxErrorHandler* handler) { m_handler = handler; }
    SaxErrorHandler* errorHandler() const { return m_handler; }
    // Codes with bit 0x2000 set and 0x8000 clear are warnings; every other code is fatal.
    void report(std::int32_t code, const SaxLocator* locator) const;

private:
    SaxErrorHandler* m_handler = nullptr;  // borrowed
};
