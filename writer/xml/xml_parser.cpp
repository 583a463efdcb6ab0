/*
 * Parses one in-memory XML document and turns it into handler calls. A scanner's parse() opens the
 * bytes as a stream and runs a DocumentLoop, which pulls tokens, checks them against the document
 * state and passes them to the method that consumes their text. Open elements are kept on a stack
 * of names, and an internal entity is read by a nested loop over its declared text. Findings go to
 * the scanner's one reporter, and a scan result with its low bit set means carry on. Parse memory
 * is taken from a pool as temporary blocks, so that running out can drop the whole parse at once.
 */
#include "writer/xml/xml_parser.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "writer/xml/xml_chars.h"
#include "writer/xml/xml_document_loop.h"
#include "writer/xml/xml_input.h"

// ---- attribute list ----

const AttributeListImpl::Attribute* AttributeListImpl::at(std::int32_t index) const {
    // An index outside 0 to m_count - 1 gives null, which the index getters turn into null or
    // false. Index 2 takes two steps from m_first, so reading by index costs a walk each time.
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

// Appends through m_last without walking the list. Duplicate names are not refused here;
// scanStartTag() asks contains() before it adds a written attribute.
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

// Frees the nodes, which ends the life of the pointers the getters gave out. scanStartTag() clears
// the list for each new tag, so a handler that wants an attribute later has to copy it.
void AttributeListImpl::clear() {
    while (m_first) {
        Attribute* next = m_first->next;
        delete m_first;
        m_first = next;
    }
    // With a stale m_last the next add() would link its node to freed memory.
    m_last = nullptr;
    m_count = 0;
}

// ---- document loop and body scanners ----

namespace xmlscan {

// Appends the UTF-8 form of a code point.
void appendUtf8(XMLString& out, std::uint32_t cp) {
    // Surrogates and values above 0x10FFFF are not refused here; readCharReference() does that
    // before it calls.
    char b[4];
    std::uint32_t n;
    if (cp < 0x80) {
        b[0] = static_cast<char>(cp), n = 1;
    } else if (cp < 0x800) {
        b[0] = static_cast<char>(0xC0 | (cp >> 6)), b[1] = static_cast<char>(0x80 | (cp & 0x3F)), n = 2;
    } else if (cp < 0x10000) {
        // U+20AC takes this branch: its top four bits are 2 and give E2, the middle six are 2 and
        // give 82, the low six are 0x2C and give AC.
        b[0] = static_cast<char>(0xE0 | (cp >> 12)), b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp & 0x3F)), n = 3;
    } else {
        b[0] = static_cast<char>(0xF0 | (cp >> 18)), b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), b[3] = static_cast<char>(0x80 | (cp & 0x3F)), n = 4;
    }
    out.append(b, n, 1);
}

// Decides whether a token may stand in the present state and moves the state on. The numbers are
// the ones scan() dispatches on, such as 29 for a start tag, 26 for a processing instruction and
// 41 for a comment.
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
        // The first start tag ends the prolog for good, so neither a DOCTYPE nor a return to
        // prolog rules is possible after it.
        if (kind == 29) m_state = kRoot;
        break;
    case kRoot:
        // Inside the root these tokens are plain text. White space (30) is dropped in the prolog
        // and epilog but becomes character data here; kind is a reference, so run() passes the
        // changed value to scan().
        if (in({8, 25, 30, 32})) kind = 4;
        ok = in({3, 4, 12, 14, 26, 29, 41, 44});
        break;
    case kEpilog: ok = in({26, 30, 41, 44}); break;
    default: return false;
    }
    if (!ok) m_state = kFailed;
    return ok;
}

// Returns true only when the input ends where it may. A finding or a stop request gives false, and
// runDocument() tells the two apart.
bool DocumentLoop::run() {
    std::int32_t result = kOk;
    do {
        // A stop request takes effect between tokens, so an empty element still delivers its end
        // event after a handler has called stop().
        if (m_scanner.stopped()) return false;
        std::int32_t kind = m_s.nextToken();
        if (kind == 44 && m_expansion) {
            // Elements opened in an entity's text must close in it: with e declared as "<b>", the
            // nested loop ends here with b still open.
            if (m_open) {
                fail(XML_ERR_UNCLOSED_IN_ENTITY);
                return false;
            }
            return result & 1;
        }
        if (kind == 44) {
            // The end is legal only once the root has closed, so "<a>" and a document holding just
            // a comment both fail here.
            if (m_state != kEpilog) {
                fail(XML_ERR_EARLY_END);
                return false;
            }
            return result & 1;
        }
        // admit() may overwrite m_state, so the error code is chosen from the state before the
        // call.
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

// Takes CR LF as one line break, and a lone CR or LF as one too. Does nothing at other characters.
void DocumentLoop::skipLineBreak() {
    if (peekIs('\r')) {
        m_s.skipChar();
        if (peekIs('\n')) m_s.skipChar();
    } else if (peekIs('\n')) {
        m_s.skipChar();
    }
}

// Shared by end tags and empty-element tags. The name has to match the innermost open element. The
// handler gets the caller's string, because the stack entry is gone after pop().
std::int32_t DocumentLoop::endElement(const XMLString& name) {
    if (!m_open || !m_open->name.equals(name)) return fail(XML_ERR_TAG_MISMATCH);
    pop();
    if (handler()) handler()->endElement(name);
    // kRootClosed tells run() that the last open element has closed, which moves a document, but
    // not an entity's text, to its epilog.
    return m_open ? kOk : kRootClosed;
}

// Appends the character that the reference stands for, and fails on an empty or malformed number.
// Only a lower-case x selects hexadecimal.
std::int32_t DocumentLoop::readCharReference(XMLString& out) {
    // Entered after "&#".
    bool hex = peekIs('x');
    if (hex) m_s.skipChar();
    XMLString digits;
    // Stopping at a double quote as well makes "&#60\"" report the absent semicolon instead of
    // searching on through the text.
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
        // Testing after every digit keeps cp far below the 64-bit limit however many digits
        // follow.
        if (cp > 0x10FFFF) return fail(XML_ERR_CHAR_REFERENCE);
    }
    if (digits.length() == 0 || !xmlchars::isChar(static_cast<std::uint32_t>(cp))) return fail(XML_ERR_CHAR_REFERENCE);
    appendUtf8(out, static_cast<std::uint32_t>(cp));
    return kOk;
}

// Appends the normalised value up to the closing quote. Text from references goes straight into
// value and is not scanned again, so "&#38;#38;" yields the five characters "&#38;".
std::int32_t DocumentLoop::readAttributeValue(XMLString& value, char quote) {
    const char terminator[2] = {quote, 0};
    for (;;) {
        // Without a quote there is no terminator, so quote characters inside an entity's text are
        // ordinary data and cannot end the attribute.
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
        // The chain names the entities being expanded at this moment. The same entity may appear
        // twice side by side, but not inside its own text.
        if (m_expansion && m_expansion->contains(name)) return fail(XML_ERR_RECURSIVE_ENTITY);
        // The link lives on this stack frame and only has to last until expandInValue() returns.
        Expansion chain{&e->name, m_expansion};
        if (!(expandInValue(value, e->value, &chain) & 1)) return kFail;
    }
}

// Reads a tag from its name to its ">". The startElement event goes out only when the whole tag
// has been accepted, so a bad attribute leaves no event for its element.
std::int32_t DocumentLoop::scanStartTag() {
    m_attributes->clear();
    XMLString name;
    std::int32_t r = m_s.readName(name);
    if (r != XMLUTF8Stream::kDone) return fail(r == XMLUTF8Stream::kEnd ? XML_ERR_EARLY_END : XML_ERR_ELEMENT_NAME);
    std::int32_t spaces = 0;
    m_s.skipSpaces(&spaces);
    XMLString cdata("CDATA", true);
    while (!peekIs('>') && !peekIs('/')) {
        // Tested ahead of the white space rule, so that cut-off input is reported as an early end.
        if (m_s.getSource()->atEnd()) return fail(XML_ERR_EARLY_END);
        // Each attribute needs white space before it: in "x='1'y='2'" the count is 0 at y, and the
        // tag is refused.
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
        // An attribute without a declaration has the type CDATA.
        const XMLString* declared = &cdata;
        for (const AttDecl* a = m_dtd->attributes; a; a = a->next)
            if (a->element.equals(name) && a->name.equals(attr)) declared = &a->type;
        m_attributes->add(attr, *declared, value, true);
        m_s.skipSpaces(&spaces);
    }
    // Comes after all written attributes are in the list, since only then is it known which
    // declared ones are absent.
    addDefaults(name);
    bool empty = peekIs('/');
    if (empty) {
        m_s.skipChar();
        if (!peekIs('>')) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_GT_EXPECTED);
    }
    m_s.skipChar();
    // The name goes on the stack before the events, because endElement() for an empty tag compares
    // against this very entry.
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

// Collects a run of text and delivers it as one event. Predefined references are folded in, so
// "x&amp;y" gives a single "x&y". A run that came out empty gives no event.
std::int32_t DocumentLoop::scanCharacters() {
    XMLString run;
    auto deliver = [&] {
        if (handler() && run.length()) handler()->characters(run, run.length());
        return kOk;
    };
    for (;;) {
        std::int32_t r = m_s.readUntilAny(run, "&", "]<");
        // Nothing read before the end: the input stops inside a character.
        if (r == XMLUTF8Stream::kEnd) return run.length() ? deliver() : fail(XML_ERR_EARLY_END);
        if (r == XMLUTF8Stream::kNotChar) {
            fail(XML_ERR_NOT_A_CHAR);
            return XMLUTF8Stream::kNotChar;
        }
        if (r == XMLUTF8Stream::kDone) {  // at "&"
            // Looks ahead at the raw bytes without consuming them, because another kind of
            // reference must stay in place for the next token. The test of left keeps the
            // comparison inside the input.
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
            // These references are plain ASCII, so their byte count is also their character count.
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
        // A numeric reference is an event of its own, so "x&#60;y" arrives as three events.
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
    // Tested before external, so that an unparsed entity is reported even if it has an external
    // identifier as well.
    if (e->unparsed) return fail(XML_ERR_UNPARSED_ENTITY);
    if (e->external) return kOk;  // never read: there is no file access
    return expandInContent(*e);
}

// Reads the entity's text as content of the open element. The nested loop has its own stack of
// names, so an end tag in the text cannot close an element opened outside it.
std::int32_t DocumentLoop::expandInContent(const EntityDecl& e) {
    if (m_expansion && m_expansion->contains(e.name)) return fail(XML_ERR_RECURSIVE_ENTITY);
    // Nested entities multiply, so the text read is charged to the document's budget. The extra 1
    // gives even an empty entity a cost, which bounds the number of expansions too.
    if (!m_dtd->spend(e.value.length() + 1)) return fail(XML_ERR_OUT_OF_MEMORY);
    Expansion chain{&e.name, m_expansion};
    auto* stream = new XMLUTF8Stream(
        XMLInputSource::fromBytes(e.value.data(), static_cast<std::int32_t>(e.value.length()), 2));
    bool ok;
    {
        DocumentLoop inner(m_scanner, *stream, m_dtd, &chain);
        // Findings inside the entity are reported where the document refers to it, not at an
        // offset in the entity's text.
        inner.reportAt(m_where);
        ok = inner.run();
    }
    delete stream;
    return ok ? kOk : kFail;
}

// The attribute counterpart of expandInContent(). The caller has already checked for recursion and
// linked the name into chain; the nested read appends to the same value.
std::int32_t DocumentLoop::expandInValue(XMLString& value, const XMLString& text, const Expansion* chain) {
    if (!m_dtd->spend(text.length() + 1)) return fail(XML_ERR_OUT_OF_MEMORY);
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

}  // namespace xmlscan

// ---- document scanner ----

XMLDocumentScanner::XMLDocumentScanner() : m_reporter(new ParseErrorProcessor()) {}

XMLDocumentScanner::~XMLDocumentScanner() { delete m_reporter; }

XMLBuildInfo& XMLDocumentScanner::getBuildInfo(XMLBuildInfo& out) const {
    // Resets the whole record first, so nothing the caller left in it survives. The text takes 26
    // characters (6 + 8 + 1 + 11) plus the terminator, within the 32 of the field.
    out = XMLBuildInfo{};
    std::snprintf(out.text, sizeof out.text, "Build %s %s", __TIME__, __DATE__);
    return out;
}

XMLDocumentScanner* createXMLDocumentScanner() {
    XMLFreeList& pool = XMLFreeList::current();
    XMLDocumentScanner* scanner = nullptr;
    int saved = pool.persistentMarking();
    // The scanner must outlive the temporary blocks that a failed parse releases, so it and its
    // reporter are allocated as persistent. The caller's marking is put back on success and
    // failure alike.
    pool.setPersistentMarking(1);
    try {
        pool.runGuarded([&] { scanner = new XMLDocumentScanner(); });
    } catch (const std::bad_alloc&) {
        scanner = nullptr;
    }
    pool.setPersistentMarking(saved);
    return scanner;
}

// Opens the source, runs the loop and brackets it with the start and end events. If the source
// cannot be opened neither event is sent; after a finding or a stop the end event is left out.
void XMLDocumentScanner::runDocument(XMLInputSource* source) {
    XMLUTF8Stream* stream = xmlOpenSource(source, *m_reporter);
    if (!stream) return;
    if (m_documentHandler) m_documentHandler->startDocument();
    // The reporter outlives a single parse, so only a change in its count tells whether this run
    // reported something.
    const std::uint32_t reportsBefore = m_reporter->reports();
    bool ok;
    {
        xmlscan::DocumentLoop loop(*this, *stream);
        ok = loop.run();
    }
    // A scanner that stops on the input's end without a finding of its own still ends the parse
    // with one: a malformed document never passes for a finished one.
    if (!ok && !stopped() && m_reporter->reports() == reportsBefore)
        m_reporter->report(XML_ERR_EARLY_END, stream->getLocator());
    delete stream;
    if (ok && m_documentHandler) m_documentHandler->endDocument();
}

void XMLDocumentScanner::parse(const char* bytes, std::int32_t length, std::int32_t mode, const LocatorImpl** locator) {
    // A null or empty text is refused before the pool is touched, as an early end without a
    // position.
    if (!bytes || length <= 0) {
        reportNoPosition(XML_ERR_EARLY_END);
        return;
    }
    XMLFreeList& pool = XMLFreeList::current();
    bool completed = pool.runGuarded([&] {
        // From here on allocations are temporary, which allows the failure path below to drop them
        // together, including objects whose destructors never ran.
        pool.setPersistentMarking(0);
        XMLInputSource* source = XMLInputSource::fromBytes(bytes, length, mode);
        if (locator) *locator = &source->locator();
        runDocument(source);
    });
    if (locator) *locator = nullptr;
    if (!completed) {
        // What the parse left behind is temporary and dies here.
        pool.releaseTemporaryBlocks();
        // Reporting may need pool memory itself, so it comes after the release. Success and
        // failure both leave the marking at 1.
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
    // A null text becomes length 0 and is reported like an empty one. Other text ends at its first
    // zero byte.
    parse(pathOrText, pathOrText ? static_cast<std::int32_t>(std::strlen(pathOrText)) : 0, mode, nullptr);
}
