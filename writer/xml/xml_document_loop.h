#pragma once
// Internal to the parser: the document loop, its scanners and what the internal subset declared.

#include <cstdint>
#include <memory>

#include "writer/xml/xml_input.h"
#include "writer/xml/xml_parser.h"

namespace xmlscan {

enum State : std::int32_t { kFailed = 0, kProlog = 1, kRoot = 4, kEpilog = 5, kEncoding = 6 };
constexpr std::int32_t kOk = 1, kRootClosed = 17, kFail = 0;

struct NameNode : XMLMMObject {
    explicit NameNode(const XMLString& n) : name(n) {}
    XMLString name;
    NameNode* next = nullptr;
};

inline const char* predefined(const XMLString& name) {
    static const char* const kNames[5][2] = {{"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}};
    for (const auto& e : kNames)
        if (name.equals(e[0])) return e[1];
    return nullptr;
}

struct EntityDecl : XMLMMObject {
    XMLString name, value;
    bool external = false, unparsed = false, parameter = false;
    EntityDecl* next = nullptr;
};

// An external identifier as written; either literal may be absent.
struct ExternalId {
    XMLString publicId, systemId;
    bool hasPublic = false, hasSystem = false;
    const XMLString* publicOrNull() const { return hasPublic ? &publicId : nullptr; }
    const XMLString* systemOrNull() const { return hasSystem ? &systemId : nullptr; }
};

struct AttDecl : XMLMMObject {
    XMLString element, name, type, value;
    std::int32_t defaultKind = 0;  // 0 value, 1 #REQUIRED, 2 #IMPLIED, 3 #FIXED
    AttDecl* next = nullptr;
};

// What the internal subset declared; shared by the loops that read entity texts.
struct Dtd {
    // Entity texts read in one document, in bytes: nested references multiply, and content
    // handed straight to the handler would never meet the pool's limit.
    static constexpr std::uint64_t kExpansionBudget = 1u << 20;
    EntityDecl* entities = nullptr;
    AttDecl* attributes = nullptr;
    NameNode* namedBeforeDeclared = nullptr;  // general entities named in entity values
    std::uint64_t expanded = 0;
    bool spend(std::uint32_t bytes) {
        expanded += bytes;
        return expanded <= kExpansionBudget;
    }
    ~Dtd() {
        while (entities) {
            EntityDecl* n = entities->next;
            delete entities;
            entities = n;
        }
        while (attributes) {
            AttDecl* n = attributes->next;
            delete attributes;
            attributes = n;
        }
        while (namedBeforeDeclared) {
            NameNode* n = namedBeforeDeclared->next;
            delete namedBeforeDeclared;
            namedBeforeDeclared = n;
        }
    }
    const EntityDecl* find(const XMLString& name, bool parameter) const {
        for (const EntityDecl* e = entities; e; e = e->next)
            if (e->parameter == parameter && e->name.equals(name)) return e;
        return nullptr;
    }
};

// Entities being expanded, innermost first.
struct Expansion {
    const XMLString* name;
    const Expansion* outer;
    bool contains(const XMLString& n) const {
        for (const Expansion* e = this; e; e = e->outer)
            if (e->name->equals(n)) return true;
        return false;
    }
};

class DocumentLoop {
public:
    DocumentLoop(XMLDocumentScanner& scanner, XMLUTF8Stream& stream, Dtd* dtd = nullptr,
                 const Expansion* expansion = nullptr)
        : m_scanner(scanner), m_s(stream), m_ownDtd(dtd ? nullptr : new Dtd()), m_dtd(dtd ? dtd : m_ownDtd.get()),
          m_expansion(expansion), m_where(stream.getLocator()) {
        if (expansion) m_state = kRoot;
    }
    // Findings inside an entity's text are placed where the document referred to it.
    void reportAt(const SaxLocator* where) { m_where = where; }
    ~DocumentLoop() {
        while (m_open) pop();
        delete m_attributes;
    }
    DocumentLoop(const DocumentLoop&) = delete;
    DocumentLoop& operator=(const DocumentLoop&) = delete;
    bool run();

private:
    std::int32_t fail(std::int32_t code) {
        // In a parameter entity's text the input ends with the text: a declaration was cut.
        if (m_parameterText && code == XML_ERR_EARLY_END) code = XML_ERR_DECL_CUT;
        m_scanner.reporter().report(code, m_where);
        return kFail;
    }
    DocumentHandler* handler() const { return m_scanner.documentHandler(); }
    bool admit(std::int32_t& kind);
    std::int32_t scan(std::int32_t kind);
    std::int32_t scanStartTag();
    std::int32_t scanEndTag();
    std::int32_t scanCharacters();
    std::int32_t scanReference();
    std::int32_t scanComment();
    std::int32_t scanCData();
    std::int32_t scanPI();
    std::int32_t readAttributeValue(XMLString& value, char quote);
    std::int32_t readCharReference(XMLString& out);
    std::int32_t endElement(const XMLString& name);
    std::int32_t expandInContent(const EntityDecl& e);
    std::int32_t expandInValue(XMLString& value, const XMLString& text, const Expansion* chain);
    std::int32_t scanDocType();
    std::int32_t readDeclarations(bool external);
    std::int32_t readParameterReference(const EntityDecl** out);
    std::int32_t scanParameterReference(bool external);
    std::int32_t scanConditionalSection();
    std::int32_t scanEntityDecl();
    std::int32_t scanAttListDecl();
    std::int32_t scanElementDecl();
    std::int32_t scanNotationDecl();
    std::int32_t readContentGroup(std::int32_t depth);
    std::int32_t readMixedContent();
    std::int32_t skipDeclSpaces();
    void skipOccurrence();
    std::int32_t noteEntityValueReferences(const XMLString& value);
    std::int32_t checkNamedEntities();
    DTDHandler* dtdHandler() const { return m_scanner.dtdHandler(); }
    std::int32_t readLiteral(XMLString& out, bool pubid);
    // systemOptional: a notation's PUBLIC identifier may stand without its system literal.
    std::int32_t readExternalId(ExternalId& id, bool systemOptional = false);
    std::int32_t requireSpace();
    bool keyword(const char* word);
    void addDefaults(const XMLString& element);
    void skipLineBreak();
    bool peekIs(char c) {
        XMLString ch;
        return m_s.peekChar(ch) == XMLUTF8Stream::kDone && ch.isChar(c);
    }
    void pop() {
        NameNode* n = m_open;
        m_open = n->next;
        delete n;
    }

    XMLDocumentScanner& m_scanner;
    XMLUTF8Stream& m_s;
    std::unique_ptr<Dtd> m_ownDtd;  // a member, so that a constructor the pool unwinds frees it
    Dtd* m_dtd;
    const Expansion* m_expansion;
    const SaxLocator* m_where;
    bool m_sawDocType = false;
    bool m_parameterText = false;  // reading a parameter entity's text between declarations
    std::int32_t m_state = kProlog;
    NameNode* m_open = nullptr;
    AttributeListImpl* m_attributes = new AttributeListImpl();
};

}  // namespace xmlscan
