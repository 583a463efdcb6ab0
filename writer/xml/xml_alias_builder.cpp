/*
 * Reads an alias list document against an index already in memory and attaches its alias strings
 * to the clips, edit lists and components with matching UMIDs. startElement uses the parent's id
 * on the element stack to choose between root, table and alias handling. Accepted aliases are
 * queued in three lists, and the index changes only when the root closes and apply runs. Errors
 * either are noted while reading goes on or set the stop flag, after which the element and text
 * callbacks return at once.
 */
#include "writer/xml/xml_alias_builder.h"

#include <initializer_list>

#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_lib.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\xml_alias_builder";

// Counted per table: the 9999th alias is still taken, the 10000th is refused.
constexpr std::uint32_t kAliasLimit = 9999;

const char* const kVocabulary[] = {"aliasList", "clipTable", "editlistTable", "componentTable", "alias", "root"};

// Tells a known element in the wrong place from an unknown one. Lengths are compared first, so
// "alia" does not match "alias" and memcmp stays inside both strings.
bool inVocabulary(const char* local, std::int32_t length) {
    for (const char* v : kVocabulary) {
        const auto n = static_cast<std::int32_t>(std::strlen(v));
        if (n == length && std::memcmp(local, v, static_cast<std::size_t>(n)) == 0) return true;
    }
    return false;
}

// The lookups return the info part, but apply needs the list node that carries the use flag. Nodes
// are matched by pointer, not by content; null means the info is not on this list.
IdxClip* clipOfInfo(IdxClip* list, const IdxClipInfo* info) {
    for (IdxClip* c = list; c; c = c->next)
        if (c->info == info) return c;
    return nullptr;
}

}  // namespace

AliasListBuilder::AliasListBuilder(IdxIndex* index) : TocBuilder(NS_KIND_ALIAS + 1, ID_DOCUMENT), m_index(index) {}

// Frees the queued entries and any alias copies still owned here. apply sets block to null when it
// hands a copy to the index, so those are not freed twice. The index itself is not released.
AliasListBuilder::~AliasListBuilder() {
    for (List& l : m_lists) {
        for (Entry* e = l.first; e;) {
            Entry* next = e->next;
            tocFree(e->block);
            tocFree(e);
            e = next;
        }
    }
}

// The base handler runs first, so the trace prints the status as it stands after the exception was
// handled.
void AliasListBuilder::fatalError(const SAXParseException& e) {
    MetaBuilder::fatalError(e);
    TOC_TRACE("AliasListBuilder::fatalError ecode=%d\n", status());
}

// This bottom frame is how startElement recognises the root element: its parent is ID_DOCUMENT.
void AliasListBuilder::startDocument() { push(ID_DOCUMENT, nullptr); }

// Each element's attributes: name, whether the element needs it, and the reader that stores it.
struct AliasListBuilder::Readers {
    static void qarinIdRef(AliasListBuilder& b, IdxIndex& index, const Attr& a) {
        char id[33] = {};
        // The reference must be exactly 32 hex characters and equal the index's own id byte for
        // byte, so a difference in letter case also fails. An index without an id is refused too.
        if (a.valueLength != 32) return b.raiseStop(META_E_INVLD_VALUE);
        std::memcpy(id, a.value, 32);
        if (metaChkHexStr(id, 32) != 0) return b.raiseStop(META_E_INVLD_VALUE);
        if (!index.qarinIdRef || std::memcmp(index.qarinIdRef, id, 32) != 0) b.raiseStop(META_E_OTHER_INDEX);  // another index's
    }
    static void targetId(AliasListBuilder& b, AliasFill& f, const Attr& a) {
        // Only the validity of the id is kept. The target is later found by UMID, so a well-formed
        // id that names a different item is not noticed here.
        f.idValid = tocIdNumber(a.value, a.valueLength, f.letter) != 0;
        if (!f.idValid) b.raiseStop(META_E_INVLD_VALUE);
    }
    static void umid(AliasListBuilder& b, AliasFill& f, const Attr& a) {
        if (!tocHex(a.value, a.valueLength, 44, f.probe.umid)) b.raiseStop(META_E_INVLD_VALUE);
    }
    // Past the field but within the document's limit, the alias is only not recorded.
    static void value(AliasListBuilder& b, AliasFill& f, const Attr& a) {
        // Lengths of 1 to 56 are stored, 57 to 63 raise an error but let reading go on, and 0 or
        // 64 and above stop it. A value of 60 characters thus costs only this alias.
        if (a.valueLength == 0 || a.valueLength >= 64) {
            b.raiseStop(META_E_INVLD_VALUE);
        } else if (a.valueLength > 56) {
            b.raise(META_E_INVLD_VALUE);
            f.recordable = false;
        } else {
            // No terminator is written: the probe starts zeroed, and the string stays terminated
            // as long as the field is longer than 56 bytes.
            std::memcpy(f.probe.value, a.value, static_cast<std::size_t>(a.valueLength));
        }
    }

    static const Row<IdxIndex> kRoot[];
    static const Row<AliasFill> kClipAlias[];
    static const Row<AliasFill> kEditlistAlias[];
    static const Row<AliasFill> kComponentAlias[];
};

const AliasListBuilder::Row<IdxIndex> AliasListBuilder::Readers::kRoot[] = {{"qarinIdRef", true, qarinIdRef}};
// The three alias tables must have the same number of rows, because openAlias picks one with a
// conditional expression that has to remain an array of fixed size.
const AliasListBuilder::Row<AliasListBuilder::AliasFill> AliasListBuilder::Readers::kClipAlias[] = {
    {"clipId", true, targetId}, {"umid", true, umid}, {"value", true, value}};
const AliasListBuilder::Row<AliasListBuilder::AliasFill> AliasListBuilder::Readers::kEditlistAlias[] = {
    {"editlistId", true, targetId}, {"umid", true, umid}, {"value", true, value}};
const AliasListBuilder::Row<AliasListBuilder::AliasFill> AliasListBuilder::Readers::kComponentAlias[] = {
    {"componentId", true, targetId}, {"umid", true, umid}, {"value", true, value}};

template <class Record, std::size_t N>
bool AliasListBuilder::readAttributes(const AttributeList& atts, const Row<Record> (&rows)[N], Record& record,
                                      std::uint32_t* seen) {
    return TocBuilder::readAttributes(atts, NS_ALIAS, rows, record, seen,
                                      [this](const Attr& a) { foreignAttribute(a); });
}

// In a document of version class 2 the error is noted and reading continues; in any other class it
// stops. Callers have to test m_stop before they push a frame.
void AliasListBuilder::raiseClassed(std::int32_t status) {
    raise(status);
    if (m_versionClass != 2) setStop();
}

// Namespace declarations pass without an error. An attribute with nsId 0 is reported without a
// stop being set here, while one from another namespace depends on the version class.
void AliasListBuilder::foreignAttribute(const Attr& a) {
    if (a.declaration) return;
    if (a.nsId == 0)
        raise(META_E_EQUIP_LMT_DATA);
    else
        raiseClassed(META_E_ATTR_NOT_TAKEN);
}

void AliasListBuilder::startElement(const XMLString& name, const AttributeList& atts) {
    if (m_stop) return;
    std::int32_t entered = 0;
    if (!openElement(name, atts, NS_KIND_ALIAS, false, nullptr, &entered)) return;
    const std::int32_t parent = m_top ? m_top->id : ID_NONE;
    if (parent == ID_DOCUMENT) {
        openRoot(atts);
        return;
    }
    // The id stays ID_NONE unless the element is in the alias namespace and directly under the
    // parent it belongs to.
    std::int32_t id = ID_NONE;
    if (m_elementNs == NS_ALIAS) {
        if (parent == ID_ROOT) {
            if (sameName(m_local, m_localLength, "clipTable")) id = ID_CLIP_TABLE;
            else if (sameName(m_local, m_localLength, "editlistTable")) id = ID_EDL_TABLE;
            else if (sameName(m_local, m_localLength, "componentTable")) id = ID_COMP_TABLE;
        } else if (parent >= ID_CLIP_TABLE && parent <= ID_COMP_TABLE && sameName(m_local, m_localLength, "alias")) {
            // Relies on the enum order: the three alias ids follow the three table ids in the same
            // sequence, so clip table plus 3 is clip alias.
            id = parent + 3;
        }
    }
    if (id == ID_NONE) {
        // Below a skipped element the parent is already ID_NONE, so an unknown subtree is reported
        // once at its top and not again for its descendants.
        if (parent != ID_NONE) {
            if (m_elementNs == 0) raise(META_E_EQUIP_LMT_DATA);
            else if (inVocabulary(m_local, m_localLength)) raise(META_E_ELM_PLACE);  // vocabulary element out of place
            else raiseClassed(META_E_UNKNOWN_ELM);  // element outside the vocabulary
        }
        // The placeholder frame keeps the stack level with the document, so the matching
        // endElement pops this frame and not its parent.
        if (!m_stop) push(ID_NONE, nullptr);
        return;
    }
    if (id <= ID_COMP_TABLE) openTable(id, atts);
    else openAlias(id, atts);
}

void AliasListBuilder::openRoot(const AttributeList& atts) {
    // A wrong root stops the parse in every version class, since nothing below it could be placed.
    if (m_elementNs != NS_ALIAS || !sameName(m_local, m_localLength, "aliasList")) {
        raise(META_E_STRUCTURE);  // wrong root element
        setStop();
        return;
    }
    bool declared = false;
    std::uint32_t seen = 0;
    // Declarations are caught here because the root must show that one of them maps to the alias
    // namespace; all other leftover attributes take the usual path.
    auto other = [&](const Attr& a) {
        if (!a.declaration) return foreignAttribute(a);
        if (metaNsIdentifyNamespace(m_docType, a.value, a.valueLength, nullptr) == NS_ALIAS) declared = true;
    };
    if (!TocBuilder::readAttributes(atts, NS_ALIAS, Readers::kRoot, *m_index, &seen, other) || m_stop) return;
    if (!allRequired(Readers::kRoot, seen)) {
        raiseStop(META_E_NEXST_F_ATTR);
        return;
    }
    // A missing declaration is only noted, whereas a missing required attribute has already
    // stopped the parse above.
    if (!declared) raise(META_E_NO_MAIN_NS);  // the root does not declare the alias namespace
    push(ID_ROOT, m_index);
}

void AliasListBuilder::openTable(std::int32_t id, const AttributeList& atts) {
    // The counter doubles as the record of which tables were present, which endElement checks at
    // the root. A repeated table in a version class 2 document is skipped with its contents.
    if (m_counters[id]++ != 0) {
        raiseClassed(META_E_INVLD_ELM_N);
        if (!m_stop) push(ID_NONE, nullptr);
        return;
    }
    // Tables have no attributes of their own, so whatever is found goes to foreignAttribute.
    for (std::int32_t i = 0; i < atts.getLength() && !m_stop; ++i) {
        Attr a{};
        if (!attribute(atts, i, &a)) return;
        foreignAttribute(a);
    }
    if (!m_stop) push(id, m_index);
}

void AliasListBuilder::openAlias(std::int32_t id, const AttributeList& atts) {
    // Tested before counting, so the counter rests at the limit and each further alias is refused
    // as well.
    if (m_counters[id] >= kAliasLimit) {
        raiseClassed(META_E_INVLD_ELM_N);
        if (!m_stop) push(ID_NONE, nullptr);
        return;
    }
    ++m_counters[id];
    const auto& rows = id == ID_CLIP_ALIAS  ? Readers::kClipAlias
                       : id == ID_EDL_ALIAS ? Readers::kEditlistAlias
                                            : Readers::kComponentAlias;
    // The letter is the one targetId expects in the id: C for clips, E for edit lists, P for
    // components. An alias starts as recordable with its id not yet valid.
    AliasFill fill{{}, id == ID_CLIP_ALIAS ? 'C' : id == ID_EDL_ALIAS ? 'E' : 'P', false, true};
    std::uint32_t seen = 0;
    if (!readAttributes(atts, rows, fill, &seen) || m_stop) return;
    const Entry& probe = fill.probe;
    if (!allRequired(rows, seen)) {
        raiseClassed(META_E_NEXST_F_ATTR);
        if (m_stop) return;
        // Reached only in version class 2: the incomplete alias is dropped, but its frame is still
        // pushed below.
        fill.recordable = false;
    }
    if (fill.recordable && fill.idValid) {
        void* target = nullptr;
        IdxClipInfo* info = nullptr;
        IdxMaterial* material = nullptr;
        IdxMaterial* audio = nullptr;
        std::int32_t r;
        if (id == ID_CLIP_ALIAS) {
            r = idxFindByUmid(m_index, probe.umid, &info, &material, &audio);
            if (r == META_FOUND) target = clipOfInfo(m_index->clips, info);
        } else if (id == ID_EDL_ALIAS) {
            IdxEditlist* e = nullptr;
            r = idxFindEditlistByUmid(m_index, probe.umid, &e);
            target = e;
        } else {
            r = idxFindComponentByUmid(m_index, probe.umid, &info, &material, &audio);
            if (r == META_FOUND_COMPONENT) target = clipOfInfo(m_index->components, info);
        }
        // The component lookup signals success with its own code, so a plain META_FOUND from it
        // counts as not found.
        const bool found = r == (id == ID_COMP_ALIAS ? META_FOUND_COMPONENT : META_FOUND);
        if (found && !target) {
            raiseStop(META_E_NAMESPACE);  // name cannot be resolved
            return;
        }
        if (!found) {
            raise(META_E_NO_SUCH_UMID);  // the index holds no such UMID
            TOC_TRACE(id == ID_EDL_ALIAS ? "Prs alst(edl) Invalid Material" : "Prs alst(clp) Invalid Material");
        } else {
            // Lists 0, 1 and 2 hold clips, edit lists and components; apply relies on the same
            // numbering.
            List& list = m_lists[id - ID_CLIP_ALIAS];
            bool duplicate = false;
            // Alias text has to be unique within its own table only; a clip and an edit list may
            // share one. The first entry is kept and the later one dropped.
            for (Entry* e = list.first; e && !duplicate; e = e->next) duplicate = std::strcmp(e->value, probe.value) == 0;
            if (duplicate) {
                raise(META_E_ALIAS_TWICE);  // alias used twice
            } else {
                auto* e = static_cast<Entry*>(metaAllocZero(sizeof(Entry)));
                if (!e) {
                    raiseStop(META_E_MEMOVER);
                    return;
                }
                *e = probe;
                // Set after the copy, which would overwrite it. The copied block is still null,
                // and apply depends on that to recognise entries without a copy.
                e->target = target;
                // Appending keeps document order, which decides in apply which of several aliases
                // for one target wins.
                if (list.last) list.last->next = e;
                else list.first = e;
                list.last = e;
            }
        }
    }
    // The frame is pushed even for a rejected alias, so its end tag is matched and any child
    // element is reported as misplaced or unknown.
    push(id, nullptr);
}

// Checks every list and makes every copy before the index is touched, so a refused list leaves
// the caller's index as it was.
void AliasListBuilder::apply() {
    bool componentTwice = false;
    for (int k = 0; k < 3; ++k) {
        for (Entry* e = m_lists[k].first; e; e = e->next) {
            bool seen = false;
            // Looks for an earlier entry with the same target. If A and B both name one clip, A
            // gets a copy and B keeps a null block, which the last loop reports.
            for (Entry* f = m_lists[k].first; f != e && !seen; f = f->next) seen = f->target == e->target;
            if (seen) {
                // Two aliases for one component refuse the whole list, while for clips and edit
                // lists the extra one is merely passed over.
                if (k == 2) componentTwice = true;
                continue;
            }
            e->block = static_cast<char*>(metaAllocZero(sizeof e->value));
            if (!e->block) {
                // Copies made so far stay with their entries and are released by the destructor.
                raiseStop(META_E_MEMOVER);
                return;
            }
            std::memcpy(e->block, e->value, sizeof e->value);
        }
    }
    if (componentTwice) {
        raiseStop(META_E_ALIAS_TWICE);  // alias used twice
        return;
    }
    // From here on the index changes and no step stops the parse, so every check that can refuse
    // the list must come earlier. The use counts below build on what this call leaves.
    idxClearUseFlags(m_index);
    for (IdxClip* list : {m_index->clips, m_index->components})
        for (IdxClip* c = list; c; c = c->next) {
            // Old aliases go even where the new list names no replacement: the document replaces
            // the full set and is not merged into it.
            tocFree(c->info->alias);
            c->info->alias = nullptr;
        }
    for (IdxEditlist* e = m_index->editlists; e; e = e->next) {
        tocFree(e->alias);
        e->alias = nullptr;
    }
    for (int k = 0; k < 3; ++k) {
        for (Entry* e = m_lists[k].first; e; e = e->next) {
            if (!e->block) {
                raise(META_E_ALIAS_TWICE);  // alias used twice
                continue;
            }
            if (k == 1) {
                auto* edl = static_cast<IdxEditlist*>(e->target);
                edl->alias = e->block;
                edl->useFlag = 1;
                ++m_index->editlistsInUse;
            } else {
                auto* clip = static_cast<IdxClip*>(e->target);
                clip->info->alias = e->block;
                // The use flag is kept in both the list node and its info, so the two have to be
                // set together.
                clip->useFlag = 1;
                clip->info->useFlag = 1;
                ++(k == 0 ? m_index->clipsInUse : m_index->componentsInUse);
            }
            // The index owns the string now; without this the destructor would free it under the
            // index.
            e->block = nullptr;
        }
    }
}

void AliasListBuilder::endElement(const XMLString&) {
    if (m_stop || !m_top) return;
    closeScope();
    if (m_top->id == ID_ROOT) {
        // The clip and edit list tables must be present, though they may be empty; the component
        // table is optional.
        if (m_counters[ID_CLIP_TABLE] == 0 || m_counters[ID_EDL_TABLE] == 0) {
            raiseStop(META_E_STRUCTURE);  // the root lacks a required table
            return;
        }
        // Runs before the pop, when all tables have been read. If it stops, the root frame stays
        // on the stack and later callbacks return early.
        apply();
        if (m_stop) return;
    }
    pop();
}

void AliasListBuilder::characters(const XMLString& text, std::uint32_t) {
    // Text inside skipped elements is ignored along with them. Elsewhere whitespace is allowed,
    // and other text is noted without a stop being set here.
    if (m_stop || !m_top || m_top->id == ID_NONE) return;
    if (!text.isWhitespace()) raise(m_versionClass == 2 ? META_E_NEWER : META_E_CHAR_DATA);
}
