/*
 * Fills a DmtDiscMeta record from a DiscMeta document as the scanner reports its elements.
 * startElement finds an element's id from its name and its parent on the stack, openChild prepares
 * the target and has the attributes read into it, and characters gathers text that endElement
 * stores. A finding is merely raised, or stops the parse, or marks the element refused, in which
 * case endElement takes the half-filled part out of the record again. Content to be skipped goes
 * on the stack as ID_NONE, which keeps its text and children out of the record.
 */
#include "writer/xml/xml_discmeta_builder.h"

#include <initializer_list>

#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_title.h"

namespace {

// Sub titles and user dates past the eighth are counted but not stored, and closeRoot reports them
// with META_E_EQUIP_LMT_DATA.
constexpr std::uint32_t kListLimit = 8;
// Both text limits are in bytes; a longer text is dropped whole rather than cut.
constexpr std::int32_t kDescriptionMax = 2047;
constexpr std::int32_t kAliasMax = 127;

struct Child {
    const char* name;
    std::int32_t id;
};
// Holds the children of the root only. Alias belongs under the titles, so startElement looks for
// it separately.
const Child kChildren[] = {
    {"QarinIdRef", DiscmetaBuilder::ID_QARIN_ID},    {"InitializedDate", DiscmetaBuilder::ID_INIT_DATE},
    {"MainTitle", DiscmetaBuilder::ID_MAIN_TITLE},   {"SubTitle", DiscmetaBuilder::ID_SUB_TITLE},
    {"DiscKeyFrame", DiscmetaBuilder::ID_KEY_FRAME}, {"UserSpecificDate", DiscmetaBuilder::ID_USER_DATE},
    {"UserDiscId", DiscmetaBuilder::ID_USER_DISC_ID}, {"Description", DiscmetaBuilder::ID_DESCRIPTION},
};

// These have a single place in the record, so the first one wins and closeRoot reports a repeat.
// Sub titles and user dates form lists, and aliases are counted per title in m_aliases.
bool onceOnly(std::int32_t id) {
    return id == DiscmetaBuilder::ID_QARIN_ID || id == DiscmetaBuilder::ID_INIT_DATE ||
           id == DiscmetaBuilder::ID_MAIN_TITLE || id == DiscmetaBuilder::ID_KEY_FRAME ||
           id == DiscmetaBuilder::ID_USER_DISC_ID || id == DiscmetaBuilder::ID_DESCRIPTION;
}

// Walks from the head because the lists have no back links. The result is null when last is the
// head, which is also the right new tail for a list about to become empty.
template <class Node>
Node* before(Node* head, const Node* last) {
    Node* prev = nullptr;
    for (Node* n = head; n && n != last; n = n->next) prev = n;
    return prev;
}

}  // namespace

// Each element's attributes: name, whether the element needs it, and the reader that stores it.
struct DiscmetaBuilder::Readers {
    // Anything but 32 hexadecimal digits stops the parse. The check runs on a terminated copy, so
    // the record is written only once the value is known to be good.
    static void qarinId(DiscmetaBuilder& b, DmtDiscMeta& m, const Attr& a) {
        char text[33] = {};
        if (a.valueLength != 32) return b.raiseStop(META_E_INVLD_VALUE);
        std::memcpy(text, a.value, 32);
        if (metaChkHexStr(text, 32) != 0) return b.raiseStop(META_E_INVLD_VALUE);
        std::memcpy(m.qarinIdRef, text, 33);
    }
    // A date and time without a zone takes 19 characters; an offset such as +09:00 adds 6 and
    // gives the upper bound of 25.
    static void initializedDate(DiscmetaBuilder& b, DmtDiscMeta& m, const Attr& a) {
        if (a.valueLength < 19 || a.valueLength > 25) return b.raiseStop(b.badValue());
        if (metaChkDateTime(m.initializedDate, a.value, a.valueLength) != 0) b.raiseStop(META_E_INVLD_VALUE);
    }
    // The field is cleared first, so an overlong value leaves it empty. A value must be shorter
    // than the field, which keeps a terminating zero. The finding does not stop the parse.
    static void userDiscId(DiscmetaBuilder& b, DmtDiscMeta& m, const Attr& a) {
        std::memset(m.userDiscId, 0, sizeof m.userDiscId);
        if (a.valueLength >= kDmtUserDiscIdSize) b.raise(b.badValue());
        else std::memcpy(m.userDiscId, a.value, static_cast<std::size_t>(a.valueLength));
    }
    // A bad value costs the whole title, since refuse marks it for removal at its end. The length
    // test leaves room for the terminating zero that the cleared block already holds.
    static void usAscii(DiscmetaBuilder& b, TitleFill& f, const Attr& a) {
        if (a.valueLength >= static_cast<std::int32_t>(sizeof f.title->usAscii)) return b.refuse(f.id, b.badValue());
        bool printable = true;
        for (std::int32_t k = 0; k < a.valueLength; ++k) printable = printable && a.value[k] >= ' ' && a.value[k] <= '~';
        if (!printable) return b.refuse(f.id, 33);
        std::memcpy(f.title->usAscii, a.value, static_cast<std::size_t>(a.valueLength));
    }
    static void frameCount(DiscmetaBuilder& b, KeyFrameFill& f, const Attr& a) {
        if (!tocDecimal(a.value, a.valueLength, 0, &f.keyFrame->frameCount)) b.refuse(ID_KEY_FRAME, 33);
    }
    // A result of 0 is taken as an invalid id. That alone does not drop the key frame, but the
    // attribute then does not count as its target.
    static void keyClipId(DiscmetaBuilder& b, KeyFrameFill& f, const Attr& a) {
        f.keyFrame->clipNumber = tocIdNumber(a.value, a.valueLength, 'C');
        if (f.keyFrame->clipNumber == 0) b.raise(META_E_INVLD_VALUE);
        else f.anyTarget = true;
    }
    static void keyUmid(DiscmetaBuilder& b, KeyFrameFill& f, const Attr& a) {
        if (tocHex(a.value, a.valueLength, 64, f.keyFrame->umid)) {
            f.anyTarget = true;
            return;
        }
        // Cleared so that a refused value leaves zeros, whatever tocHex had written by then.
        std::memset(f.keyFrame->umid, 0, sizeof f.keyFrame->umid);
        b.raise(META_E_INVLD_VALUE);
    }
    // A uri counts as the target even when it is too long: it is reported and left out, but the
    // key frame is not refused for it.
    static void keyUri(DiscmetaBuilder& b, KeyFrameFill& f, const Attr& a) {
        f.anyTarget = true;
        if (a.valueLength > 256) return b.raise(b.badValue());
        tocFree(f.keyFrame->uri);
        f.keyFrame->uri = tocDup(a.value, a.valueLength);
        if (!f.keyFrame->uri) b.raiseStop(META_E_MEMOVER);
    }
    static void dateType(DiscmetaBuilder& b, DmtUserDate& u, const Attr& a) {
        if (a.valueLength >= 64) return b.refuse(ID_USER_DATE, b.badValue());
        u.type = tocDup(a.value, a.valueLength);
        if (!u.type) b.raiseStop(META_E_MEMOVER);
    }
    // The text duplicated is the one metaChkDateTime put into date, not the attribute as it stood.
    static void dateValue(DiscmetaBuilder& b, DmtUserDate& u, const Attr& a) {
        if (a.valueLength > 25) return b.refuse(ID_USER_DATE, b.badValue());
        char date[kNrtDateTimeSize] = {};
        if (metaChkDateTime(date, a.value, a.valueLength) != 0) return b.refuse(ID_USER_DATE, 33);
        u.value = tocDup(date, static_cast<std::int32_t>(strnlen(date, sizeof date)));
        if (!u.value) b.raiseStop(META_E_MEMOVER);
    }

    static const Row<DmtDiscMeta> kQarinId[];
    static const Row<DmtDiscMeta> kInitializedDate[];
    static const Row<DmtDiscMeta> kUserDiscId[];
    static const Row<TitleFill> kTitle[];
    static const Row<KeyFrameFill> kKeyFrame[];
    static const Row<DmtUserDate> kUserDate[];
};

const DiscmetaBuilder::Row<DmtDiscMeta> DiscmetaBuilder::Readers::kQarinId[] = {{"value", true, qarinId}};
const DiscmetaBuilder::Row<DmtDiscMeta> DiscmetaBuilder::Readers::kInitializedDate[] = {
    {"value", true, initializedDate}};
const DiscmetaBuilder::Row<DmtDiscMeta> DiscmetaBuilder::Readers::kUserDiscId[] = {{"value", true, userDiscId}};
const DiscmetaBuilder::Row<DiscmetaBuilder::TitleFill> DiscmetaBuilder::Readers::kTitle[] = {
    {"usAscii", true, usAscii}};
// Only frameCount is marked as needed. One of the other three must name a target as well, which
// the rows cannot express; the readers note it in anyTarget and readKeyFrame checks it.
const DiscmetaBuilder::Row<DiscmetaBuilder::KeyFrameFill> DiscmetaBuilder::Readers::kKeyFrame[] = {
    {"frameCount", true, frameCount}, {"clipId", false, keyClipId}, {"umid", false, keyUmid}, {"uri", false, keyUri}};
const DiscmetaBuilder::Row<DmtUserDate> DiscmetaBuilder::Readers::kUserDate[] = {
    {"type", true, dateType}, {"value", true, dateValue}};

template <class Record, std::size_t N>
bool DiscmetaBuilder::readAttributes(const AttributeList& atts, const Row<Record> (&rows)[N], Record& record,
                                     std::uint32_t* seen) {
    return TocBuilder::readAttributes(atts, NS_DISCMETA, rows, record, seen,
                                      [this](const Attr& a) { otherAttribute(a); });
}

// The pseudo-element gives the root a parent, and by that parent startElement recognises it.
void DiscmetaBuilder::startDocument() { push(ID_DOCUMENT, nullptr); }

void DiscmetaBuilder::otherAttribute(const Attr& a) {
    if (!a.declaration) raise(META_E_ATTR_NOT_TAKEN);
}

// Only marks the element. Its record is still on the stack and open to its children, so freeing
// has to wait for endElement.
void DiscmetaBuilder::refuse(std::int32_t id, std::int32_t status) {
    raise(status);
    m_invalid[id] = 1;
}

void DiscmetaBuilder::startElement(const XMLString& name, const AttributeList& atts) {
    if (m_stop) return;
    std::int32_t entered = 0;
    if (!openElement(name, atts, NS_KIND_DISCMETA, true, &m_libVersion, &entered)) return;
    if (entered > 0 && m_meta) {
        m_meta->discMetaNamespaceVersion = m_docVersion;
        m_meta->libNamespaceVersion = m_libVersion;
    }
    const std::int32_t parent = m_top ? m_top->id : ID_NONE;
    if (parent == ID_DOCUMENT) {
        openRoot(atts);
        return;
    }
    std::int32_t id = ID_NONE;
    if (parent == ID_ROOT && m_elementNs == NS_DISCMETA) {
        for (const Child& c : kChildren)
            if (sameName(m_local, m_localLength, c.name)) id = c.id;
    } else if ((parent == ID_MAIN_TITLE || parent == ID_SUB_TITLE) &&
               (m_elementNs == NS_DISCMETA || m_elementNs == NS_LIB) && sameName(m_local, m_localLength, "Alias")) {
        id = ID_ALIAS;
    }
    // Under an ID_NONE parent this branch raises nothing more, so an unknown element with unknown
    // children gives one META_E_UNKNOWN_ELM here, for the outermost.
    if (id == ID_NONE) {
        if (parent != ID_NONE) raise(META_E_UNKNOWN_ELM);  // element outside the vocabulary
        push(ID_NONE, nullptr);
        return;
    }
    // The flag belongs to one element; left standing, a refused sub title would take the next,
    // sound one with it.
    m_invalid[id] = 0;
    void* record = nullptr;
    const bool fills = openChild(id, atts, &record);
    if (m_stop) return;
    // Counted after openChild, which therefore sees only the earlier ones: at the ninth sub title
    // the counter is 8, the limit test turns it away, and the final count of 9 makes closeRoot
    // report it.
    ++m_counters[id];
    // A repeat goes on the stack as ID_NONE, so that its end does not run the closing step for the
    // first one's data again.
    push(fills ? id : ID_NONE, record);
}

// Stops unless the root is DiscMeta in the main namespace and itself declares that namespace.
// Other attributes on it are only reported.
void DiscmetaBuilder::openRoot(const AttributeList& atts) {
    if (m_elementNs != NS_DISCMETA || !sameName(m_local, m_localLength, "DiscMeta") || !m_meta) {
        raiseStop(META_E_STRUCTURE);  // wrong root element
        return;
    }
    bool declared = false;
    for (std::int32_t i = 0; i < atts.getLength(); ++i) {
        Attr a{};
        if (!attribute(atts, i, &a)) return;
        if (a.declaration) {
            if (metaNsIdentifyNamespace(m_docType, a.value, a.valueLength, nullptr) == NS_DISCMETA) declared = true;
            continue;
        }
        raise(META_E_ATTR_NOT_TAKEN);
    }
    if (!declared) {
        raiseStop(META_E_NO_MAIN_NS);  // the main namespace is not declared
        return;
    }
    // A failed push has already set the stop flag, so the root is counted only when it is really
    // on the stack.
    if (push(ID_ROOT, m_meta)) ++m_counters[ID_ROOT];
}

// False when the element is only counted (a repeat, or past a list's limit).
bool DiscmetaBuilder::openChild(std::int32_t id, const AttributeList& atts, void** record) {
    if (onceOnly(id) && m_counters[id] > 0) return false;
    switch (id) {
    case ID_QARIN_ID:
    case ID_INIT_DATE: {
        std::uint32_t seen = 0;
        const auto& rows = id == ID_QARIN_ID ? Readers::kQarinId : Readers::kInitializedDate;
        if (!readAttributes(atts, rows, *m_meta, &seen)) return false;
        // A missing value stops the parse for these two elements, whereas UserDiscId further down
        // merely reports it.
        if (!allRequired(rows, seen)) raiseStop(META_E_NEXST_F_ATTR);
        return !m_stop;
    }
    case ID_MAIN_TITLE:
        if (dmtAllocateTitle(m_meta) != META_OK || !m_meta->mainTitle) {
            raiseStop(META_E_MEMOVER);
            return false;
        }
        std::memset(m_meta->mainTitle, 0, kNrtTitleSize);
        readTitle(m_meta->mainTitle, id, atts);
        *record = m_meta->mainTitle;
        m_aliases = 0;
        return true;
    case ID_SUB_TITLE: {
        m_aliases = 0;
        if (m_counters[id] >= kListLimit) return false;
        auto* s = static_cast<DmtSubTitle*>(metaAllocZero(sizeof(DmtSubTitle)));
        if (s) s->title = static_cast<std::uint8_t*>(metaAllocZero(kNrtTitleSize));
        if (!s || !s->title) {
            // The entry is not in the list yet, so nothing else would free it.
            tocFree(s);
            raiseStop(META_E_MEMOVER);
            return false;
        }
        // Linked before its attributes are read, so the record already owns the entry if reading
        // stops midway.
        if (m_lastSub) m_lastSub->next = s;
        else m_meta->subTitle = s;
        m_lastSub = s;
        readTitle(s->title, id, atts);
        *record = s->title;
        return true;
    }
    case ID_KEY_FRAME:
        // A key frame the record already has is filled again rather than replaced.
        if (!m_meta->discKeyFrame && (dmtAllocKeyFrame(m_meta) != META_OK || !m_meta->discKeyFrame)) {
            raiseStop(META_E_MEMOVER);
            return false;
        }
        readKeyFrame(atts);
        *record = m_meta->discKeyFrame;
        return true;
    case ID_USER_DATE: {
        if (m_counters[id] >= kListLimit) return false;
        auto* u = static_cast<DmtUserDate*>(metaAllocZero(sizeof(DmtUserDate)));
        if (!u) {
            raiseStop(META_E_MEMOVER);
            return false;
        }
        if (m_lastDate) m_lastDate->next = u;
        else m_meta->userSpecificDate = u;
        m_lastDate = u;
        readUserDate(u, atts);
        *record = u;
        return true;
    }
    case ID_USER_DISC_ID: {
        std::uint32_t seen = 0;
        if (!readAttributes(atts, Readers::kUserDiscId, *m_meta, &seen)) return false;
        if (!allRequired(Readers::kUserDiscId, seen)) raise(META_E_NEXST_F_ATTR);
        return true;
    }
    case ID_DESCRIPTION:
        // Description has no attribute table: whatever is not a namespace declaration is reported.
        for (std::int32_t i = 0; i < atts.getLength() && !m_stop; ++i) {
            Attr a{};
            if (!attribute(atts, i, &a)) return false;
            otherAttribute(a);
        }
        m_textLength = 0;
        m_textOver = false;
        return true;
    case ID_ALIAS: {
        // The title is still on top, because the Alias is pushed only after this returns, and its
        // record is the block to fill. A second Alias is counted but skipped, and the end of the
        // title reports it.
        std::uint8_t* block = m_top ? static_cast<std::uint8_t*>(m_top->record) : nullptr;
        if (++m_aliases > 1 || !block) return false;
        readAlias(block, atts);
        m_aliasBlock = block;
        m_textLength = 0;
        m_textOver = false;
        *record = block;
        return true;
    }
    default: return false;
    }
}

// A title without usAscii is refused as a whole, together with any alias it contains.
void DiscmetaBuilder::readTitle(std::uint8_t* block, std::int32_t id, const AttributeList& atts) {
    TitleFill fill{metaTitle(block), id};
    std::uint32_t seen = 0;
    if (!readAttributes(atts, Readers::kTitle, fill, &seen)) return;
    if (!allRequired(Readers::kTitle, seen)) refuse(id, META_E_NEXST_F_ATTR);
}

void DiscmetaBuilder::readKeyFrame(const AttributeList& atts) {
    KeyFrameFill fill{m_meta->discKeyFrame, false};
    std::uint32_t seen = 0;
    if (!readAttributes(atts, Readers::kKeyFrame, fill, &seen)) return;
    if (!allRequired(Readers::kKeyFrame, seen) || !fill.anyTarget) refuse(ID_KEY_FRAME, META_E_NEXST_F_ATTR);
}

void DiscmetaBuilder::readUserDate(DmtUserDate* entry, const AttributeList& atts) {
    std::uint32_t seen = 0;
    if (!readAttributes(atts, Readers::kUserDate, *entry, &seen)) return;
    if (!allRequired(Readers::kUserDate, seen)) refuse(ID_USER_DATE, META_E_NEXST_F_ATTR);
}

void DiscmetaBuilder::readAlias(std::uint8_t* block, const AttributeList& atts) {
    MetaTitle* t = metaTitle(block);
    for (std::int32_t i = 0; i < atts.getLength() && !m_stop; ++i) {
        Attr a{};
        if (!attribute(atts, i, &a)) return;
        // The name is compared with its prefix, all 8 bytes of it. A language too long for its
        // field only gives a warning and leaves lang as it was.
        const XMLString* whole = atts.getName(i);
        if (whole && whole->length() == 8 && std::memcmp(whole->data(), "xml:lang", 8) == 0) {
            if (a.valueLength >= static_cast<std::int32_t>(sizeof t->lang)) {
                raise(META_E_EQUIP_LMT_DATA);
                continue;
            }
            std::memset(t->lang, 0, sizeof t->lang);
            std::memcpy(t->lang, a.value, static_cast<std::size_t>(a.valueLength));
            continue;
        }
        otherAttribute(a);
    }
}

// A character reference or a comment splits an element's text into runs; all of them count.
void DiscmetaBuilder::characters(const XMLString& text, std::uint32_t) {
    if (m_stop || !m_top) return;
    const std::int32_t id = m_top->id;
    if (id == ID_ALIAS || id == ID_DESCRIPTION) {
        const std::int32_t limit = id == ID_ALIAS ? kAliasMax : kDescriptionMax;
        const auto n = static_cast<std::int32_t>(text.length());
        // Comparing with the room left avoids a sum that could overflow. With 100 bytes of an
        // Alias gathered, 27 more fit, while 28 set m_textOver; later runs are then ignored and
        // the element's end stores nothing.
        if (m_textOver || n > limit - m_textLength) {
            m_textOver = true;
            return;
        }
        if (n > 0) std::memcpy(m_text + m_textLength, text.data(), static_cast<std::size_t>(n));
        m_textLength += n;
        return;
    }
    // Text in skipped content is ignored. In the remaining elements only white space between
    // children is allowed.
    if (id == ID_NONE) return;
    if (!text.isWhitespace()) raise(m_versionClass == 2 ? META_E_NEWER : META_E_CHAR_DATA);
}

// A missing QarinIdRef or InitializedDate stops the parse. Repeats and overfull lists are only
// reported, since the record holds the first ones; one repeated element is enough, as others would
// raise the same status.
void DiscmetaBuilder::closeRoot() {
    if (m_counters[ID_QARIN_ID] == 0 || m_counters[ID_INIT_DATE] == 0) {
        raiseStop(META_E_INVLD_ELM_N);
        return;
    }
    for (std::int32_t id : {ID_QARIN_ID, ID_INIT_DATE, ID_MAIN_TITLE, ID_KEY_FRAME, ID_USER_DISC_ID, ID_DESCRIPTION})
        if (m_counters[id] > 1) {
            raise(META_E_INVLD_ELM_N);
            break;
        }
    if (m_counters[ID_SUB_TITLE] > kListLimit || m_counters[ID_USER_DATE] > kListLimit) raise(META_E_EQUIP_LMT_DATA);
}

// Works on the node on top of the stack and does not look at the name. After a stop it returns
// without popping, and the destructor frees the nodes that remain.
void DiscmetaBuilder::endElement(const XMLString&) {
    if (m_stop || !m_top) return;
    closeScope();
    switch (m_top->id) {
    case ID_ROOT:
        closeRoot();
        if (m_stop) return;
        break;
    case ID_MAIN_TITLE:
        if (m_aliases > 1) raise(META_E_INVLD_ELM_N);
        m_aliases = 0;
        // The title was refused while its attributes were read, so it leaves the record now that
        // its children are done with the block.
        if (m_invalid[ID_MAIN_TITLE]) dmtFreeTitle(m_meta);
        break;
    case ID_SUB_TITLE:
        if (m_aliases > 1) raise(META_E_INVLD_ELM_N);
        m_aliases = 0;
        if (m_invalid[ID_SUB_TITLE]) {
            // The refused sub title is the last in the list. Moving m_lastSub back to its
            // predecessor lets the next one link up there, or become the head when the predecessor
            // is null. The counter is not taken back, so a refused one still uses up one of the
            // eight.
            DmtSubTitle* prev = before(m_meta->subTitle, m_lastSub);
            dmtFreeSubTitles(m_meta, prev);
            m_lastSub = prev;
        }
        break;
    case ID_KEY_FRAME:
        if (m_invalid[ID_KEY_FRAME]) dmtFreeKeyFrame(m_meta);
        break;
    case ID_USER_DATE:
        if (m_invalid[ID_USER_DATE]) {
            // Taken out of the list in the same way as a refused sub title.
            DmtUserDate* prev = before(m_meta->userSpecificDate, m_lastDate);
            dmtFreeUserDates(m_meta, prev);
            m_lastDate = prev;
        }
        break;
    case ID_ALIAS:
        if (m_textOver) {
            raise(m_versionClass == 2 ? META_E_NEWER : META_E_TEXT_LONG);
        } else if (m_aliasBlock) {
            MetaTitle* t = metaTitle(m_aliasBlock);
            // Stored only here, once the runs of text are complete. Clearing the field first
            // removes what it held and supplies the terminating zero.
            std::memset(t->alias, 0, sizeof t->alias);
            std::memcpy(t->alias, m_text, static_cast<std::size_t>(m_textLength));
        }
        m_aliasBlock = nullptr;
        break;
    case ID_DESCRIPTION:
        // Both an overlong and an empty Description leave the record's field untouched; only the
        // first of these is reported.
        if (m_textOver) {
            raise(m_versionClass == 2 ? META_E_NEWER : META_E_TEXT_LONG);
        } else if (m_textLength > 0) {
            tocFree(m_meta->description);
            m_meta->description = tocDup(m_text, m_textLength);
            if (!m_meta->description) {
                raiseStop(META_E_MEMOVER);
                return;
            }
        }
        break;
    default: break;
    }
    pop();
}
