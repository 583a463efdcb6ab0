#pragma once
// The DOM document every XML metadata writer carries: build, parse, search and store it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>

#include "writer/metafiles/mf_guard.h"
#include "writer/metafiles/mf_stream_writer.h"

struct IdxIndex;
struct IdxClip;
struct NrtMeta;
struct DmtDiscMeta;
struct _Clip_Param;

namespace NorlWriter {

class IndexFile;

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

// A document type is refused unless it names the root alone, so no entity is ever declared,
// loaded or expanded.
class LayoutDomParser : public xercesc::XercesDOMParser {
public:
    LayoutDomParser();
    void refuseDocumentTypes(bool refuse);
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

    // Reads through the metadata library (its parsers, conversions and serializers). The library
    // has one parser work buffer: these run one at a time. Each throws ImplException and, failing,
    // leaves no document.
    //
    // The index record: the provider volume's INDEX.XML, or INDEX.BUP when the cache has no
    // INDEX.XML, parsed with its 720p halving (0x8400000E neither file, 0x8400000F bad index).
    void loadIndex(const NRTMetaFileProvider& provider);
    void IndexParse(const IndexFile& file);
    // Loads the index, lets parseImpl re-write the text and parses what it wrote as the document.
    void reparse(const NRTMetaFileProvider& provider, const std::uint8_t* text, std::size_t length);
    // The document of an NRT record (converted in place); sizeHint is the text size it came from,
    // fpsCode the index's frame-rate code of its clip (2 50i … 6 59.94i …).
    void nrtMeta(NrtMeta* record, std::size_t sizeHint, std::int32_t fpsCode);
    // Re-reads the document without the disc key frame of that clip ("C0012"); 0x8400000A when
    // the index has no such clip or the key frame is not the clip's (the document stays).
    void deleteDiscKeyFrame(const NRTMetaFileProvider& provider, const std::wstring& clipId);

    // Checks on load; these return 0 or the code. The index record of the check stays loaded.
    // hasComponents: the index lists a component; discId: the index's QarinIdRef.
    std::uint32_t indexLoadAndCheck(const IndexFile& file, const _Clip_Param& param, bool& hasComponents,
                                    std::string& discId);
    std::uint32_t aliasLoadAndCheck(MetaVolumeFiles& volume, const std::wstring& aliasPath, const IndexFile& file);
    // Whether the text is disc metadata of the index's disc; norl23: it is of the older versions.
    static bool parseDiscmeta(const std::uint8_t* text, std::size_t length, const std::string& indexDiscId,
                              bool& norl23);

    IdxIndex* indexRecord() const { return m_index; }
    std::int32_t lastLibraryResult() const { return m_lastLibraryResult; }

    xercesc::DOMDocument* document() const { return m_document; }
    xercesc::DOMElement* findElement(const std::vector<std::wstring>& path) const;
    xercesc::DOMElement* findElementWithAttribute(const std::vector<std::wstring>& path, const std::wstring& attribute,
                                                  const std::wstring& value) const;

protected:
    virtual void beforeSerialize() {}
    virtual void afterParse() {}
    // The re-write step of reparse, offered by the writers that read texts through the library
    // (an alias writer: `return parseImplAliasList(text, length, buffer, size);`):
    // write the normalised form of text (length bytes) into buffer, which holds size bytes, set
    // size to the bytes written and return 0, or return the failure's code. indexRecord() holds
    // the index loaded for this re-read.
    virtual std::uint32_t parseImpl(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t&) { return kErrParse; }
    // Ready bodies for the alias-list and disc-metadata writers' parseImpl.
    std::uint32_t parseImplAliasList(const std::uint8_t* text, std::size_t length, std::uint8_t* buffer,
                                     std::size_t& size);
    std::uint32_t parseImplDiscMeta(const std::uint8_t* text, std::size_t length, std::uint8_t* buffer,
                                    std::size_t& size);
    // The NRT record's text with the mode's versions; size in: room, out: bytes written.
    std::uint32_t serializeNrtMeta(NrtMeta* record, std::uint8_t* buffer, std::size_t& size, std::int32_t fpsCode);
    void setLastLibraryResult(std::int32_t result) { m_lastLibraryResult = result; }
    void resetErrors() { m_errorHandler->resetErrors(); }
    // Parses written bytes as the memory document "dmy.xml"; a failure leaves no document.
    void parseWritten(const std::uint8_t* bytes, std::size_t length, bool runAfterParse = false);

private:
    void dropDocument();
    void freeIndex();
    void parseMemory(const std::uint8_t* bytes, std::size_t length, const char* name, bool runAfterParse);
    // The document as it stands, without the store's reordering or namespace rewrite.
    bool writeDocument(std::string& out) const;
    std::uint32_t serializeDiscMeta(DmtDiscMeta* meta, std::uint8_t* buffer, std::size_t& size,
                                    const wchar_t* function);

    IdxIndex* m_index = nullptr;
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

// An element of that local name (its name when it has no namespace).
bool isElementNamed(const xercesc::DOMNode* node, const std::wstring& name);
// An attribute's value; empty when the element has none.
std::wstring attributeText(const xercesc::DOMElement* element, const std::wstring& name);
void setAttributeText(xercesc::DOMElement* element, const std::wstring& name, const std::wstring& value);
// A new element of that name in the parent's namespace, appended to the parent.
xercesc::DOMElement* appendChildElement(xercesc::DOMElement* parent, const std::wstring& name);
// Calls f with each child element of that name until f answers false.
template <typename F>
void forEachChildElement(const xercesc::DOMNode* parent, const std::wstring& name, F f) {
    if (!parent) return;
    for (xercesc::DOMNode* n = parent->getFirstChild(); n; n = n->getNextSibling())
        if (isElementNamed(n, name) && !f(static_cast<xercesc::DOMElement*>(n))) return;
}

bool isValidUtf8Name(const char* bytes, std::size_t maximum);

// A metadata library result after which a read goes on: success and the library's warnings.
bool libraryAccepted(std::int32_t result);

}  // namespace NorlWriter
