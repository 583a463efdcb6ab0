#pragma once
// The DOM document every XML metadata writer carries: build, parse, search and store it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>

#include "metafiles/mf_stream_writer.h"

namespace NorlWriter {

// Initialises the XML library once per process.
void ensureXmlPlatform();

// Wide text and the XML library's UTF-16 text.
std::u16string toXmlText(const std::wstring& text);
std::wstring fromXmlText(const XMLCh* text);

class MyErrorHandler : public xercesc::ErrorHandler {
public:
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException&) override { m_error = true; }
    void fatalError(const xercesc::SAXParseException&) override { m_error = true; }
    void resetErrors() override { m_error = false; }
    bool errorSeen() const { return m_error; }

private:
    bool m_error = false;
};

// The layout's files never carry a document type: one is refused, so no entity is ever
// declared, loaded or expanded.
class LayoutDomParser : public xercesc::XercesDOMParser {
public:
    LayoutDomParser();
    void refuseDocumentTypes();
};

// Documents above this size are refused before they are parsed.
inline constexpr std::size_t kMaxDocumentBytes = 16u << 20;
// The layout's documents nest a few levels; deeper ones are refused.
inline constexpr int kMaxNestingDepth = 256;

class XMLImpl {
public:
    XMLImpl();
    virtual ~XMLImpl();
    XMLImpl(const XMLImpl&) = delete;
    XMLImpl& operator=(const XMLImpl&) = delete;

    // Every operation below throws ImplException.
    void createDocument(const std::wstring& namespaceUri, const std::wstring& qualifiedRoot);
    // name is the document's system id in the parser's reports.
    void parse(const std::uint8_t* bytes, std::size_t length, const char* name = "dmy.xml");
    // Reads a file of the volume (at most kMaxDocumentBytes) and parses it.
    void parse(MetaVolumeFiles& volume, const std::wstring& layoutPath);
    void release();
    void serialize(SharedByteBuffer& out, std::int32_t documentKind);

    xercesc::DOMDocument* document() const { return m_document; }
    xercesc::DOMElement* findElement(const std::vector<std::wstring>& path) const;
    xercesc::DOMElement* findElementWithAttribute(const std::vector<std::wstring>& path, const std::wstring& attribute,
                                                  const std::wstring& value) const;

protected:
    virtual void beforeSerialize() {}
    virtual void afterParse() {}
    // Re-writing a text through the metadata library is offered by the implementations that need it.
    virtual std::uint32_t parseImpl(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t&) { return kErrParse; }

private:
    void dropDocument();

    std::int32_t m_lastLibraryResult = 0;
    bool m_ownsDocument = false;
    xercesc::DOMDocument* m_document = nullptr;
    xercesc::DOMImplementation* m_implementation = nullptr;
    xercesc::DOMLSSerializer* m_writer = nullptr;
    std::unique_ptr<LayoutDomParser> m_parser;
    std::unique_ptr<MyErrorHandler> m_errorHandler;
};

xercesc::DOMElement* findChild(const xercesc::DOMNode* element, const std::wstring& name);
xercesc::DOMAttr* findAttribute(const xercesc::DOMElement* element, const std::wstring& name);
xercesc::DOMElement* hasAttributeValue(xercesc::DOMElement* element, const std::wstring& name,
                                       const std::wstring& value);
xercesc::DOMElement* findChildWithAttribute(const xercesc::DOMNode* element, const std::wstring& name,
                                            const std::wstring& attribute, const std::wstring& value);

bool isValidUtf8Name(const char* bytes, std::size_t maximum);

// Runs body and turns what it throws (ImplException, DOM and XML exceptions) into its code.
template <class F>
std::uint32_t guardedDom(F body) {
    try {
        body();
    } catch (const ImplException& e) {
        return e.code();
    } catch (const xercesc::DOMException&) {
        return kErrDomException;
    } catch (const xercesc::XMLException&) {
        return kErrXmlException;
    }
    return 0;
}

}  // namespace NorlWriter
