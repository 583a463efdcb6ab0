// The internal subset: document type, entity and attribute-list declarations.

#include <cstring>

#include "writer/xml/xml_document_loop.h"

namespace xmlscan {


// Matches word against the unread bytes and consumes it whole, or leaves the input untouched, so
// callers can try one word after another. It does not look at what follows: "ANY" also matches at
// the start of "ANYTHING", and the caller's next check has to refuse the rest.
bool DocumentLoop::keyword(const char* word) {
    XMLInputSource& src = *m_s.getSource();
    std::size_t n = std::strlen(word);
    // The length test comes first, so memcmp does not read past the source's limit.
    if (src.limit() - src.position() < n || std::memcmp(src.bytes() + src.position(), word, n) != 0) return false;
    for (std::size_t i = 0; i < n; ++i) m_s.skipChar();
    return true;
}

// At least one space must stand here. When the input has run out, the finding is XML_ERR_EARLY_END
// rather than XML_ERR_SPACE_REQUIRED, a split that many of the checks below make as well.
std::int32_t DocumentLoop::requireSpace() {
    std::int32_t n = 0;
    m_s.skipSpaces(&n);
    if (n > 0) return kOk;
    return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_SPACE_REQUIRED);
}

// Expects the input on the opening quote and leaves it after the closing one. With pubid set the
// text must also pass isPubidChars, which is tested only once the whole literal has been consumed.
std::int32_t DocumentLoop::readLiteral(XMLString& out, bool pubid) {
    char quote = peekIs('"') ? '"' : peekIs('\'') ? '\'' : 0;
    if (!quote) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_QUOTE);
    m_s.skipChar();
    // Only the kind of quote that opened the literal ends it, so the other kind may stand inside:
    // "it's" is read whole.
    const char terminator[2] = {quote, 0};
    std::int32_t r = m_s.readUntilAny(out, terminator, nullptr);
    if (r == XMLUTF8Stream::kEnd) return fail(XML_ERR_EARLY_END);
    if (r != XMLUTF8Stream::kDone) return fail(r == XMLUTF8Stream::kNotChar ? XML_ERR_NOT_A_CHAR : XML_ERR_BAD_LEAD_BYTE);
    // readUntilAny stops in front of the closing quote, so it still has to be consumed.
    m_s.skipChar();
    if (pubid && !out.isPubidChars()) return fail(XML_ERR_PUBID);
    return kOk;
}

// hasSystem and hasPublic are set only after their literal has been read in full. systemOptional
// lets a PUBLIC identifier stand without a system literal, which scanNotationDecl asks for.
std::int32_t DocumentLoop::readExternalId(ExternalId& id, bool systemOptional) {
    if (keyword("SYSTEM")) {
        if (!(requireSpace() & 1) || !(readLiteral(id.systemId, false) & 1)) return kFail;
        id.hasSystem = true;
    } else if (keyword("PUBLIC")) {
        if (!(requireSpace() & 1) || !(readLiteral(id.publicId, true) & 1)) return kFail;
        id.hasPublic = true;
        std::int32_t spaces = 0;
        m_s.skipSpaces(&spaces);
        // With systemOptional, PUBLIC "p"> returns kOk without setting hasSystem. PUBLIC "p""s"
        // has a quote but spaces is 0, so it fails with XML_ERR_SPACE_REQUIRED. Spaces after the
        // public literal are already consumed on either path.
        const bool quote = peekIs('"') || peekIs('\'');
        if (systemOptional && !quote) return kOk;
        if (!spaces) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_SPACE_REQUIRED);
        if (!(readLiteral(id.systemId, false) & 1)) return kFail;
        id.hasSystem = true;
    } else {
        return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_EXTERNAL_ID);
    }
    return kOk;
}

// Finding no space is fine here; where one is mandatory, requireSpace runs first, as after the
// name in scanElementDecl.
std::int32_t DocumentLoop::skipDeclSpaces() {
    m_s.skipSpaces();
    // Parameter-entity references are refused inside declarations of the internal subset.
    return peekIs('%') ? fail(XML_ERR_PE_IN_DECL) : kOk;
}

// Takes at most one mark, and none is fine. In (a**) the second star is left over, and
// readContentGroup then refuses it as a separator.
void DocumentLoop::skipOccurrence() {
    if (peekIs('?') || peekIs('*') || peekIs('+')) m_s.skipChar();
}

// After the "(" of a group of element content. Groups nest no deeper than kMaxModelDepth, so a
// hostile declaration cannot exhaust the stack.
std::int32_t DocumentLoop::readContentGroup(std::int32_t depth) {
    // scanElementDecl starts at depth 1, so 256 groups inside one another pass and the 257th
    // fails.
    constexpr std::int32_t kMaxModelDepth = 256;
    if (depth > kMaxModelDepth) return fail(XML_ERR_GROUP_47);
    // Zero until the first separator is seen; from then on the group must keep to it. In (a,b|c)
    // the comma is stored after a, and the bar after b fails with XML_ERR_SEPARATORS. Each
    // recursion has its own, so (a,(b|c)) passes.
    char separator = 0;
    for (;;) {
        if (!(skipDeclSpaces() & 1)) return kFail;
        if (peekIs('(')) {
            m_s.skipChar();
            // The inner call consumes its own ")" but not a mark behind it; skipOccurrence below
            // handles that for names and groups alike.
            if (!(readContentGroup(depth + 1) & 1)) return kFail;
        } else if (peekIs('#')) {
            return fail(XML_ERR_GROUP_47);  // #PCDATA only opens a mixed-content group
        } else {
            XMLString name;
            const std::int32_t r = m_s.readName(name);
            // Even a complete name is an early end when nothing follows it, since the group's ")"
            // is still owed.
            if (r == XMLUTF8Stream::kEnd || m_s.getSource()->atEnd()) return fail(XML_ERR_EARLY_END);
            if (r != XMLUTF8Stream::kDone) return fail(XML_ERR_GROUP_37);
        }
        // The mark must touch its item, so it is looked for before spaces are skipped: in (a *)
        // the star is met as a separator and fails with XML_ERR_GROUP_38.
        skipOccurrence();
        if (!(skipDeclSpaces() & 1)) return kFail;
        if (peekIs(')')) {
            m_s.skipChar();
            return kOk;
        }
        const char next = peekIs(',') ? ',' : peekIs('|') ? '|' : 0;
        if (!next) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_GROUP_38);
        if (separator && next != separator) return fail(XML_ERR_SEPARATORS);
        separator = next;
        m_s.skipChar();
    }
}

// After "(#PCDATA".
std::int32_t DocumentLoop::readMixedContent() {
    // Set once an element name has been read, which makes the closing star mandatory: (#PCDATA)
    // and (#PCDATA)* pass, (#PCDATA|a)* passes, (#PCDATA|a) fails with XML_ERR_MIXED.
    bool names = false;
    for (;;) {
        if (!(skipDeclSpaces() & 1)) return kFail;
        if (peekIs(')')) {
            // The star must follow ")" directly, so it is looked for without skipping spaces.
            m_s.skipChar();
            if (names && !peekIs('*')) return fail(XML_ERR_MIXED);
            if (peekIs('*')) m_s.skipChar();
            return kOk;
        }
        if (!peekIs('|')) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_MIXED);
        m_s.skipChar();
        if (!(skipDeclSpaces() & 1)) return kFail;
        XMLString name;
        const std::int32_t r = m_s.readName(name);
        if (r != XMLUTF8Stream::kDone) return fail(r == XMLUTF8Stream::kEnd ? XML_ERR_EARLY_END : XML_ERR_NAME_EXPECTED);
        names = true;
    }
}

// Checked, then dropped: element declarations do not change how the document is read.
std::int32_t DocumentLoop::scanElementDecl() {
    if (!(requireSpace() & 1)) return kFail;
    XMLString name;
    const std::int32_t r = m_s.readName(name);
    if (r != XMLUTF8Stream::kDone) return fail(r == XMLUTF8Stream::kEnd ? XML_ERR_EARLY_END : XML_ERR_NAME_EXPECTED);
    // requireSpace takes the spaces; skipDeclSpaces is then there for its refusal of "%".
    if (!(requireSpace() & 1) || !(skipDeclSpaces() & 1)) return kFail;
    // keyword accepts a longer word too, but whatever is left of it meets the test for ">" below
    // and is refused.
    if (keyword("EMPTY") || keyword("ANY")) {
        // nothing more to read
    } else if (peekIs('(')) {
        m_s.skipChar();
        if (!(skipDeclSpaces() & 1)) return kFail;
        // The first character after "(" picks the model: "#" must begin #PCDATA and leads to mixed
        // content, anything else is an element content group.
        if (peekIs('#')) {
            m_s.skipChar();
            if (!keyword("PCDATA")) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_PCDATA);
            if (!(readMixedContent() & 1)) return kFail;
        } else {
            if (!(readContentGroup(1) & 1)) return kFail;
            // readContentGroup returns right after the outermost ")", so the mark of the whole
            // model, as in (a,b)+, is taken here. readMixedContent takes its own star.
            skipOccurrence();
        }
    } else {
        return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_CONTENT_KEYWORD);
    }
    if (!(skipDeclSpaces() & 1)) return kFail;
    if (!peekIs('>')) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_NOT_ALLOWED);
    m_s.skipChar();
    return kOk;
}

// Reported to the DTD handler; not kept.
std::int32_t DocumentLoop::scanNotationDecl() {
    if (!(requireSpace() & 1)) return kFail;
    XMLString name;
    const std::int32_t r = m_s.readName(name);
    if (r != XMLUTF8Stream::kDone) return fail(r == XMLUTF8Stream::kEnd ? XML_ERR_EARLY_END : XML_ERR_NAME_EXPECTED);
    if (!(requireSpace() & 1)) return kFail;
    // A declaration that stops after the name gets its own finding instead of XML_ERR_EXTERNAL_ID
    // from readExternalId.
    if (peekIs('>')) return fail(XML_ERR_DECL_CUT);
    ExternalId id;
    if (!(readExternalId(id, true) & 1)) return kFail;
    m_s.skipSpaces();
    if (!peekIs('>')) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_GT_EXPECTED);
    m_s.skipChar();
    // Called only after ">" has been read, so a malformed declaration does not reach the handler.
    // name and id are locals: a handler that needs them after the call must copy them.
    if (DTDHandler* h = dtdHandler()) h->notationDecl(name, id.publicOrNull(), id.systemOrNull());
    return kOk;
}

// The general entities an entity value names: an unparsed one is refused at once, one not yet
// declared is remembered for the end of the internal subset.
std::int32_t DocumentLoop::noteEntityValueReferences(const XMLString& value) {
    // The value is scanned as it was written, with references still unexpanded. In "a &b; &#38;
    // &c" the reference b is noted, the character reference is skipped by its "#", and &c is
    // passed over because no ";" ends it.
    const char* p = value.data();
    const std::uint32_t n = value.length();
    for (std::uint32_t i = 0; i < n; ++i) {
        if (p[i] != '&' || (i + 1 < n && p[i + 1] == '#')) continue;
        std::uint32_t end = i + 1;
        while (end < n && p[end] != ';' && p[end] != '&') ++end;
        // A second "&" also ends the search. i is left alone then, so in "&a&b;" the loop goes on
        // to find b.
        if (end >= n || p[end] != ';' || end == i + 1) continue;  // not a reference: read when expanded
        XMLString name(p + i + 1, static_cast<int>(end - i - 1));
        // Moves to the ";", and the loop's increment then continues behind it. This must come
        // before the continue statements below.
        i = end;
        if (predefined(name)) continue;
        if (const EntityDecl* e = m_dtd->find(name, false)) {
            if (e->unparsed) return fail(XML_ERR_UNPARSED_ENTITY);
            continue;
        }
        // Each name is listed once, however many values refer to it.
        bool known = false;
        for (const NameNode* k = m_dtd->namedBeforeDeclared; k && !known; k = k->next) known = k->name.equals(name);
        if (known) continue;
        // The list hangs on m_dtd, so it outlasts this declaration and gathers names from the
        // whole subset until checkNamedEntities walks it.
        auto* node = new NameNode(name);
        node->next = m_dtd->namedBeforeDeclared;
        m_dtd->namedBeforeDeclared = node;
    }
    return kOk;
}

// Runs after the subset has been read, so an entity may be used in a value before its declaration:
// a with the value "&b;" followed by a declaration of b passes.
std::int32_t DocumentLoop::checkNamedEntities() {
    for (const NameNode* k = m_dtd->namedBeforeDeclared; k; k = k->next) {
        const EntityDecl* e = m_dtd->find(k->name, false);
        if (!e) return fail(XML_ERR_UNDECLARED_ENTITY);
        if (e->unparsed) return fail(XML_ERR_UNPARSED_ENTITY);
    }
    return kOk;
}

// The markup declarations of the internal subset up to its "]>", or of a parameter entity's text
// (read between declarations) up to the text's end.
std::int32_t DocumentLoop::readDeclarations(bool external) {
    for (;;) {
        // The token has already consumed the opening of a declaration, so the scan methods start
        // behind it. The exception is "%", which readParameterReference still has to skip.
        switch (m_s.nextToken()) {
        case 30: m_s.skipSpaces(); break;
        case 41: if (!(scanComment() & 1)) return kFail; break;
        case 26: if (!(scanPI() & 1)) return kFail; break;
        case 11: if (!(scanEntityDecl() & 1)) return kFail; break;
        case 2: if (!(scanAttListDecl() & 1)) return kFail; break;
        case 6: if (!(scanElementDecl() & 1)) return kFail; break;
        case 24: if (!(scanNotationDecl() & 1)) return kFail; break;
        case 25: if (!(scanParameterReference(external) & 1)) return kFail; break;
        case 19:  // "<![": only a parameter entity's text holds conditional sections
            if (!m_parameterText) return fail(XML_ERR_SUBSET_MARKUP);
            if (!(scanConditionalSection() & 1)) return kFail;
            break;
        case 9:  // "]]>" closes an included section
            // nesting counts the included sections still open: scanConditionalSection raises it
            // and this token lowers it. At 0 there is nothing to close, and going on would take
            // the count below zero.
            if (m_s.nesting() == 0) return fail(XML_ERR_SUBSET_MARKUP);
            m_s.setNesting(m_s.nesting() - 1);
            break;
        // The caller's external flag only selects which of two codes is reported here.
        case 8: return fail(external ? XML_ERR_SUBSET_GT_EXTERNAL : XML_ERR_SUBSET_GT);
        case 10:  // "]" and ">" are consumed
            return m_parameterText ? fail(XML_ERR_SUBSET_MARKUP) : kOk;
        // The end of the input is the regular way out for a parameter entity's text and an error
        // for the subset itself, which has to finish with "]>".
        case 44:
            if (!m_parameterText) return fail(XML_ERR_SUBSET_MARKUP);
            // A section the text opened ends in it.
            return m_s.nesting() == 0 ? kOk : fail(XML_ERR_DECL_CUT);
        default: return fail(XML_ERR_SUBSET_MARKUP);
        }
    }
}

// At "%": the name and ";" of a parameter-entity reference; *out stays null for an entity
// never declared.
std::int32_t DocumentLoop::readParameterReference(const EntityDecl** out) {
    *out = nullptr;
    // The "%" itself.
    m_s.skipChar();
    XMLString name;
    const std::int32_t r = m_s.readName(name);
    // The end of the input is told apart first, so that a cut reference is not reported as a bad
    // name.
    if (r == XMLUTF8Stream::kEnd) return fail(XML_ERR_EARLY_END);
    if (r != XMLUTF8Stream::kDone) return fail(XML_ERR_REFERENCE_NAME);
    if (!peekIs(';')) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_SEMICOLON);
    m_s.skipChar();
    *out = m_dtd->find(name, true);
    return kOk;
}

// A parameter entity named between declarations: its text is read as declarations, within the
// document's expansion budget. (An entity value of the internal subset names no parameter entity,
// so such texts do not nest.)
std::int32_t DocumentLoop::scanParameterReference(bool external) {
    // Runs a second DocumentLoop over the entity's text. It works on the same m_dtd, so what the
    // text declares lands in the same lists as the subset's own declarations.
    const EntityDecl* e = nullptr;
    if (!(readParameterReference(&e) & 1)) return kFail;
    if (!e) return kOk;  // an undeclared parameter entity is passed over
    if (e->external) return fail(XML_ERR_OPEN);  // there is no file access
    // The extra 1 makes an empty entity cost something too: a text of length 0 spends 1, so
    // repeated references to it still use up the budget. The budget is charged before anything is
    // allocated.
    if (!m_dtd->spend(e->value.length() + 1)) return fail(XML_ERR_OUT_OF_MEMORY);
    // Lives on this stack frame and links the entity's name to the expansions already under way;
    // inner holds its address, so it must outlive inner.
    Expansion chain{&e->name, m_expansion};
    auto* stream = new XMLUTF8Stream(
        XMLInputSource::fromBytes(e->value.data(), static_cast<std::int32_t>(e->value.length()), 2));
    std::int32_t r;
    {
        // The enclosing block ends inner before the stream it reads is deleted.
        DocumentLoop inner(m_scanner, *stream, m_dtd, &chain);
        // Makes readDeclarations accept conditional sections, refuse "]>" and succeed at the end
        // of the text. It has to be set before the call.
        inner.m_parameterText = true;
        inner.reportAt(m_where);
        r = inner.readDeclarations(external);
    }
    delete stream;
    return r;
}

// After "<![": the keyword and "[". An included section is read by the declaration loop up to its
// "]]>"; an ignored one is skipped here, with the sections it nests.
std::int32_t DocumentLoop::scanConditionalSection() {
    m_s.skipSpaces();
    XMLString word;
    if (m_s.readName(word) == XMLUTF8Stream::kEnd) return fail(XML_ERR_EARLY_END);
    const bool include = word.equals("INCLUDE");
    if (!include && !word.equals("IGNORE")) return fail(XML_ERR_COND_KEYWORD);
    m_s.skipSpaces();
    if (!peekIs('[')) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_COND_BRACKET);
    m_s.skipChar();
    if (include) {
        // The contents are not read here: control goes back to readDeclarations, which handles
        // them like other declarations and lowers the count at "]]>".
        m_s.setNesting(m_s.nesting() + 1);
        return kOk;
    }
    // open counts sections, starting with this one: over a<![b]]>c]]> it goes 1, 2, 1, 0. Apart
    // from the two delimiters the text is not interpreted, so a delimiter inside a comment or a
    // literal counts as well, but skipChar still refuses bad characters.
    for (std::int32_t open = 1; open > 0;) {
        if (m_s.getSource()->atEnd()) return fail(XML_ERR_IGNORE_END);
        if (keyword("<![")) {
            ++open;
        } else if (keyword("]]>")) {
            --open;
        } else {
            const std::int32_t r = m_s.skipChar();
            if (r != XMLUTF8Stream::kDone)
                return fail(r == XMLUTF8Stream::kNotChar ? XML_ERR_NOT_A_CHAR : XML_ERR_BAD_LEAD_BYTE);
        }
    }
    return kOk;
}

std::int32_t DocumentLoop::scanDocType() {
    if (m_sawDocType) return fail(XML_ERR_NOT_ALLOWED);  // one declaration a document
    // Set before the rest is read, so a declaration that fails halfway counts too.
    m_sawDocType = true;
    if (!(requireSpace() & 1)) return kFail;
    XMLString root;
    std::int32_t r = m_s.readName(root);
    if (r != XMLUTF8Stream::kDone) return fail(r == XMLUTF8Stream::kEnd ? XML_ERR_EARLY_END : XML_ERR_ROOT_NAME);
    m_s.skipSpaces();
    bool external = false;
    // Anything other than "[" or ">" after the root name has to be an external identifier.
    if (!peekIs('[') && !peekIs('>')) {
        ExternalId id;
        if (!(readExternalId(id) & 1)) return kFail;
        external = true;
        m_s.skipSpaces();
    }
    if (peekIs('[')) {
        m_s.skipChar();
        // readDeclarations has consumed "]>" when it succeeds, so only the other branch takes a
        // ">".
        if (!(readDeclarations(external) & 1)) return kFail;
    } else {
        if (!peekIs('>')) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_GT_EXPECTED);
        m_s.skipChar();
    }
    // An external subset is never read.
    if (external) return fail(XML_ERR_OPEN);
    return checkNamedEntities();
}

std::int32_t DocumentLoop::scanEntityDecl() {
    // Name and accepted values for redeclaring a predefined entity, compared with the value as
    // written. gt may be "&#62;" or "&#38;#62;"; lt and amp have only the doubly escaped form, so
    // lt as "&#60;" is refused.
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
    // Owned by this method until it is linked into m_dtd->entities; each earlier exit has to
    // delete it, through discard or directly.
    auto* e = new EntityDecl();
    e->parameter = parameter;
    auto discard = [&](std::int32_t code) {
        delete e;
        return code ? fail(code) : kFail;
    };
    std::int32_t r = m_s.readName(e->name);
    if (r != XMLUTF8Stream::kDone) return discard(r == XMLUTF8Stream::kEnd ? XML_ERR_EARLY_END : XML_ERR_NAME_EXPECTED);
    // requireSpace has already gone through fail, so 0 only frees the entry and returns kFail.
    if (!(requireSpace() & 1)) return discard(0);
    if (peekIs('>')) return discard(XML_ERR_DECL_CUT);
    char quote = peekIs('"') ? '"' : peekIs('\'') ? '\'' : 0;
    ExternalId id;
    XMLString notation;
    if (quote) {
        m_s.skipChar();
        const char terminator[2] = {quote, 0};
        // "%" is a second stop character, so a parameter-entity reference in a value is caught
        // where it stands instead of being stored as text.
        r = m_s.readUntilAny(e->value, terminator, "%");
        if (r == XMLUTF8Stream::kNone && peekIs('%')) return discard(XML_ERR_PE_IN_DECL);
        if (r == XMLUTF8Stream::kEnd) return discard(XML_ERR_EARLY_END);
        if (r != XMLUTF8Stream::kDone) return discard(r == XMLUTF8Stream::kNotChar ? XML_ERR_NOT_A_CHAR : XML_ERR_BAD_LEAD_BYTE);
        m_s.skipChar();
        if (!(noteEntityValueReferences(e->value) & 1)) return discard(0);
    } else {
        if (!(readExternalId(id) & 1)) return discard(0);
        e->external = true;
        std::int32_t spaces = 0;
        m_s.skipSpaces(&spaces);
        // NDATA is looked for only in general entities and only behind a space. Without the space,
        // or at ">" or the end of the input, the checks below the branch decide.
        if (!parameter && spaces && !peekIs('>') && !m_s.getSource()->atEnd()) {
            if (!keyword("NDATA")) return discard(XML_ERR_NDATA);
            if (!(requireSpace() & 1)) return discard(0);
            const std::int32_t n = m_s.readName(notation);
            if (n != XMLUTF8Stream::kDone) return discard(n == XMLUTF8Stream::kEnd ? XML_ERR_EARLY_END : XML_ERR_NAME_EXPECTED);
            e->unparsed = true;
        }
    }
    m_s.skipSpaces();
    if (!peekIs('>')) return discard(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_GT_EXPECTED);
    m_s.skipChar();
    // Comes before the lookup, so a predefined name is checked or refused but never entered in the
    // list.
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
    // The flag keeps the two kinds apart: %a; and &a; may both be declared.
    if (m_dtd->find(e->name, parameter)) {  // the first declaration holds
        delete e;
        return kOk;
    }
    // From here the list holds the entry, so nothing below may discard it.
    e->next = m_dtd->entities;
    m_dtd->entities = e;
    if (e->unparsed)
        if (DTDHandler* h = dtdHandler()) h->unparsedEntityDecl(e->name, id.publicOrNull(), id.systemOrNull(), notation);
    return kOk;
}

std::int32_t DocumentLoop::scanAttListDecl() {
    // The order matters, because keyword matches prefixes: a plural stands before its singular,
    // and IDREF before ID. With ID first, "IDREFS" would lose two letters and requireSpace would
    // then fail on "REFS".
    static const char* const kTypes[] = {"CDATA", "IDREFS", "IDREF", "ID", "ENTITIES", "ENTITY", "NMTOKENS", "NMTOKEN"};
    if (!(requireSpace() & 1)) return kFail;
    XMLString element;
    std::int32_t r = m_s.readName(element);
    if (r != XMLUTF8Stream::kDone) return fail(r == XMLUTF8Stream::kEnd ? XML_ERR_EARLY_END : XML_ERR_ELEMENT_NAME);
    for (;;) {
        // One pass reads one attribute. The spaces are counted first and judged only after ">" has
        // been ruled out, so the list may close with or without a space, while a further attribute
        // needs one in front.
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
        // Once a type has matched, keyword is not called again, so nothing more is consumed.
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
                // The values are checked for form and then dropped; they are not stored with the
                // attribute.
                if (m_s.readNmtoken(token) != XMLUTF8Stream::kDone) return fail(XML_ERR_ENUM_NMTOKEN);
                m_s.skipSpaces();
                if (peekIs(')')) break;
                if (peekIs(',')) return fail(XML_ERR_ENUM_COMMA);
                if (!peekIs('|')) return fail(m_s.getSource()->atEnd() ? XML_ERR_EARLY_END : XML_ERR_CLOSE_PAREN);
                m_s.skipChar();
            }
            m_s.skipChar();
            // Only a bare enumeration gets here without a type; a NOTATION list keeps its own.
            if (!typeText) typeText = "CDATA";  // enumerations read as CDATA
        }
        type.append(typeText, static_cast<std::uint32_t>(std::strlen(typeText)));
        if (!(requireSpace() & 1)) return kFail;
        // 0 is a plain default value, 1 #REQUIRED, 2 #IMPLIED and 3 #FIXED. Only 0 and 3 carry a
        // literal, and addDefaults tests for the same two.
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
        // Looked up only after the whole definition has been read, so a repeated one is still
        // checked for syntax and the loop continues at the next attribute.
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
            // Done before the expansion, so only white space typed into the literal becomes a
            // space; a reference such as "&#10;" is still plain text here and stays as it is.
            for (std::uint32_t i = 0; i < literal.length(); ++i) {
                char c = literal.data()[i];
                if (c == '\t' || c == '\n' || c == '\r') const_cast<char*>(literal.data())[i] = ' ';
            }
            // decl is not linked yet, so a failed expansion has to free it here.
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
    // Needs the tag's own attributes in m_attributes already: contains is what lets a written
    // value win over a default. New entries go to the head of the list, so defaults are added in
    // reverse order of declaration.
    for (const AttDecl* a = m_dtd->attributes; a; a = a->next)
        if ((a->defaultKind == 0 || a->defaultKind == 3) && a->element.equals(element) && !m_attributes->contains(a->name))
            m_attributes->add(a->name, a->type, a->value, false);
}

std::int32_t DocumentLoop::scanComment() {
    XMLString text;
    // Stops behind the first "--", which must be the one that closes the comment: in a--b the next
    // character is b, so XML_ERR_DOUBLE_HYPHEN follows. The text itself is dropped.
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
    // The section goes out in one call, even when it is empty; text is gone after this method
    // returns.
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
    // The space is needed only when there is data: <?a?> passes, while <?a+b?> reads the target a,
    // finds no space before "+b" and fails.
    if (data.length() && spaces == 0) return fail(XML_ERR_SPACE_REQUIRED);
    if (handler()) handler()->processingInstruction(target, data);
    skipLineBreak();
    return kOk;
}

}  // namespace xmlscan
