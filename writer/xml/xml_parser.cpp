#include "xml/xml_parser.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "xml/xml_chars.h"
#include "xml/xml_input.h"

// ---- attribute list ----

const AttributeListImpl::Attribute* AttributeListImpl::at(std::int32_t index) const {
    if (index < 0 || index >= m_count) return nullptr;
    const Attribute* a = m_first;
    while (index-- > 0 && a) a = a->next;
    return a;
}

const AttributeListImpl::Attribute* AttributeListImpl::find(const XMLString& name) const {
    for (const Attribute* a = m_first; a; a = a->next)
        if (a->name.equals(name)) return a;
    return nullptr;
}

const XMLString* AttributeListImpl::getName(std::int32_t i) const { auto* a = at(i); return a ? &a->name : nullptr; }
const XMLString* AttributeListImpl::getType(std::int32_t i) const { auto* a = at(i); return a ? &a->type : nullptr; }
const XMLString* AttributeListImpl::getValue(std::int32_t i) const { auto* a = at(i); return a ? &a->value : nullptr; }
const XMLString* AttributeListImpl::getType(const XMLString& n) const { auto* a = find(n); return a ? &a->type : nullptr; }
const XMLString* AttributeListImpl::getValue(const XMLString& n) const { auto* a = find(n); return a ? &a->value : nullptr; }
bool AttributeListImpl::isSpecified(std::int32_t i) const { auto* a = at(i); return a && a->specified; }
bool AttributeListImpl::contains(const XMLString& name) const { return find(name) != nullptr; }

void AttributeListImpl::add(const XMLString& name, const XMLString& type, const XMLString& value, bool specified) {
    auto* a = new Attribute();
    a->name.assign(name);
    a->type.assign(type);
    a->value.assign(value);
    a->specified = specified ? 1 : 0;
    if (m_last) m_last->next = a; else m_first = a;
    m_last = a;
    ++m_count;
}

void AttributeListImpl::clear() {
    while (m_first) {
        Attribute* next = m_first->next;
        delete m_first;
        m_first = next;
    }
    m_last = nullptr;
    m_count = 0;
}

// ---- document loop and body scanners ----

namespace {

enum State : std::int32_t { kFailed = 0, kProlog = 1, kRoot = 4, kEpilog = 5, kEncoding = 6 };
constexpr std::int32_t kOk = 1, kRootClosed = 17, kFail = 0;

struct NameNode : XMLMMObject {
    explicit NameNode(const XMLString& n) : name(n) {}
    XMLString name;
    NameNode* next = nullptr;
};

// Appends the UTF-8 form of a code point.
void appendUtf8(XMLString& out, std::uint32_t cp) {
    char b[4];
    std::uint32_t n;
    if (cp < 0x80) {
        b[0] = static_cast<char>(cp), n = 1;
    } else if (cp < 0x800) {
        b[0] = static_cast<char>(0xC0 | (cp >> 6)), b[1] = static_cast<char>(0x80 | (cp & 0x3F)), n = 2;
    } else if (cp < 0x10000) {
        b[0] = static_cast<char>(0xE0 | (cp >> 12)), b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp & 0x3F)), n = 3;
    } else {
        b[0] = static_cast<char>(0xF0 | (cp >> 18)), b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), b[3] = static_cast<char>(0x80 | (cp & 0x3F)), n = 4;
    }
    out.append(b, n, 1);
}

const char* predefined(const XMLString& name) {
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

struct AttDecl : XMLMMObject {
    XMLString element, name, type, value;
    std::int32_t defaultKind = 0;  // 0 value, 1 #REQUIRED, 2 #IMPLIED, 3 #FIXED
    AttDecl* next = nullptr;
};

// What the internal subset declared; shared by the loops that read entity texts.
struct Dtd {
    EntityDecl* entities = nullptr;
    AttDecl* attributes = nullptr;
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
        : m_scanner(scanner), m_s(stream), m_ownDtd(dtd ? nullptr : new Dtd()), m_dtd(dtd ? dtd : m_ownDtd),
          m_expansion(expansion), m_where(stream.getLocator()) {
        if (expansion) m_state = kRoot;
    }
    // Findings inside an entity's text are placed where the document referred to it.
    void reportAt(const SaxLocator* where) { m_where = where; }
    ~DocumentLoop() {
        while (m_open) pop();
        delete m_attributes;
        delete m_ownDtd;
    }
    DocumentLoop(const DocumentLoop&) = delete;
    DocumentLoop& operator=(const DocumentLoop&) = delete;
    bool run();

private:
    std::int32_t fail(std::int32_t code) {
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
    std::int32_t scanEntityDecl();
    std::int32_t scanAttListDecl();
    std::int32_t skipDecl();
    std::int32_t readLiteral(XMLString& out, bool pubid);
    std::int32_t readExternalId(bool& found);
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
    Dtd* m_ownDtd;
    Dtd* m_dtd;
    const Expansion* m_expansion;
    const SaxLocator* m_where;
    bool m_sawDocType = false;
    std::int32_t m_state = kProlog;
    NameNode* m_open = nullptr;
    AttributeListImpl* m_attributes = new AttributeListImpl();
};

bool DocumentLoop::admit(std::int32_t& kind) {
    auto in = [&](std::initializer_list<std::int32_t> kinds) {
        for (std::int32_t k : kinds)
            if (k == kind) return true;
        return false;
    };
    bool ok = false;
    switch (m_state) {
    case kProlog:
        ok = in({5, 26, 30, 41, 29});
        if (kind == 29) m_state = kRoot;
        break;
    case kRoot:
        if (in({8, 25, 30, 32})) kind = 4;
        ok = in({3, 4, 12, 14, 26, 29, 41, 44});
        break;
    case kEpilog: ok = in({26, 30, 41, 44}); break;
    default: return false;
    }
    if (!ok) m_state = kFailed;
    return ok;
}

bool DocumentLoop::run() {
    std::int32_t result = kOk;
    do {
        if (m_scanner.stopped()) return false;
        std::int32_t kind = m_s.nextToken();
        if (kind == 44 && m_expansion) {
            if (m_open) {
                fail(XML_ERR_UNCLOSED_IN_ENTITY);
                return false;
            }
            return result & 1;
        }
        if (kind == 44) {
            if (m_state != kEpilog) {
                fail(XML_ERR_EARLY_END);
                return false;
            }
            return result & 1;
        }
        std::int32_t stateBefore = m_state;
        if (!admit(kind)) {
            fail(stateBefore == kEncoding ? XML_ERR_ENCODING : XML_ERR_NOT_ALLOWED);
            return false;
        }
        result = scan(kind);
        // Inside an entity's text the root element belongs to the document.
        if (result == kRootClosed && !m_expansion) m_state = kEpilog;
    } while (result & 1);
    return false;
}

std::int32_t DocumentLoop::scan(std::int32_t kind) {
    switch (kind) {
    case 29: return scanStartTag();
    case 14: return scanEndTag();
    case 4: return scanCharacters();
    case 12: return scanReference();
    case 41: return scanComment();
    case 3: return scanCData();
    case 26: return scanPI();
    case 30: {
        std::int32_t r = m_s.skipSpaces();
        return r == XMLUTF8Stream::kNone ? kOk : r;
    }
    case 5: return scanDocType();
    default: return fail(XML_ERR_NOT_ALLOWED);
    }
}

void DocumentLoop::skipLineBreak() {
    if (peekIs('\r')) {
        m_s.skipChar();
        if (peekIs('\n')) m_s.skipChar();
    } else if (peekIs('\n')) {
        m_s.skipChar();
    }
}

std::int32_t DocumentLoop::endElement(const XMLString& name) {
    if (!m_open || !m_open->name.equals(name)) return fail(XML_ERR_TAG_MISMATCH);
    pop();
    if (handler()) handler()->endElement(name);
    return m_open ? kOk : kRootClosed;
}

std::int32_t DocumentLoop::readCharReference(XMLString& out) {
    // Entered after "&#".
    bool hex = peekIs('x');
    if (hex) m_s.skipChar();
    XMLString digits;
    std::int32_t r = m_s.readUntilAny(digits, ";\"", nullptr);
    if (r == XMLUTF8Stream::kEnd) return fail(XML_ERR_EARLY_END);
    if (r != XMLUTF8Stream::kDone) return fail(XML_ERR_CHAR_REFERENCE);
    if (!peekIs(';')) return fail(XML_ERR_SEMICOLON);
    m_s.skipChar();
    std::uint64_t cp = 0;
    for (std::uint32_t i = 0; i < digits.length(); ++i) {
        unsigned char c = static_cast<unsigned char>(digits.data()[i]);
        if (c != '\t' && c != '\n' && c != '\r' && (c < 0x20 || c > 0x7F)) return fail(XML_ERR_NOT_A_CHAR);
    }
    // Decoded after the character test, so that the text reads back as its writer meant it.
    for (std::uint32_t i = 0; i < digits.length(); ++i) {
        char c = digits.data()[i];
        int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return fail(XML_ERR_CHAR_REFERENCE);
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
        if (cp > 0x10FFFF) return fail(XML_ERR_CHAR_REFERENCE);
    }
    if (digits.length() == 0 || !xmlchars::isChar(static_cast<std::uint32_t>(cp))) return fail(XML_ERR_CHAR_REFERENCE);
    appendUtf8(out, static_cast<std::uint32_t>(cp));
    return kOk;
}

std::int32_t DocumentLoop::readAttributeValue(XMLString& value, char quote) {
    const char terminator[2] = {quote, 0};
    for (;;) {
        std::int32_t r = m_s.readUntilAny(value, quote ? terminator : nullptr, "<&");
        if (r == XMLUTF8Stream::kDone) {
            m_s.skipChar();
            return kOk;
        }
        // A quote of 0 reads an entity's text, which ends with its stream.
        if (r == XMLUTF8Stream::kEnd) return quote ? fail(XML_ERR_EARLY_END) : kOk;
        if (r == XMLUTF8Stream::kNotChar) return fail(XML_ERR_NOT_A_CHAR);
        if (peekIs('<')) return fail(XML_ERR_LT_IN_ATTRIBUTE);
        if (!peekIs('&')) return fail(XML_ERR_BAD_LEAD_BYTE);
        m_s.skipChar();
        if (peekIs('#')) {
            m_s.skipChar();
            if (!(readCharReference(value) & 1)) return kFail;
            continue;
        }
        XMLString name;
        r = m_s.readName(name);
        if (r == XMLUTF8Stream::kEnd) return fail(XML_ERR_EARLY_END);
        if (r != XMLUTF8Stream::kDone) return fail(XML_ERR_REFERENCE_NAME);
        if (!peekIs(';')) return fail(XML_ERR_SEMICOLON);
        m_s.skipChar();
        if (const char* text = predefined(name)) {
            value.append(text, 1, 1);
            continue;
        }
        const EntityDecl* e = m_dtd->find(name, false);
        if (!e) return fail(XML_ERR_UNDECLARED_ENTITY);
        if (e->external || e->unparsed) return fail(XML_ERR_EXTERNAL_IN_ATTRIBUTE);
        if (m_expansion && m_expansion->contains(name)) return fail(XML_ERR_RECURSIVE_ENTITY);
        Expansion chain{&e->name, m_expansion};
        if (!(expandInValue(value, e->value, &chain) & 1)) return kFail;
    }
}

std::int32_t DocumentLoop::scanStartTag() {
    m_attributes->clear();
    XMLString name;
    std::int32_t r = m_s.readName(name);
    if (r != XMLUTF8Stream::kDone) return fail(r == XMLUTF8Stream::kEnd ? XML_ERR_EARLY_END : XML_ERR_ELEMENT_NAME);
    std::int32_t spaces = 0;
    m_s.skipSpaces(&spaces);
    XMLString cdata("CDATA", true);
    while (!peekIs('>') && !peekIs('/')) {
        if (m_s.getSource()->atEnd()) return fail(XML_ERR_EARLY_END);
        if (spaces == 0) return fail(XML_ERR_GT_EXPECTED);
        XMLString attr;
        r = m_s.readName(attr);
        if (r != XMLUTF8Stream::kDone) return fail(r == XMLUTF8Stream::kEnd ? XML_ERR_EARLY_END : XML_ERR_ATTRIBUTE_NAME);
        if (m_attributes->contains(attr)) return fail(XML_ERR_DUPLICATE_ATTRIBUTE);
        m_s.skipSpaces();
        if (!peekIs('=')) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_EQUALS);
        m_s.skipChar();
        m_s.skipSpaces();
        char quote = peekIs('"') ? '"' : peekIs('\'') ? '\'' : 0;
        if (!quote) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_QUOTE);
        m_s.skipChar();
        XMLString value;
        if (!(readAttributeValue(value, quote) & 1)) return kFail;
        const XMLString* declared = &cdata;
        for (const AttDecl* a = m_dtd->attributes; a; a = a->next)
            if (a->element.equals(name) && a->name.equals(attr)) declared = &a->type;
        m_attributes->add(attr, *declared, value, true);
        m_s.skipSpaces(&spaces);
    }
    addDefaults(name);
    bool empty = peekIs('/');
    if (empty) {
        m_s.skipChar();
        if (!peekIs('>')) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_GT_EXPECTED);
    }
    m_s.skipChar();
    auto* node = new NameNode(name);
    node->next = m_open;
    m_open = node;
    if (handler()) handler()->startElement(name, *m_attributes);
    return empty ? endElement(name) : kOk;
}

std::int32_t DocumentLoop::scanEndTag() {
    XMLString name;
    std::int32_t r = m_s.readName(name);
    if (r != XMLUTF8Stream::kDone) return fail(r == XMLUTF8Stream::kEnd ? XML_ERR_EARLY_END : XML_ERR_ELEMENT_NAME);
    m_s.skipSpaces();
    if (!peekIs('>')) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_GT_EXPECTED);
    m_s.skipChar();
    return endElement(name);
}

std::int32_t DocumentLoop::scanCharacters() {
    XMLString run;
    auto deliver = [&] {
        if (handler() && run.length()) handler()->characters(run, run.length());
        return kOk;
    };
    for (;;) {
        std::int32_t r = m_s.readUntilAny(run, "&", "]<");
        if (r == XMLUTF8Stream::kEnd) return run.length() ? deliver() : XMLUTF8Stream::kEnd;
        if (r == XMLUTF8Stream::kNotChar) {
            fail(XML_ERR_NOT_A_CHAR);
            return XMLUTF8Stream::kNotChar;
        }
        if (r == XMLUTF8Stream::kDone) {  // at "&"
            const unsigned char* p = m_s.getSource()->bytes() + m_s.getSource()->position();
            std::uint32_t left = m_s.getSource()->limit() - m_s.getSource()->position();
            const char* text = nullptr;
            std::uint32_t len = 0;
            static const char* const kRefs[5][2] = {
                {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&apos;", "'"}};
            for (const auto& ref : kRefs) {
                std::uint32_t n = static_cast<std::uint32_t>(std::strlen(ref[0]));
                if (left >= n && std::memcmp(p, ref[0], n) == 0) text = ref[1], len = n;
            }
            if (!text) return deliver();  // a reference of its own comes next
            for (std::uint32_t i = 0; i < len; ++i) m_s.skipChar();
            run.append(text, 1, 1);
            continue;
        }
        if (peekIs('<')) return run.length() ? deliver() : fail(XML_ERR_STRAY_LT);
        if (peekIs(']')) {
            m_s.skipChar();
            if (peekIs(']')) {
                m_s.skipChar();
                if (peekIs('>')) return fail(XML_ERR_CDATA_CLOSE_IN_TEXT);
                run.append("]]", 2, 2);
            } else {
                run.append("]", 1, 1);
            }
            continue;
        }
        return fail(XML_ERR_BAD_LEAD_BYTE);
    }
}

std::int32_t DocumentLoop::scanReference() {
    // Entered after "&".
    if (peekIs('#')) {
        m_s.skipChar();
        XMLString text;
        if (!(readCharReference(text) & 1)) return kFail;
        if (handler()) handler()->characters(text, text.length());
        return kOk;
    }
    XMLString name;
    std::int32_t r = m_s.readName(name);
    if (r == XMLUTF8Stream::kEnd) return fail(XML_ERR_EARLY_END);
    if (r != XMLUTF8Stream::kDone) return fail(XML_ERR_REFERENCE_NAME);
    if (!peekIs(';')) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_SEMICOLON);
    m_s.skipChar();
    const EntityDecl* e = m_dtd->find(name, false);
    if (!e) return fail(XML_ERR_UNDECLARED_ENTITY);
    if (e->unparsed) return fail(XML_ERR_UNPARSED_ENTITY);
    if (e->external) return kOk;  // never read: there is no file access
    return expandInContent(*e);
}

std::int32_t DocumentLoop::expandInContent(const EntityDecl& e) {
    if (m_expansion && m_expansion->contains(e.name)) return fail(XML_ERR_RECURSIVE_ENTITY);
    Expansion chain{&e.name, m_expansion};
    auto* stream = new XMLUTF8Stream(
        XMLInputSource::fromBytes(e.value.data(), static_cast<std::int32_t>(e.value.length()), 2));
    bool ok;
    {
        DocumentLoop inner(m_scanner, *stream, m_dtd, &chain);
        inner.reportAt(m_where);
        ok = inner.run();
    }
    delete stream;
    return ok ? kOk : kFail;
}

std::int32_t DocumentLoop::expandInValue(XMLString& value, const XMLString& text, const Expansion* chain) {
    auto* stream =
        new XMLUTF8Stream(XMLInputSource::fromBytes(text.data(), static_cast<std::int32_t>(text.length()), 2));
    std::int32_t r;
    {
        DocumentLoop inner(m_scanner, *stream, m_dtd, chain);
        inner.reportAt(m_where);
        r = inner.readAttributeValue(value, 0);
    }
    delete stream;
    return r;
}

bool DocumentLoop::keyword(const char* word) {
    XMLInputSource& src = *m_s.getSource();
    std::size_t n = std::strlen(word);
    if (src.limit() - src.position() < n || std::memcmp(src.bytes() + src.position(), word, n) != 0) return false;
    for (std::size_t i = 0; i < n; ++i) m_s.skipChar();
    return true;
}

std::int32_t DocumentLoop::requireSpace() {
    std::int32_t n = 0;
    m_s.skipSpaces(&n);
    if (n > 0) return kOk;
    return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_SPACE_REQUIRED);
}

std::int32_t DocumentLoop::readLiteral(XMLString& out, bool pubid) {
    char quote = peekIs('"') ? '"' : peekIs('\'') ? '\'' : 0;
    if (!quote) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_QUOTE);
    m_s.skipChar();
    const char terminator[2] = {quote, 0};
    std::int32_t r = m_s.readUntilAny(out, terminator, nullptr);
    if (r == XMLUTF8Stream::kEnd) return fail(XML_ERR_EARLY_END);
    if (r != XMLUTF8Stream::kDone) return fail(r == XMLUTF8Stream::kNotChar ? XML_ERR_NOT_A_CHAR : XML_ERR_BAD_LEAD_BYTE);
    m_s.skipChar();
    if (pubid && !out.isPubidChars()) return fail(XML_ERR_PUBID);
    return kOk;
}

std::int32_t DocumentLoop::readExternalId(bool& found) {
    XMLString pub, sys;
    if (keyword("SYSTEM")) {
        if (!(requireSpace() & 1) || !(readLiteral(sys, false) & 1)) return kFail;
    } else if (keyword("PUBLIC")) {
        if (!(requireSpace() & 1) || !(readLiteral(pub, true) & 1) || !(requireSpace() & 1) ||
            !(readLiteral(sys, false) & 1))
            return kFail;
    } else {
        return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_EXTERNAL_ID);
    }
    found = true;
    return kOk;
}

std::int32_t DocumentLoop::skipDecl() {
    XMLString scratch;
    for (;;) {
        std::int32_t r = m_s.readUntilAny(scratch, ">\"'", nullptr);
        if (r == XMLUTF8Stream::kEnd) return fail(XML_ERR_EARLY_END);
        if (r != XMLUTF8Stream::kDone) return fail(r == XMLUTF8Stream::kNotChar ? XML_ERR_NOT_A_CHAR : XML_ERR_BAD_LEAD_BYTE);
        if (peekIs('>')) {
            m_s.skipChar();
            return kOk;
        }
        if (!(readLiteral(scratch, false) & 1)) return kFail;
    }
}

std::int32_t DocumentLoop::scanDocType() {
    if (m_sawDocType) return fail(XML_ERR_NOT_ALLOWED);  // one declaration a document
    m_sawDocType = true;
    if (!(requireSpace() & 1)) return kFail;
    XMLString root;
    std::int32_t r = m_s.readName(root);
    if (r != XMLUTF8Stream::kDone) return fail(r == XMLUTF8Stream::kEnd ? XML_ERR_EARLY_END : XML_ERR_ROOT_NAME);
    m_s.skipSpaces();
    bool external = false;
    if (!peekIs('[') && !peekIs('>')) {
        if (!(readExternalId(external) & 1)) return kFail;
        m_s.skipSpaces();
    }
    if (peekIs('[')) {
        m_s.skipChar();
        for (bool open = true; open;) {
            switch (m_s.nextToken()) {
            case 30: m_s.skipSpaces(); break;
            case 41: if (!(scanComment() & 1)) return kFail; break;
            case 26: if (!(scanPI() & 1)) return kFail; break;
            case 11: if (!(scanEntityDecl() & 1)) return kFail; break;
            case 2: if (!(scanAttListDecl() & 1)) return kFail; break;
            case 6: case 24: if (!(skipDecl() & 1)) return kFail; break;
            case 25: return fail(XML_ERR_PE_IN_DECL);
            case 8: return fail(external ? XML_ERR_SUBSET_GT_EXTERNAL : XML_ERR_SUBSET_GT);
            case 10: open = false; break;  // "]" and ">" are consumed
            default: return fail(XML_ERR_SUBSET_MARKUP);
            }
        }
    } else {
        if (!peekIs('>')) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_GT_EXPECTED);
        m_s.skipChar();
    }
    // An external subset is never read.
    return external ? fail(XML_ERR_OPEN) : kOk;
}

std::int32_t DocumentLoop::scanEntityDecl() {
    static const char* const kPermitted[5][3] = {{"lt", "&#38;#60;", nullptr},
                                                 {"gt", "&#62;", "&#38;#62;"},
                                                 {"amp", "&#38;#38;", nullptr},
                                                 {"apos", "&#39;", "&#38;#39;"},
                                                 {"quot", "&#34;", "&#38;#34;"}};
    if (!(requireSpace() & 1)) return kFail;
    bool parameter = peekIs('%');
    if (parameter) {
        m_s.skipChar();
        if (!(requireSpace() & 1)) return kFail;
    }
    auto* e = new EntityDecl();
    e->parameter = parameter;
    auto discard = [&](std::int32_t code) {
        delete e;
        return code ? fail(code) : kFail;
    };
    std::int32_t r = m_s.readName(e->name);
    if (r != XMLUTF8Stream::kDone) return discard(r == XMLUTF8Stream::kEnd ? XML_ERR_EARLY_END : XML_ERR_NAME_EXPECTED);
    if (!(requireSpace() & 1)) return discard(0);
    char quote = peekIs('"') ? '"' : peekIs('\'') ? '\'' : 0;
    if (quote) {
        m_s.skipChar();
        const char terminator[2] = {quote, 0};
        r = m_s.readUntilAny(e->value, terminator, "%");
        if (r == XMLUTF8Stream::kNone && peekIs('%')) return discard(XML_ERR_PE_IN_DECL);
        if (r == XMLUTF8Stream::kEnd) return discard(XML_ERR_EARLY_END);
        if (r != XMLUTF8Stream::kDone) return discard(r == XMLUTF8Stream::kNotChar ? XML_ERR_NOT_A_CHAR : XML_ERR_BAD_LEAD_BYTE);
        m_s.skipChar();
    } else {
        if (!(readExternalId(e->external) & 1)) return discard(0);
        std::int32_t spaces = 0;
        m_s.skipSpaces(&spaces);
        if (!parameter && spaces && keyword("NDATA")) {
            XMLString notation;
            if (!(requireSpace() & 1)) return discard(0);
            if (m_s.readName(notation) != XMLUTF8Stream::kDone) return discard(XML_ERR_NAME_EXPECTED);
            e->unparsed = true;
        }
    }
    m_s.skipSpaces();
    if (!peekIs('>')) return discard(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_GT_EXPECTED);
    m_s.skipChar();
    if (!parameter && predefined(e->name)) {
        bool ok = false;
        for (const auto& p : kPermitted)
            if (e->name.equals(p[0]) && !e->external)
                ok = e->value.equals(p[1]) || (p[2] && e->value.equals(p[2]));
        // The predefined meaning stays either way.
        if (!ok) return discard(XML_ERR_PREDEFINED_REDECLARED);
        delete e;
        return kOk;
    }
    if (m_dtd->find(e->name, parameter)) {  // the first declaration holds
        delete e;
        return kOk;
    }
    e->next = m_dtd->entities;
    m_dtd->entities = e;
    return kOk;
}

std::int32_t DocumentLoop::scanAttListDecl() {
    static const char* const kTypes[] = {"CDATA", "IDREFS", "IDREF", "ID", "ENTITIES", "ENTITY", "NMTOKENS", "NMTOKEN"};
    if (!(requireSpace() & 1)) return kFail;
    XMLString element;
    std::int32_t r = m_s.readName(element);
    if (r != XMLUTF8Stream::kDone) return fail(r == XMLUTF8Stream::kEnd ? XML_ERR_EARLY_END : XML_ERR_ELEMENT_NAME);
    for (;;) {
        std::int32_t spaces = 0;
        m_s.skipSpaces(&spaces);
        if (peekIs('>')) {
            m_s.skipChar();
            return kOk;
        }
        if (m_s.getSource()->atEnd()) return fail(XML_ERR_EARLY_END);
        if (!spaces) return fail(XML_ERR_SPACE_REQUIRED);
        XMLString name, type, literal;
        if (m_s.readName(name) != XMLUTF8Stream::kDone) return fail(XML_ERR_ATTRIBUTE_NAME);
        if (!(requireSpace() & 1)) return kFail;
        const char* typeText = nullptr;
        for (const char* t : kTypes)
            if (!typeText && keyword(t)) typeText = t;
        bool enumeration = peekIs('(');
        if (!typeText && keyword("NOTATION")) {
            typeText = "NOTATION";
            if (!(requireSpace() & 1)) return kFail;
            if (!peekIs('(')) return fail(XML_ERR_OPEN_PAREN);
            enumeration = true;
        }
        if (!typeText && !enumeration) return fail(XML_ERR_ATTRIBUTE_TYPE);
        if (enumeration) {
            m_s.skipChar();
            for (;;) {
                XMLString token;
                m_s.skipSpaces();
                if (m_s.readNmtoken(token) != XMLUTF8Stream::kDone) return fail(XML_ERR_ENUM_NMTOKEN);
                m_s.skipSpaces();
                if (peekIs(')')) break;
                if (peekIs(',')) return fail(XML_ERR_ENUM_COMMA);
                if (!peekIs('|')) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_CLOSE_PAREN);
                m_s.skipChar();
            }
            m_s.skipChar();
            if (!typeText) typeText = "CDATA";  // enumerations read as CDATA
        }
        type.append(typeText, static_cast<std::uint32_t>(std::strlen(typeText)));
        if (!(requireSpace() & 1)) return kFail;
        std::int32_t kind = 0;
        if (keyword("#REQUIRED")) {
            kind = 1;
        } else if (keyword("#IMPLIED")) {
            kind = 2;
        } else if (keyword("#FIXED")) {
            kind = 3;
            if (!(requireSpace() & 1)) return kFail;
        } else if (peekIs('#')) {
            return fail(XML_ERR_ATTRIBUTE_TYPE);
        }
        if (kind == 0 || kind == 3) {
            if (!peekIs('"') && !peekIs('\'')) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_DEFAULT_QUOTE);
            if (!(readLiteral(literal, false) & 1)) return kFail;
        }
        bool known = false;
        for (const AttDecl* a = m_dtd->attributes; a && !known; a = a->next)
            known = a->element.equals(element) && a->name.equals(name);
        if (known) continue;  // the first declaration holds
        auto* decl = new AttDecl();
        decl->element.assign(element);
        decl->name.assign(name);
        decl->type.assign(type);
        decl->defaultKind = kind;
        if (kind == 0 || kind == 3) {
            for (std::uint32_t i = 0; i < literal.length(); ++i) {
                char c = literal.data()[i];
                if (c == '\t' || c == '\n' || c == '\r') const_cast<char*>(literal.data())[i] = ' ';
            }
            if (!(expandInValue(decl->value, literal, m_expansion) & 1)) {
                delete decl;
                return kFail;
            }
        }
        decl->next = m_dtd->attributes;
        m_dtd->attributes = decl;
    }
}

void DocumentLoop::addDefaults(const XMLString& element) {
    for (const AttDecl* a = m_dtd->attributes; a; a = a->next)
        if ((a->defaultKind == 0 || a->defaultKind == 3) && a->element.equals(element) && !m_attributes->contains(a->name))
            m_attributes->add(a->name, a->type, a->value, false);
}

std::int32_t DocumentLoop::scanComment() {
    XMLString text;
    std::int32_t r = m_s.readUntilDelimiter(text, "--");
    if (r == XMLUTF8Stream::kNotChar) return fail(XML_ERR_NOT_A_CHAR);
    if (r != XMLUTF8Stream::kDone) return fail(XML_ERR_COMMENT_END);
    if (!peekIs('>')) return fail(XML_ERR_DOUBLE_HYPHEN);
    m_s.skipChar();
    skipLineBreak();
    return kOk;
}

std::int32_t DocumentLoop::scanCData() {
    XMLString text;
    std::int32_t r = m_s.readUntilDelimiter(text, "]]>");
    if (r == XMLUTF8Stream::kNotChar) return fail(XML_ERR_NOT_A_CHAR);
    if (r != XMLUTF8Stream::kDone) return fail(XML_ERR_CDATA_END);
    if (handler()) handler()->characters(text, text.length());
    return kOk;
}

std::int32_t DocumentLoop::scanPI() {
    XMLString target;
    if (m_s.readName(target) != XMLUTF8Stream::kDone) return fail(XML_ERR_PI_TARGET_MISSING);
    if (!target.isPITarget()) return fail(XML_ERR_PI_TARGET);
    std::int32_t spaces = 0;
    m_s.skipSpaces(&spaces);
    XMLString data;
    std::int32_t r = m_s.readUntilDelimiter(data, "?>");
    if (r == XMLUTF8Stream::kEnd) return fail(XML_ERR_SUBSET_MARKUP);
    if (r == XMLUTF8Stream::kNotChar) return fail(XML_ERR_NOT_A_CHAR);
    if (r != XMLUTF8Stream::kDone) return fail(XML_ERR_NOT_ALLOWED);
    if (data.length() && spaces == 0) return fail(XML_ERR_SPACE_REQUIRED);
    if (handler()) handler()->processingInstruction(target, data);
    skipLineBreak();
    return kOk;
}

}  // namespace

// ---- document scanner ----

XMLDocumentScanner::XMLDocumentScanner() : m_reporter(new ParseErrorProcessor()) {}

XMLDocumentScanner::~XMLDocumentScanner() { delete m_reporter; }

XMLDocumentScanner* createXMLDocumentScanner() {
    XMLFreeList& pool = XMLFreeList::current();
    XMLDocumentScanner* scanner = nullptr;
    int saved = pool.persistentMarking();
    pool.setPersistentMarking(1);
    try {
        pool.runGuarded([&] { scanner = new XMLDocumentScanner(); });
    } catch (const std::bad_alloc&) {
        scanner = nullptr;
    }
    pool.setPersistentMarking(saved);
    return scanner;
}

void XMLDocumentScanner::runDocument(XMLInputSource* source) {
    XMLUTF8Stream* stream = xmlOpenSource(source, *m_reporter);
    if (!stream) return;
    if (m_documentHandler) m_documentHandler->startDocument();
    bool ok;
    {
        DocumentLoop loop(*this, *stream);
        ok = loop.run();
    }
    delete stream;
    if (ok && m_documentHandler) m_documentHandler->endDocument();
}

void XMLDocumentScanner::parse(const char* bytes, std::int32_t length, std::int32_t mode, const LocatorImpl** locator) {
    if (!bytes || length <= 0) {
        reportNoPosition(XML_ERR_EARLY_END);
        return;
    }
    XMLFreeList& pool = XMLFreeList::current();
    bool completed = pool.runGuarded([&] {
        pool.setPersistentMarking(0);
        XMLInputSource* source = XMLInputSource::fromBytes(bytes, length, mode);
        if (locator) *locator = &source->locator();
        runDocument(source);
    });
    if (locator) *locator = nullptr;
    if (!completed) {
        // What the parse left behind is temporary and dies here.
        pool.releaseTemporaryBlocks();
        pool.setPersistentMarking(1);
        reportNoPosition(XML_ERR_OUT_OF_MEMORY);
        return;
    }
    pool.setPersistentMarking(1);
}

void XMLDocumentScanner::parse(const char* pathOrText, std::int32_t kind, std::int32_t mode) {
    if (kind != XMLInputSource::kMemory) {
        reportNoPosition(XML_ERR_OPEN);
        return;
    }
    parse(pathOrText, pathOrText ? static_cast<std::int32_t>(std::strlen(pathOrText)) : 0, mode, nullptr);
}
