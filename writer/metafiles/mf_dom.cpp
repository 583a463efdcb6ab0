/*
 * Wraps the Xerces DOM parser and serialiser for the metadata files, converting between wide
 * strings and the library's UTF-16. Bytes from a volume file or from memory are measured for size,
 * nesting and document type before the parser sees them, and the tree is measured once more before
 * it is kept. XMLImpl holds one current document: each load or creation first drops the last one,
 * and only a created document is released by hand, since a parsed one belongs to the parser.
 * Failed loads are thrown as ImplException codes. The free functions find, read and change
 * elements of the tree.
 */
#include "writer/metafiles/mf_dom.h"

#include <cctype>
#include <mutex>
#include <string_view>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>

#include "writer/metafiles/mf_store.h"

using namespace xercesc;

namespace NorlWriter {

// Xerces needs its platform set up before other calls. call_once lets each XMLImpl constructor
// call this, from several threads too, with one set-up in all; if Initialize throws, the next
// caller tries again.
void ensureXmlPlatform() {
    static std::once_flag once;
    std::call_once(once, [] { XMLPlatformUtils::Initialize(); });
}

// Code points above U+FFFF are split into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
// upper bits 0x3D and lower ten bits 0x200 give D83D DE00. Surrogate values and values past
// 0x10FFFF are replaced with U+FFFD, so the result is well-formed UTF-16.
std::u16string toXmlText(const std::wstring& text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        auto cp = static_cast<std::uint32_t>(c);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Joins pairs back into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
// Null gives an empty string, the same as empty text.
std::wstring fromXmlText(const XMLCh* text) {
    std::wstring out;
    if (!text) return out;
    for (const XMLCh* p = text; *p; ++p) {
        const std::uint32_t u = *p;
        if (u >= 0xD800 && u <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (p[1] - 0xDC00)));
            ++p;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

namespace {

// The pointer lives only as long as the string, so callers keep the converted text in a named
// local across the library call.
const XMLCh* X(const std::u16string& s) { return s.c_str(); }

// Compares the qualified name, prefix included, so lib:Alias does not match Alias; isElementNamed
// compares the local name instead.
bool nameIs(const DOMNode* node, const std::wstring& name) {
    return node && node->getNodeType() == DOMNode::ELEMENT_NODE && fromXmlText(node->getNodeName()) == name;
}

// One per process: the entity-expansion limit the parser enforces.
SecurityManager& securityManager() {
    static SecurityManager manager;
    static std::once_flag once;
    std::call_once(once, [] { manager.setEntityExpansionLimit(1000); });
    return manager;
}

// The end of a document type declaration at `at` that names the root and nothing else
// ("<!DOCTYPE NonRealTimeMeta>"): no subset, no outside file, so no entity. npos for any other.
std::size_t bareDocumentTypeEnd(std::string_view all, std::size_t at) {
    constexpr std::string_view kOpen = "<!DOCTYPE";
    if (all.substr(at, kOpen.size()) != kOpen) return std::string_view::npos;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    auto nameChar = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x80 || std::isalnum(u) || c == '_' || c == ':' || c == '.' || c == '-';
    };
    std::size_t i = at + kOpen.size();
    const std::size_t name = i;
    while (i < all.size() && space(all[i])) ++i;
    // White space must separate the keyword from the name. For the declaration quoted above, name
    // is 9 and nameStart 10, the name ends at 25 where the closing bracket stands, and the result
    // is 26, one past it.
    if (i == name) return std::string_view::npos;
    const std::size_t nameStart = i;
    while (i < all.size() && nameChar(all[i])) ++i;
    if (i == nameStart) return std::string_view::npos;
    while (i < all.size() && space(all[i])) ++i;
    return i < all.size() && all[i] == '>' ? i + 1 : std::string_view::npos;
}

// Whether the prolog holds a bare document type declaration (above).
bool prologHasBareDocumentType(const std::uint8_t* bytes, std::size_t length) {
    const std::string_view all(reinterpret_cast<const char*>(bytes), bytes ? length : 0);
    std::size_t i = all.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    // Steps over white space, comments and processing instructions, the XML declaration among
    // them, until something else begins. Each round moves i forward, so the loop ends; an unclosed
    // comment or instruction counts as no declaration, which makes parseMemory refuse document
    // types.
    for (;;) {
        while (i < all.size() && (all[i] == ' ' || all[i] == '\t' || all[i] == '\n' || all[i] == '\r')) ++i;
        const std::string_view rest = all.substr(i);
        std::string_view end;
        if (rest.substr(0, 4) == "<!--") end = "-->";
        else if (rest.substr(0, 2) == "<?") end = "?>";
        else return bareDocumentTypeEnd(all, i) != std::string_view::npos;
        const std::size_t at = all.find(end, i + 2);
        if (at == std::string_view::npos) return false;
        i = at + end.size();
    }
}

// The parser's work grows with the square of the nesting: the bytes are measured first.
bool markupNestsDeeper(const std::uint8_t* bytes, std::size_t length, int limit) {
    const char* text = reinterpret_cast<const char*>(bytes);
    const std::string_view all(text, length);
    auto skipPast = [&](std::size_t from, std::string_view end) {
        const std::size_t at = all.find(end, from);
        return at == std::string_view::npos ? length : at + end.size();
    };
    // Counts open elements: a start tag adds one, an end tag takes one away and a self-closing tag
    // changes nothing. With limit 2, a third element opened inside two others returns true at
    // once. Markup that breaks off gives false and is left for the parser to judge.
    int depth = 0;
    std::size_t i = 0;
    while (i < length) {
        const std::size_t open = all.find('<', i);
        if (open == std::string_view::npos) break;
        const std::string_view rest = all.substr(open);
        if (rest.substr(0, 4) == "<!--") {
            i = skipPast(open + 4, "-->");
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            i = skipPast(open + 9, "]]>");
        } else if (rest.substr(0, 2) == "<?") {
            i = skipPast(open + 2, "?>");
        } else if (rest.substr(0, 2) == "<!") {
            // A document type declaration: the parser refuses all but a bare one.
            const std::size_t end = bareDocumentTypeEnd(all, open);
            if (end == std::string_view::npos) return false;
            i = end;
        } else if (rest.substr(0, 2) == "</") {
            --depth;
            i = skipPast(open + 2, ">");
        } else {
            // A closing bracket inside a quoted attribute value does not end the tag, so quotes
            // are tracked, each closed only by its own kind.
            char quote = 0;
            std::size_t at = open + 1;
            for (; at < length; ++at) {
                if (quote) {
                    if (text[at] == quote) quote = 0;
                } else if (text[at] == '"' || text[at] == '\'') {
                    quote = text[at];
                } else if (text[at] == '>') {
                    break;
                }
            }
            if (at >= length) break;
            if (text[at - 1] != '/' && ++depth > limit) return true;
            i = at + 1;
        }
    }
    return false;
}

// Deepest element nesting of the document, counted without recursion; stops past limit.
int nestingDepth(const DOMNode* root, int limit) {
    // Goes down by first child and, at a leaf, climbs until a node has a next sibling. root itself
    // is depth 0, and text nodes count as a level too: a root element a holding an element b with
    // text gives 3 when root is the document.
    int depth = 0, deepest = 0;
    const DOMNode* node = root;
    while (node) {
        if (const DOMNode* child = node->getFirstChild()) {
            node = child;
            if (++depth > deepest) deepest = depth;
            if (deepest > limit) return deepest;
            continue;
        }
        // The test against root keeps the climb from leaving the subtree, even when root has
        // siblings.
        while (node && node != root && !node->getNextSibling()) {
            node = node->getParentNode();
            --depth;
        }
        if (!node || node == root) break;
        node = node->getNextSibling();
    }
    return deepest;
}

}  // namespace

LayoutDomParser::LayoutDomParser() : XercesDOMParser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr) {}

void LayoutDomParser::refuseDocumentTypes(bool refuse) { getScanner()->setDisallowDTD(refuse); }

XMLImpl::XMLImpl() {
    ensureXmlPlatform();
    static const std::u16string ls = u"LS";
    m_implementation = DOMImplementationRegistry::getDOMImplementation(X(ls));
    m_writer = static_cast<DOMImplementationLS*>(m_implementation)->createLSSerializer(XMLPlatformUtils::fgMemoryManager);
    DOMConfiguration* config = m_writer->getDomConfig();
    if (config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
        config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
    m_parser = std::make_unique<LayoutDomParser>();
    m_parser->setDoNamespaces(true);
    m_parser->useCachedGrammarInParse(true);
    m_parser->setValidationScheme(XercesDOMParser::Val_Never);
    // Outside XML never reaches the network or another file.
    m_parser->setLoadExternalDTD(false);
    m_parser->setDisableDefaultEntityResolution(true);
    m_parser->setSkipDTDValidation(true);
    m_parser->setSecurityManager(&securityManager());
    m_errorHandler = std::make_unique<MyErrorHandler>();
    m_parser->setErrorHandler(m_errorHandler.get());
}

// Order matters: a created document is released while the library objects still exist, and the
// parser goes before the error handler it points to. A parsed document goes with the parser.
XMLImpl::~XMLImpl() {
    dropDocument();
    freeIndex();
    if (m_writer) m_writer->release();
    m_parser.reset();
}

void XMLImpl::dropDocument() {
    // Only createDocument sets m_ownsDocument. Releasing a parsed document here would free it a
    // second time when the parser clears its pool.
    if (m_ownsDocument && m_document) m_document->release();
    m_ownsDocument = false;
    m_document = nullptr;
}

void XMLImpl::createDocument(const std::wstring& namespaceUri, const std::wstring& qualifiedRoot) {
    dropDocument();
    try {
        const std::u16string ns = toXmlText(namespaceUri), root = toXmlText(qualifiedRoot);
        m_document = m_implementation->createDocument(namespaceUri.empty() ? nullptr : X(ns), X(root), nullptr);
        m_ownsDocument = true;
    } catch (const DOMException&) {
        throw ImplException(kErrDomException);
    }
}

void XMLImpl::parse(const std::uint8_t* bytes, std::size_t length, const char* name) {
    parseMemory(bytes, length, name, true);
}

void XMLImpl::parseMemory(const std::uint8_t* bytes, std::size_t length, const char* name, bool runAfterParse) {
    // The old document goes before any check, so after a refused text there is no earlier document
    // left to store by mistake.
    dropDocument();
    if (length > kMaxDocumentBytes) throw ImplException(kErrParse);
    if (markupNestsDeeper(bytes, length, kMaxNestingDepth)) throw ImplException(kErrParse);
    // The handler is reused between parses; without the reset an earlier error would fail a good
    // text at the end.
    m_errorHandler->resetErrors();
    m_parser->setValidationScheme(XercesDOMParser::Val_Never);
    m_parser->refuseDocumentTypes(!prologHasBareDocumentType(bytes, length));
    static const XMLByte kEmpty = 0;
    try {
        // The source reads the caller's bytes without copying or owning them. Null is replaced by
        // the address of a static byte, so the data pointer of an empty vector can be passed in;
        // with length 0 the parser then finds no document.
        MemBufInputSource source(bytes ? bytes : &kEmpty, length, name, false);
        m_parser->resetDocumentPool();
        m_parser->parse(source);
    } catch (const XMLException&) {
        throw ImplException(kErrXmlException);
    } catch (const DOMException&) {
        throw ImplException(kErrDomException);
    } catch (...) {
        throw ImplException(kErrParse);
    }
    m_document = m_parser->getDocument();
    // The serialiser and the reorder walk recurse: a hostile nesting is refused here.
    if (m_document && nestingDepth(m_document, kMaxNestingDepth) > kMaxNestingDepth) {
        // Cleared before the pool is emptied, since the pool owns the tree and m_document would
        // point to freed memory.
        m_document = nullptr;
        m_parser->resetDocumentPool();
        throw ImplException(kErrParse);
    }
    if (m_document && runAfterParse) afterParse();
    if (m_errorHandler->errorSeen() || !m_document) throw ImplException(kErrParse);
}

void XMLImpl::parse(MetaVolumeFiles& volume, const std::wstring& layoutPath) {
    dropDocument();
    std::unique_ptr<MetaFileHandle> file = volume.open(layoutPath);
    std::uint64_t size = 0;
    if (!file || !file->getSize(size)) throw ImplException(kErrParse);
    if (size > kMaxDocumentBytes) throw ImplException(kErrParse);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::uint64_t got = 0;
    if (!file->read(bytes.data(), bytes.size(), got) || got != size) throw ImplException(kErrParse);
    parse(bytes.data(), bytes.size(), "dmy.xml");
}

void XMLImpl::release() { dropDocument(); }

void XMLImpl::serialize(SharedByteBuffer& out, std::int32_t documentKind) {
    if (!m_document) throw ImplException(kErrNoDocument);
    beforeSerialize();
    storeDocument(*m_document, *m_writer, documentKind, out);
}

DOMElement* XMLImpl::findElement(const std::vector<std::wstring>& path) const {
    if (!m_document || path.empty()) return nullptr;
    DOMElement* element = m_document->getDocumentElement();
    if (!nameIs(element, path[0])) return nullptr;
    // Each step takes the first child of that name and does not go back: if the first match lacks
    // the next element, a later sibling that has it is not tried. path[0] is the root's own name.
    for (std::size_t i = 1; i < path.size() && element; ++i) element = findChild(element, path[i]);
    return element;
}

DOMElement* XMLImpl::findElementWithAttribute(const std::vector<std::wstring>& path, const std::wstring& attribute,
                                              const std::wstring& value) const {
    if (!m_document || path.empty()) return nullptr;
    DOMElement* element = m_document->getDocumentElement();
    if (!nameIs(element, path[0])) return nullptr;
    if (path.size() == 1) return hasAttributeValue(element, attribute, value);
    for (std::size_t i = 1; i + 1 < path.size() && element; ++i) element = findChild(element, path[i]);
    if (!element) return nullptr;
    return findChildWithAttribute(element, path.back(), attribute, value);
}

DOMElement* findChild(const DOMNode* element, const std::wstring& name) {
    if (!element) return nullptr;
    for (DOMNode* n = element->getFirstChild(); n; n = n->getNextSibling())
        if (nameIs(n, name)) return static_cast<DOMElement*>(n);
    return nullptr;
}

DOMAttr* findAttribute(const DOMElement* element, const std::wstring& name) {
    if (!element) return nullptr;
    const std::u16string n = toXmlText(name);
    return element->getAttributeNode(X(n));
}

DOMElement* hasAttributeValue(DOMElement* element, const std::wstring& name, const std::wstring& value) {
    const DOMAttr* attribute = findAttribute(element, name);
    // A missing attribute never matches, not even an empty value, whereas attributeText returns an
    // empty string for both.
    return (attribute && fromXmlText(attribute->getValue()) == value) ? element : nullptr;
}

DOMElement* findChildWithAttribute(const DOMNode* element, const std::wstring& name, const std::wstring& attribute,
                                   const std::wstring& value) {
    if (!element) return nullptr;
    for (DOMNode* n = element->getFirstChild(); n; n = n->getNextSibling())
        if (nameIs(n, name) && hasAttributeValue(static_cast<DOMElement*>(n), attribute, value))
            return static_cast<DOMElement*>(n);
    return nullptr;
}

bool isElementNamed(const DOMNode* node, const std::wstring& name) {
    return node && node->getNodeType() == DOMNode::ELEMENT_NODE &&
           fromXmlText(node->getLocalName() ? node->getLocalName() : node->getNodeName()) == name;
}

std::wstring attributeText(const DOMElement* element, const std::wstring& name) {
    const DOMAttr* a = findAttribute(element, name);
    return a ? fromXmlText(a->getValue()) : std::wstring();
}

void setAttributeText(DOMElement* element, const std::wstring& name, const std::wstring& value) {
    const std::u16string n = toXmlText(name), v = toXmlText(value);
    element->setAttribute(X(n), X(v));
}

DOMElement* appendChildElement(DOMElement* parent, const std::wstring& name) {
    const std::u16string n = toXmlText(name);
    // The child takes the parent's namespace URI; without it, the new element would fall outside
    // the namespace of the elements around it.
    DOMElement* e = parent->getOwnerDocument()->createElementNS(parent->getNamespaceURI(), X(n));
    parent->appendChild(e);
    return e;
}

// maximum counts bytes without the terminator: a name of exactly that many passes, one more fails.
// Each lead byte sets how many continuation bytes must follow, so E3 81 82 is one step of three.
bool isValidUtf8Name(const char* bytes, std::size_t maximum) {
    if (!bytes || maximum == 0 || bytes[0] == '\0') return false;
    static const char kForbidden[] = "\\/:*?\"<>|";
    std::size_t i = 0;
    while (bytes[i] != '\0') {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        if (lead <= 0x7F) length = 1;
        else if (lead >= 0xC0 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
        else if (lead >= 0xF0 && lead <= 0xF7) length = 4;
        else return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if (c < 0x80 || c > 0xBF) return false;  // a NUL inside a sequence lands here too
        }
        if (length == 1 && (lead < 0x20 || lead == 0x7F || std::char_traits<char>::find(kForbidden, 9, static_cast<char>(lead))))
            return false;
        i += length;
        if (i > maximum) return false;
    }
    return true;
}

}  // namespace NorlWriter
