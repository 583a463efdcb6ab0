/*
 * Turns an in-memory XML document into the bytes of its metadata file. For most kinds,
 * storeDocument strips layout whitespace from the tree, sorts child elements by a per-kind
 * template, serialises to UTF-8, then edits the text: blank lines go first, then the root's
 * namespace declarations are set for the current mode. The tree steps change the caller's document
 * and must come before serialising; the namespace step works on text only. Alias documents take
 * another road: aliasStore reads them into records, builds the metadata library's index from these
 * and lets that library write the file. Failures raised here are ImplException with kErrSerialize,
 * and the output buffer is assigned only after success.
 */
#include "writer/metafiles/mf_store.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include <xercesc/framework/MemBufFormatTarget.hpp>

#include "writer/metafiles/mf_dom.h"
#include "writer/disc/zyma_ctrl_volume.h"
// ALIAS.XML store
#include <cstring>
#include <cwchar>
#include <iterator>

#include "writer/base/NorlLogger.h"
#include "writer/metafiles/mf_alias_writer.h"
#include "writer/metafiles/mf_text.h"
#include "writer/metalib/meta_list_xml.h"
#include "writer/metalib/meta_records.h"

using namespace xercesc;

namespace NorlWriter {

namespace {

// One element name in a template, with its rank among its siblings. The rank decides the position,
// not the place in the list, and siblings of equal rank keep their document order. An empty
// children list leaves the order below that element alone.
struct OrderNode {
    const wchar_t* name;
    int order;
    std::vector<OrderNode> children;
};

using Nodes = std::vector<OrderNode>;

// The templates are function-local statics, built on first use and then shared, so the references
// and child pointers taken from them stay valid during a sort.
const OrderNode& indexTemplate() {
    static const Nodes media = {{L"video", 0, {}}, {L"audio", 1, {}}, {L"subStream", 2, {}},
                                {L"meta", 3, {}},  {L"rtmeta", 4, {}}};
    static const OrderNode root{
        L"indexFile",
        0,
        {{L"clipTable", 0, {{L"clip", 0, media}}},
         {L"editlistTable", 1, {{L"editlist", 0, {{L"playlist", 0, {}}, {L"meta", 1, {}}}}}},
         {L"componentTable", 2, {{L"component", 0, media}}}}};
    return root;
}

// Serves edit lists, clip info and component info alike. In head, meta and metadata share rank 2,
// so a document that mixes them keeps its own sequence. The par inside switch has no children
// listed, which ends the sorting there.
const OrderNode& smilTemplate() {
    static const OrderNode animateRef{L"ref", 0, {{L"edl:animate", 0, {}}}};
    static const OrderNode audio{L"audio", 2, {{L"edl:animate", 0, {}}}};
    static const Nodes parChildren = {
        animateRef, {L"video", 1, {}}, audio, {L"metastream", 3, {}},
        {L"switch", 4, {animateRef, {L"video", 1, {}}, audio, {L"metastream", 3, {}}, {L"par", 4, {}}}}};
    static const OrderNode root{
        L"smil",
        0,
        {{L"head",
          0,
          {{L"trackBuffer", 0, {}}, {L"initialBuffer", 1, {}}, {L"meta", 2, {animateRef}}, {L"metadata", 2, {}}}},
         {L"body", 1, {{L"par", 0, parChildren}}}}};
    return root;
}

// Ranks here are not in list order: PlanningMetadataRef (26) is listed before OriginalMaterial
// (24) and RelevantFiles (25), yet is written after both. When adding an element, set its rank;
// where the line stands has no effect.
const OrderNode& nrtTemplate() {
    auto table = [](const wchar_t* name, int order, const wchar_t* child) {
        return OrderNode{name, order, {{child, 0, {}}}};
    };
    static const OrderNode root{
        L"NonRealTimeMeta",
        0,
        {{L"TargetMaterial", 0, {}},
         {L"Duration", 1, {}},
         table(L"LtcChangeTable", 2, L"LtcChange"),
         {L"CreationDate", 3, {}},
         {L"LastUpdate", 4, {}},
         {L"TypicalUbit", 5, {}},
         {L"KeyFrame", 6, {}},
         table(L"BodyUmidBasicChangeTable", 7, L"BodyUmidBasicChange"),
         table(L"BodyUmidWhenChangeTable", 8, L"BodyUmidWhenChange"),
         table(L"BodyUmidWhereChangeTable", 9, L"BodyUmidWhereChange"),
         table(L"BodyUmidWhoChangeTable", 10, L"BodyUmidWhoChange"),
         table(L"KlvPacketTable", 11, L"KlvPacket"),
         {L"VideoFormat",
          12,
          {{L"VideoRecPort", 0, {}}, {L"VideoFrame", 1, {}}, {L"VideoLayout", 2, {{L"PullDownSetting", 0, {}}}}}},
         table(L"AudioFormat", 13, L"AudioRecPort"),
         {L"SubStream", 14, {}},
         table(L"Device", 15, L"Element"),
         table(L"Camera", 16, L"Element"),
         table(L"Lens", 17, L"Element"),
         {L"Creator", 18, {}},
         table(L"Title", 19, L"lib:Alias"),
         {L"Description", 20, {}},
         {L"RecordingMode", 21, {}},
         {L"AcquisitionRecord", 22, {{L"Package", 0, {}}, {L"Group", 1, {{L"Item", 0, {}}}}}},
         {L"Stereoscopic3D", 23, {}},
         {L"PlanningMetadataRef", 26, {}},
         {L"OriginalMaterial", 24, {}},
         table(L"RelevantFiles", 25, L"RelatedTo"),
         table(L"UserDescriptiveMetadata", 27, L"Meta"),
         {L"ExtendedContents", 28, {}}}};
    return root;
}

const OrderNode& discMetaTemplate() {
    static const OrderNode root{L"DiscMeta",
                                0,
                                {{L"QarinIdRef", 0, {}},
                                 {L"InitializedDate", 1, {}},
                                 {L"MainTitle", 2, {{L"lib:Alias", 0, {}}}},
                                 {L"SubTitle", 3, {{L"lib:Alias", 0, {}}}},
                                 {L"DiscKeyFrame", 4, {}},
                                 {L"UserSpecificDate", 5, {}},
                                 {L"UserDiscId", 6, {}},
                                 {L"Description", 7, {}}}};
    return root;
}

// The three kinds share rank 0, so history and lastFrameLtc keep their entries in the order they
// were recorded in the document, whatever mix of kinds they hold.
const OrderNode& discInfoTemplate() {
    static const Nodes kinds = {{L"clip", 0, {}}, {L"editlist", 0, {}}, {L"sequential", 0, {}}};
    static const OrderNode root{L"discinfo", 0, {{L"history", 0, kinds}, {L"lastFrameLtc", 1, kinds}}};
    return root;
}

// Null means the kind has no template, and reorderChildren then leaves the document as it is.
const OrderNode* templateFor(std::int32_t kind) {
    switch (kind) {
    case kIndexDocument: return &indexTemplate();
    case kEditlistDocument:
    case kClipInfoDocument:
    case kComponentInfoDocument: return &smilTemplate();
    case kNrtMetaDocument: return &nrtTemplate();
    case kDiscMetaDocument: return &discMetaTemplate();
    case kDiscInfoDocument: return &discInfoTemplate();
    default: return nullptr;
    }
}

constexpr int kNoOrder = -1;
// Documents nest far less deep; deeper subtrees are left in document order.
constexpr int kMaxReorderDepth = 256;

// Sorts the element children of one element, after doing the same inside each of them. A null node
// means the template does not know this element: its children all get kNoOrder, so the stable sort
// leaves them as they were, and so on down the subtree.
void reorderElement(DOMElement* element, const OrderNode* node, int depth) {
    struct Entry {
        DOMElement* element;
        const OrderNode* node;
        int order;
    };
    // The children are collected before any is moved, because moving nodes while following
    // getNextSibling would skip or repeat some.
    std::vector<Entry> entries;
    for (DOMNode* n = element->getFirstChild(); n; n = n->getNextSibling()) {
        if (n->getNodeType() != DOMNode::ELEMENT_NODE) continue;
        Entry entry{static_cast<DOMElement*>(n), nullptr, kNoOrder};
        if (node) {
            const std::wstring name = fromXmlText(n->getNodeName());
            for (const OrderNode& child : node->children)
                if (name == child.name) {
                    entry.node = &child;
                    entry.order = child.order;
                    break;
                }
        }
        entries.push_back(entry);
    }
    // The limit bounds the recursion, not the sorting: elements at the last level still have their
    // direct children sorted.
    if (depth < kMaxReorderDepth)
        for (const Entry& entry : entries) reorderElement(entry.element, entry.node, depth + 1);
    // Unknown elements compare as greater than known ones and equal to each other. Ranks 2, none,
    // 0, none thus become 0, 2, none, none, with the two unknown ones in their old sequence.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.order == kNoOrder) return false;
        if (b.order == kNoOrder) return true;
        return a.order < b.order;
    });
    // Works from the back, so the node inserted before is already in its final place. For A, B, C
    // it puts B before C, then A before B; the last element is never moved. With no entry or one,
    // the loop body does not run.
    for (std::size_t i = entries.size(); i-- > 1;)
        element->insertBefore(entries[i - 1].element, entries[i].element);
}

// Atomic, so that a query can be set while another thread stores a document. Null, the initial
// value, selects the volume's setting.
std::atomic<Norl23ModeQuery>& modeQuery() {
    static std::atomic<Norl23ModeQuery> query{nullptr};
    return query;
}

// Replaces the value of the declaration named by marker inside [tagBegin, tagEnd); none, no change.
void replaceDeclaration(std::string& text, std::size_t tagBegin, std::size_t tagEnd, const std::string& marker,
                        const std::string& value) {
    std::size_t at = tagBegin;
    while (true) {
        at = text.find(marker, at);
        if (at == std::string::npos || at >= tagEnd) return;
        // Only a whole attribute name, not the tail of another one.
        if (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t' || text[at - 1] == '\n' || text[at - 1] == '\r'))
            break;
        // The match was the tail of a longer name, so the search goes on behind it.
        at += marker.size();
    }
    // The marker ends with the opening quote, so its last character is where the value starts.
    // With xmlns=" (7 characters) found at 10, the quote is at 16 and the value begins at 17. An
    // empty value works too, as the closing quote is then at 17.
    const std::size_t open = at + marker.size() - 1;
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string::npos || close >= tagEnd) return;
    text.replace(open + 1, close - open - 1, value);
}

// [begin, end) of the document element's start tag; false when there is none.
bool rootStartTag(const std::string& text, std::size_t& begin, std::size_t& end) {
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string::npos) {
        // The XML declaration, comments and a document type come before the root and are stepped
        // over up to their closing bracket.
        if (at + 1 < text.size() && (text[at + 1] == '?' || text[at + 1] == '!')) {
            const std::size_t close = text.find('>', at);
            if (close == std::string::npos) return false;
            at = close + 1;
            continue;
        }
        // Attribute values may hold a literal greater-than sign, so one inside quotes does not end
        // the tag. Only the quote character that opened a value closes it; the other kind is plain
        // text there.
        char quote = 0;
        for (std::size_t i = at + 1; i < text.size(); ++i) {
            if (quote) {
                if (text[i] == quote) quote = 0;
            } else if (text[i] == '"' || text[i] == '\'') {
                quote = text[i];
            } else if (text[i] == '>') {
                begin = at;
                end = i;
                return true;
            }
        }
        return false;
    }
    return false;
}

// Tests for the four characters XML counts as white space. Null and empty text also count as
// blank.
bool onlyBlanks(const XMLCh* text) {
    for (; text && *text; ++text)
        if (*text != u' ' && *text != u'\t' && *text != u'\n' && *text != u'\r') return false;
    return true;
}

// Tells a container from a leaf. Blank text in a leaf is its value and must be kept; only beside
// child elements is it taken for layout.
bool hasElementChild(const DOMNode* node) {
    for (const DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling())
        if (c->getNodeType() == DOMNode::ELEMENT_NODE) return true;
    return false;
}

// A parsed document keeps the line breaks and indents of its source between elements; the
// serialiser lays out only what has none, so an element added beside them would join its
// neighbour's line. Dropping them lets every element be laid out alike.
void dropLayoutWhitespace(DOMDocument& document) {
    DOMNode* root = document.getDocumentElement();
    DOMNode* node = root;
    while (node) {
        if (node->getNodeType() == DOMNode::ELEMENT_NODE && hasElementChild(node)) {
            // The next sibling is fetched before the node is released, since a released node can
            // no longer be asked for it.
            for (DOMNode* c = node->getFirstChild(); c;) {
                DOMNode* next = c->getNextSibling();
                if (c->getNodeType() == DOMNode::TEXT_NODE && onlyBlanks(c->getNodeValue()))
                    node->removeChild(c)->release();
                c = next;
            }
        }
        // Walks the tree depth first without recursion, so nesting depth costs no stack. Blank
        // nodes are dropped before descending, so the walk never steps onto a removed one.
        // Climbing stops at the root, whose own siblings are not visited.
        if (DOMNode* child = node->getFirstChild()) {
            node = child;
            continue;
        }
        while (node && node != root && !node->getNextSibling()) node = node->getParentNode();
        if (!node || node == root) break;
        node = node->getNextSibling();
    }
}

}  // namespace

void Norl23ModeTestHooks::setQuery(Norl23ModeQuery query) { modeQuery().store(query); }

bool isNorl23Mode() {
    // Loaded once, so the pointer tested is the one called even if setQuery changes it in between.
    const Norl23ModeQuery query = modeQuery().load();
    // Without a query of its own (tests) the store follows the volume's setting.
    return query ? query() : ZymaCtrlVolume::isNorl23Mode();
}

// An empty result means the kind has no namespace to set, and rewriteNamespaces then returns its
// text unchanged. The disc info namespace is the same in both modes.
std::string defaultNamespaceFor(std::int32_t kind, bool norl23) {
    switch (kind) {
    case kIndexDocument:
        return std::string("urn:schemas-lumbraMedia:index") + (norl23 ? ":ver.1.40" : ":ver.2.00");
    case kEditlistDocument:
        return norl23 ? "urn:schemas-lumbraMedia:edl:ver.1.40:editList" : "urn:schemas-lumbraMedia:edl:ver.2.00:editList";
    case kNrtMetaDocument:
        return norl23 ? "urn:schemas-lumbraMedia:nonRealTimeMeta:ver.1.30"
                      : "urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00";
    case kClipInfoDocument:
    case kComponentInfoDocument:
        return norl23 ? "urn:schemas-lumbraMedia:edl:ver.1.40:clipInfo" : "urn:schemas-lumbraMedia:edl:ver.2.00:clipInfo";
    case kDiscMetaDocument:
        return norl23 ? "urn:schemas-lumbraMedia:discMeta:ver.1.00" : "urn:schemas-lumbraMedia:discMeta:ver.2.00";
    case kDiscInfoDocument: return "urn:schemas-lumbraMedia:discinfo:ver.1.10";
    default: return std::string();
    }
}

// Only these two kinds get a lib prefix rewrite. For disc metadata the older form carries no
// version suffix at all, so the two values differ in length.
std::string libNamespaceFor(std::int32_t kind, bool norl23) {
    switch (kind) {
    case kNrtMetaDocument: return norl23 ? "urn:schemas-lumbraMedia:lib:ver.1.40" : "urn:schemas-lumbraMedia:lib:ver.2.00";
    case kDiscMetaDocument: return norl23 ? "urn:schemas-lumbraMedia:lib" : "urn:schemas-lumbraMedia:lib:ver.2.00";
    default: return std::string();
    }
}

// The root is compared by its full node name, prefix included. A document with another root is
// left in its own order rather than sorted by a template that does not fit.
void reorderChildren(DOMDocument& document, std::int32_t kind) {
    const OrderNode* root = templateFor(kind);
    DOMElement* element = document.getDocumentElement();
    if (!root || !element || fromXmlText(element->getNodeName()) != root->name) return;
    reorderElement(element, root, 0);
}

// Characters are copied at once, and a line that turns out blank is cut off again by shrinking to
// lineStart. For "a\n  \nb" the two spaces are added after position 2, the second line end cuts
// back to 2, and the result is "a\nb".
std::string removeBlankLines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t lineStart = 0;
    bool blank = true;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (blank) {
                out.resize(lineStart);
            } else {
                out.push_back(c);
                lineStart = out.size();
                blank = true;
            }
            continue;
        }
        out.push_back(c);
        if (c != ' ' && c != '\t') blank = false;
    }
    // A last line without a line end never reaches the check in the loop. If the text ended with a
    // line end, lineStart equals the size and nothing is cut.
    if (blank) out.resize(lineStart);
    return out;
}

std::string rewriteNamespaces(const std::string& text, std::int32_t kind, bool norl23) {
    const std::string ns = defaultNamespaceFor(kind, norl23);
    if (ns.empty()) return text;
    std::string out = text;
    std::size_t begin = 0, end = 0;
    if (!rootStartTag(out, begin, end)) return out;
    replaceDeclaration(out, begin, end, "xmlns=\"", ns);
    const std::string lib = libNamespaceFor(kind, norl23);
    // The tag is located again because the first replacement may have changed its length. If the
    // default namespace grew by 9 characters, the old end would lie 9 short and a declaration near
    // the end of the tag could be missed.
    if (!lib.empty() && rootStartTag(out, begin, end)) replaceDeclaration(out, begin, end, "xmlns:lib=\"", lib);
    return out;
}

void storeDocument(DOMDocument& document, DOMLSSerializer& writer, std::int32_t kind, SharedByteBuffer& out) {
    if (kind == kAliasDocument) return aliasStore(document, out);
    // Relies on the kinds from kIndexDocument to kComponentInfoDocument being consecutive values;
    // a new kind outside that range is refused here.
    if (kind < kIndexDocument || kind > kComponentInfoDocument) throw ImplException(kErrSerialize);
    dropLayoutWhitespace(document);
    reorderChildren(document, kind);
    // Declared before the output object so that it outlives it; the output holds a pointer to this
    // target. The size is only a starting capacity, and the target grows as needed.
    MemBufFormatTarget target(1023);
    DOMImplementation* implementation = document.getImplementation();
    // Objects made by the DOM implementation are given back with release(), not delete, hence the
    // custom deleter.
    std::unique_ptr<DOMLSOutput, void (*)(DOMLSOutput*)> output(
        static_cast<DOMImplementationLS*>(implementation)->createLSOutput(), [](DOMLSOutput* o) { o->release(); });
    static const std::u16string utf8 = u"UTF-8";
    output->setEncoding(utf8.c_str());
    output->setByteStream(&target);
    bool written = false;
    // The serialiser can fail by returning false or by throwing. Both end in the same exception
    // below, so callers handle one kind of error.
    try {
        written = writer.write(&document, output.get());
    } catch (...) {
        written = false;
    }
    if (!written) throw ImplException(kErrSerialize);
    const std::string raw(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    // The mode is read once for the whole document, so the default and the lib namespace always
    // belong to the same mode.
    const std::string text = rewriteNamespaces(removeBlankLines(raw), kind, isNorl23Mode());
    out.assign(text.data(), text.size());
}

// ---- ALIAS.XML store: the alias list written by the metadata library's serializer ----

namespace {

// File names are built from these ids: 5 characters plus a 7-character suffix such as M01.XML make
// 12, which with the terminator fills the 13-byte name field exactly.
constexpr std::size_t kAliasIdLength = 5;
// Counted in UTF-8 bytes with the terminator, so 56 bytes of text fit: 28 two-byte characters
// pass, 29 do not.
constexpr std::size_t kAliasFieldBytes = 57;
// The serializer's output for the largest alias list the builder accepts is far below this.
constexpr std::int64_t kMaxAliasBuffer = 64 << 20;

// Hands the index to the library on every way out of aliasStore, including an exception halfway
// through building it. Keep it as a single local: a copy would free the same index twice.
struct AliasIndex {
    IdxIndex* index = nullptr;
    ~AliasIndex() {
        if (index) idxFreeIndex(index);
    }
};

// Returns text in a block from the library's allocator, as the records it is stored in belong to
// the library. The size includes the terminator, which the zeroed block supplies, so text of size
// bytes or more throws instead of being shortened.
char* poolText(const std::string& text, std::size_t size) {
    if (text.size() >= size) throw ImplException(kErrSerialize);
    char* block = static_cast<char*>(metaAllocZero(static_cast<std::uint32_t>(size)));
    if (!block) throw ImplException(kErrSerialize);
    std::memcpy(block, text.data(), text.size());
    return block;
}

// Ids of another length and values the library's field cannot hold would be dropped by the
// serializer without a word; they fail the store instead.
std::string aliasId(const wchar_t* id, std::size_t size) {
    // The length is bounded by the array, so an id that fills it without a terminator is still
    // read within bounds.
    const std::wstring text(id, wcsnlen(id, size));
    if (text.size() != kAliasIdLength) throw ImplException(kErrSerialize);
    return toUtf8(text);
}

// A template because clip and component aliases are separate types with the same fields. The
// caller must pass a umid at least as large as the alias's own, which the pointer cannot check.
template <class A>
void fillEntry(IdxClipInfo& info, std::uint8_t* umid, const A& alias, const std::string& id, const char* suffix) {
    std::memcpy(umid, alias.umid, sizeof alias.umid);
    info.alias = poolText(toUtf8(std::wstring(alias.value, wcsnlen(alias.value, std::size(alias.value)))),
                          kAliasFieldBytes);
    info.file = poolText(id + suffix, 13);
}

void buildAliasIndex(const Alias::AliasData& data, IdxIndex& index) {
    // Room for 32 hex digits, that is 16 bytes, and the terminator.
    index.qarinIdRef = poolText(toHexText(data.qarinIdRef, sizeof data.qarinIdRef), 33);
    IdxClip* last = nullptr;
    for (const Alias::ClipAlias& a : data.clipTable.aliases) {
        const std::string id = aliasId(a.clipId, std::size(a.clipId));
        // The previous record goes in and the new one comes back through the same variable, null
        // at first, so records are chained in the order of the document's aliases.
        if (idxAllocateClip(&index, last, &last) != META_OK) throw ImplException(kErrSerialize);
        fillEntry(*last->info, last->umid, a, id, "M01.XML");
    }
    IdxEditlist* lastEdl = nullptr;
    for (const Alias::EditlistAlias& a : data.editlistTable.aliases) {
        const std::string id = aliasId(a.editlistId, std::size(a.editlistId));
        if (idxAllocateEditList(&index, lastEdl, &lastEdl, 0) != META_OK) throw ImplException(kErrSerialize);
        // Edit list records hold alias and file directly instead of through an info record, so
        // fillEntry cannot be used here.
        std::memcpy(lastEdl->umid, a.umid, sizeof a.umid);
        lastEdl->alias = poolText(toUtf8(std::wstring(a.value, wcsnlen(a.value, std::size(a.value)))),
                                  kAliasFieldBytes);
        lastEdl->file = poolText(id + "E01.SMI", 13);
    }
    IdxComponent* lastComponent = nullptr;
    for (const Alias::ComponentAlias& a : data.componentTable.aliases) {
        const std::string id = aliasId(a.componentId, std::size(a.componentId));
        if (idxAllocateComponent(&index, lastComponent, &lastComponent) != META_OK) throw ImplException(kErrSerialize);
        fillEntry(*lastComponent->info, lastComponent->umid, a, id, "C01.SMI");
    }
}

void aliasFailed(std::int32_t result) {
    NorlLogger::logWrite(1, 4, false, L"XMLStore", L"NORLCORE_XML::XMLStoreImpl::aliasStore", __LINE__,
                         L"alstSrlzAliasList error:%d", result);
}

}  // namespace

void aliasStore(DOMDocument& document, SharedByteBuffer& out) {
    Alias::AliasData data;
    readAliasDocument(document, data);
    AliasIndex record;
    if (idxAllocIndex(&record.index) != META_OK) throw ImplException(kErrSerialize);
    buildAliasIndex(data, *record.index);
    const std::size_t entries =
        data.clipTable.aliases.size() + data.editlistTable.aliases.size() + data.componentTable.aliases.size();
    // A first guess that is doubled when the library reports too little room: 10 entries start at
    // 1856 bytes, then 3712, then 7424. The sum is 64-bit so a large count cannot overflow, and
    // the limit keeps the cast to 32 bits exact.
    std::int64_t size = static_cast<std::int64_t>(entries) * 160 + 256;
    while (size <= kMaxAliasBuffer) {
        std::vector<char> buffer(static_cast<std::size_t>(size));
        std::int32_t written = 0;
        const std::int32_t r =
            alstSrlzAliasList(buffer.data(), static_cast<std::int32_t>(size), record.index, &written);
        if (r == META_OK) {
            out.assign(buffer.data(), static_cast<std::size_t>(written));
            return;
        }
        // Only a lack of room is worth another try; a larger buffer would not cure other errors.
        if (r != META_OUTOFMEMORY) {
            aliasFailed(r);
            throw ImplException(kErrSerialize);
        }
        size *= 2;
    }
    // Reached when the next size would pass the limit, or when the first guess already did.
    aliasFailed(META_OUTOFMEMORY);
    throw ImplException(kErrSerialize);
}

// Two upper-case digits a byte, high half first, so 0x0A gives "0A" and the length is always twice
// the count.
std::string toHexText(const std::uint8_t* bytes, std::size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace NorlWriter
