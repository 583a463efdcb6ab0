/*
 * Declares the parser's public face: handler interfaces with empty defaults, the attribute list
 * passed to them and the scanner that drives them. A client overrides the events it wants,
 * registers its handlers and then calls parse(), which delivers the events before it returns. The
 * scanner owns its error reporter but not the handlers, so they must live as long as parses may
 * call them.
 */
#pragma once
// The writer library's SAX-style parser: handlers, attribute list and the document scanner.

#include <cstdint>

#include "writer/xml/xml_errors.h"
#include "writer/xml/xml_string.h"

// What a handler sees of a start tag's attributes. The scanner's list answers an unknown name or
// an index out of range with null and is refilled for the next tag, so keep copies rather than
// pointers.
class AttributeList {
public:
    virtual ~AttributeList() = default;
    virtual std::int32_t getLength() const = 0;
    virtual const XMLString* getName(std::int32_t index) const = 0;
    virtual const XMLString* getType(const XMLString& name) const = 0;
    virtual const XMLString* getType(std::int32_t index) const = 0;
    virtual const XMLString* getValue(const XMLString& name) const = 0;
    virtual const XMLString* getValue(std::int32_t index) const = 0;
};

class DocumentHandler {
public:
    virtual ~DocumentHandler() = default;
    // One stretch of text may arrive in several calls, split at numeric and entity references. The
    // number repeats the string's length.
    virtual void characters(const XMLString&, std::uint32_t) {}
    virtual void endDocument() {}
    virtual void endElement(const XMLString&) {}
    virtual void processingInstruction(const XMLString&, const XMLString&) {}
    virtual void startDocument() {}
    virtual void startElement(const XMLString&, const AttributeList&) {}
};

class DTDHandler {
public:
    virtual ~DTDHandler() = default;
    // An identifier that the declaration leaves out arrives as null.
    virtual void notationDecl(const XMLString&, const XMLString*, const XMLString*) {}
    virtual void unparsedEntityDecl(const XMLString&, const XMLString*, const XMLString*, const XMLString&) {}
};

class XMLInputSource;
class EntityResolver {
public:
    virtual ~EntityResolver() = default;
    virtual XMLInputSource* resolveEntity(const XMLString*, const XMLString*) { return nullptr; }
};

// Lets one object take all four roles; it still has to be registered for each role separately.
class HandlerBase : public DocumentHandler, public DTDHandler, public EntityResolver, public SaxErrorHandler,
                    public XMLMMObject {};

class AttributeListImpl : public AttributeList, public XMLMMObject {
public:
    // The list owns its nodes, so destruction is the same as clear().
    ~AttributeListImpl() override { clear(); }
    std::int32_t getLength() const override { return m_count; }
    const XMLString* getName(std::int32_t index) const override;
    const XMLString* getType(const XMLString& name) const override;
    const XMLString* getType(std::int32_t index) const override;
    const XMLString* getValue(const XMLString& name) const override;
    const XMLString* getValue(std::int32_t index) const override;
    bool isSpecified(std::int32_t index) const;
    bool contains(const XMLString& name) const;
    void add(const XMLString& name, const XMLString& type, const XMLString& value, bool specified);
    void clear();

private:
    struct Attribute : XMLMMObject {
        XMLString name, type, value;
        // 1 for an attribute written in the tag, 0 for one supplied by a declared default.
        std::int32_t specified = 1;
        Attribute* next = nullptr;
    };
    const Attribute* at(std::int32_t index) const;
    const Attribute* find(const XMLString& name) const;
    std::int32_t m_count = 0;
    Attribute* m_first = nullptr;
    // Null exactly when the list is empty; add() relies on that to choose between starting and
    // extending the list.
    Attribute* m_last = nullptr;
};

// The parser's version record: fixed version fields, then "Build <time> <date>" of this build.
struct XMLBuildInfo {
    std::uint8_t first = 0;
    std::int32_t version = 2;
    std::uint8_t release = 1;
    std::uint8_t reserved[31] = {};
    char text[32] = {};
};

// Can be used for several parses in turn, also after one that failed. Create it with
// createXMLDocumentScanner(), which marks its memory to outlive a parse.
class XMLDocumentScanner : public XMLMMObject {
public:
    XMLDocumentScanner();
    ~XMLDocumentScanner() override;
    // A copy would delete the same reporter twice.
    XMLDocumentScanner(const XMLDocumentScanner&) = delete;
    XMLDocumentScanner& operator=(const XMLDocumentScanner&) = delete;

    // A path (kind 1) is never opened: there is no file access; kind 3 parses the text.
    void parse(const char* pathOrText, std::int32_t kind, std::int32_t mode);
    // The in-memory parse over the caller's bytes; *locator is valid only during the parse.
    void parse(const char* bytes, std::int32_t length, std::int32_t mode, const LocatorImpl** locator);
    // Meant to be called from a handler during a parse. parse() does not clear the flag, so later
    // parses of this scanner deliver no more than startDocument().
    void stop() { m_stop = 1; }
    // Fills the record and returns it.
    XMLBuildInfo& getBuildInfo(XMLBuildInfo& out) const;
    void setDocumentHandler(DocumentHandler* h) { m_documentHandler = h; }
    void setEntityResolver(EntityResolver* r) { m_entityResolver = r; }
    void setErrorHandler(SaxErrorHandler* h) {
        m_errorHandler = h;
        // Findings travel through the reporter, so it has to learn of the handler as well.
        m_reporter->setErrorHandler(h);
    }
    void setDTDHandler(DTDHandler* h) { m_dtdHandler = h; }

    DocumentHandler* documentHandler() const { return m_documentHandler; }
    DTDHandler* dtdHandler() const { return m_dtdHandler; }
    const ParseErrorProcessor& reporter() const { return *m_reporter; }
    bool stopped() const { return m_stop != 0; }

private:
    void runDocument(XMLInputSource* source);
    void reportNoPosition(std::int32_t code) const { m_reporter->report(code, nullptr); }

    ParseErrorProcessor* m_reporter;
    EntityResolver* m_entityResolver = nullptr;
    SaxErrorHandler* m_errorHandler = nullptr;
    DTDHandler* m_dtdHandler = nullptr;
    std::int32_t m_stop = 0;
    // Not owned, and may be null; the scanner tests it before each of its own calls.
    DocumentHandler* m_documentHandler = nullptr;
};

// Null when the pool cannot hold the scanner.
XMLDocumentScanner* createXMLDocumentScanner();
