/*
 * Turns the parser's element and text events for a SMIL edit list into an SmiEditlist holding one
 * SmiEditItem for each accepted child of the time line. startElement scans namespaces, picks an
 * element id from the parent scope and the local name, and hands the root to openRoot and the
 * items to scanEditItem. There, table rows send the attributes to reader functions that fill the
 * item or a temporary ItemFill, and finishItem derives duration, channel map and flags from it.
 * endElement checks the child counts, so a missing body or par shows up only at the close.
 * startDocument must run first, and once m_stop is set the event handlers return without doing
 * anything.
 */
#include "writer/xml/xml_smil_builder.h"

#include <cstring>

#include "writer/metalib/meta_edl_ops.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_smil_clock.h"
#include "writer/metalib/meta_umid.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\xml_smil_builder";

constexpr char kSrcScheme[] = "urn:smpte:umid:";
// Subtracting 1 drops the terminating zero, giving 15 characters here. This works because
// kSrcScheme is an array; with a pointer, sizeof would measure the pointer.
constexpr std::int32_t kSrcSchemeLength = sizeof kSrcScheme - 1;
constexpr std::int32_t kSrcPrefixLength = kSrcSchemeLength + sizeof kSmpteUmidLabelHex - 1;
constexpr std::int32_t kSrcLength = kSrcPrefixLength + 2 * kIdxUmidSize;
constexpr std::int32_t kIdMax = 64;
constexpr std::int32_t kTitleMax = 127;
constexpr std::int32_t kAltMax = 511;
constexpr std::int32_t kChannels = 8;
// Handed to storeOver by softValue, so this list takes part in deciding when a soft status
// replaces the current one. invalidValue does not use it and tests its own set of statuses.
const std::int32_t kOverWarnings[] = {0, META_E_UNKNOWN_NS, META_E_EQUIP_LMT_DATA, -1};

// Indexes into ItemFill::clocks. CLOCKS comes last so that it equals the number of clocks.
enum { CLOCK_BEGIN, CLOCK_END, CLOCK_CLIP_BEGIN, CLOCK_CLIP_END, CLOCKS };

// Serves both for element namespaces and as the predicate readAttributesIn uses on attributes, so
// the vocabulary is accepted under each of the three namespaces.
bool edlNamespace(std::int32_t ns) { return ns == NS_EDL || ns == NS_EDL_EDITLIST || ns == NS_EDL_TAKEINFO; }

bool isItem(std::int32_t id) {
    return id == EditItemBuilder::ID_REF || id == EditItemBuilder::ID_VIDEO || id == EditItemBuilder::ID_AUDIO ||
           id == EditItemBuilder::ID_METASTREAM;
}

// Scopes whose item children become list records. ID_NRT is left out on purpose: a ref below
// NonRealTimeMeta gets an id and a scope but adds no SmiEditItem.
bool timeLine(std::int32_t id) {
    return id == EditItemBuilder::ID_PAR || id == EditItemBuilder::ID_SWITCH_PAR || id == EditItemBuilder::ID_SWITCH;
}

}  // namespace

// Each element's attributes: name, whether the element needs it, and the reader that stores it.
struct EditItemBuilder::Readers {
    // A wrong length stops the document, while bad digits in a value of the right length are
    // raised and leave the list with an all-zero UMID. The memset is needed because tocHex may
    // have written some bytes before it met the bad digit.
    static void listUmid(EditItemBuilder& b, SmiEditlist& list, const Attr& a) {
        if (a.valueLength != 64) return b.raiseStop(META_E_INVLD_VALUE);
        if (!tocHex(a.value, a.valueLength, 64, list.umid)) {
            std::memset(list.umid, 0, sizeof list.umid);
            b.raise(META_E_INVLD_VALUE);
        }
    }

    // The value must be the scheme, then the fixed label in hex, then 2 * kIdxUmidSize hex digits.
    // The length is compared first so that both memcmp calls stay inside the value. A wrong frame
    // around the digits and wrong digits give different statuses, and the latter may also replace
    // a newer-version status.
    static void src(EditItemBuilder& b, ItemFill& f, const Attr& a) {
        if (a.valueLength != kSrcLength || std::memcmp(a.value, kSrcScheme, kSrcSchemeLength) != 0 ||
            std::memcmp(a.value + kSrcSchemeLength, kSmpteUmidLabelHex, sizeof kSmpteUmidLabelHex - 1) != 0)
            b.invalidValue(b.badValue(), false);
        else if (!tocHex(a.value + kSrcPrefixLength, 2 * kIdxUmidSize, 2 * kIdxUmidSize, f.item->umid))
            b.invalidValue(33, true);
    }
    // Clock index and time base rule are template arguments because a table row holds a plain
    // function with no room for extra parameters.
    template <int Clock, bool DocumentBase>
    static void clock(EditItemBuilder& b, ItemFill& f, const Attr& a) {
        b.readClock(a, &f.clocks[Clock], DocumentBase);
    }
    static void id(EditItemBuilder& b, ItemFill& f, const Attr& a) { b.readText(a, kIdMax, &f.item->id); }
    static void title(EditItemBuilder& b, ItemFill& f, const Attr& a) { b.readText(a, kTitleMax, &f.item->title); }
    static void alt(EditItemBuilder& b, ItemFill& f, const Attr& a) { b.readText(a, kAltMax, &f.item->alt); }
    static void soundLevel(EditItemBuilder& b, ItemFill& f, const Attr& a) { b.readSoundLevel(a, f.item); }
    static void trackSrc(EditItemBuilder& b, ItemFill& f, const Attr& a) { b.readTracks(a, false, &f.src); }
    static void trackDst(EditItemBuilder& b, ItemFill& f, const Attr& a) { b.readTracks(a, true, &f.dst); }
    // An attribute of the vocabulary that this element does not use.
    static void tolerated(EditItemBuilder& b, ItemFill&, const Attr&) { b.raise(META_E_EQUIP_LMT_DATA); }

    static const Row<SmiEditlist> kRoot[];
    static const Row<ItemFill> kRef[];
    static const Row<ItemFill> kVideo[];
    static const Row<ItemFill> kAudio[];
    static const Row<ItemFill> kMetastream[];
};

// Shared by the four item tables. The bare reader names resolve because the initializer of a
// static member is looked up in the scope of its class. Only end may be absent; finishItem then
// takes the duration from the clip range.
#define EDIT_ITEM_TIMING_ROWS                                                                                 \
    {"src", true, src}, {"begin", true, clock<CLOCK_BEGIN, true>}, {"end", false, clock<CLOCK_END, true>}, \
        {"clipBegin", true, clock<CLOCK_CLIP_BEGIN, false>}, {"clipEnd", true, clock<CLOCK_CLIP_END, false>}
const EditItemBuilder::Row<SmiEditlist> EditItemBuilder::Readers::kRoot[] = {{"umid", true, listUmid}};
const EditItemBuilder::Row<EditItemBuilder::ItemFill> EditItemBuilder::Readers::kRef[] = {
    EDIT_ITEM_TIMING_ROWS, {"id", false, id}, {"title", false, title}, {"alt", false, alt},
    {"soundLevel", false, soundLevel}};
// A row with tolerated raises META_E_EQUIP_LMT_DATA, which a later invalid value may overwrite. An
// attribute with no row goes to the caller's fallback and raises META_E_ATTR_NOT_TAKEN instead, so
// removing such a row changes the reported status.
const EditItemBuilder::Row<EditItemBuilder::ItemFill> EditItemBuilder::Readers::kVideo[] = {
    EDIT_ITEM_TIMING_ROWS, {"id", false, id}, {"title", false, title}, {"alt", false, alt},
    {"soundLevel", false, tolerated}};
const EditItemBuilder::Row<EditItemBuilder::ItemFill> EditItemBuilder::Readers::kAudio[] = {
    EDIT_ITEM_TIMING_ROWS,
    {"id", false, tolerated},
    {"title", false, tolerated},
    {"alt", false, tolerated},
    {"soundLevel", false, soundLevel},
    {"trackSrc", false, trackSrc},
    {"trackDst", false, trackDst}};
const EditItemBuilder::Row<EditItemBuilder::ItemFill> EditItemBuilder::Readers::kMetastream[] = {
    EDIT_ITEM_TIMING_ROWS, {"id", false, tolerated}, {"title", false, tolerated}, {"alt", false, tolerated},
    {"soundLevel", false, tolerated}};
#undef EDIT_ITEM_TIMING_ROWS

// Resets the per-document state and opens an ID_DOCUMENT scope. That scope is what makes
// startElement send the first element to openRoot.
void EditItemBuilder::startDocument() {
    std::memset(m_counters, 0, sizeof m_counters);
    m_stop = false;
    m_last = nullptr;
    // Zero means that no begin or end has set the time base yet.
    m_timeBase = 0;
    m_insideHead = false;
    m_headDepth = -1;
    m_versionKind = NS_KIND_EDITLIST;
    push(ID_DOCUMENT, nullptr);
}

// Scans the element's xmlns attributes before resolving its name, since a prefix may be declared
// on the very element that uses it. A failed edit list scan is repeated as a take-info scan,
// except inside head, where the failure is neither retried nor raised.
bool EditItemBuilder::openName(const XMLString& name, const AttributeList& atts) {
    ++m_depth;
    const std::int32_t count = atts.getLength();
    // The scan writes straight into m_ns and m_docVersion, so both are saved here to let the
    // second scan start from the same state as the first.
    const MetaNsTable before = m_ns;
    const std::int32_t versionBefore = m_docVersion;
    std::int32_t status = 0;
    std::int32_t entered =
        metaNsScanXmlnsAttributes(NS_KIND_EDITLIST + 1, m_depth, &atts, count, &status, &m_ns, &m_docVersion);
    if (status != 0 && !m_insideHead) {
        // Take-info URIs are known only to the take-info scan; keep whichever scan read more.
        const MetaNsTable first = m_ns;
        const std::int32_t firstVersion = m_docVersion;
        m_ns = before;
        m_docVersion = versionBefore;
        std::int32_t second = 0;
        const std::int32_t entered2 =
            metaNsScanXmlnsAttributes(NS_KIND_TAKEINFO + 1, m_depth, &atts, count, &second, &m_ns, &m_docVersion);
        // The first result returns only if the second scan also failed and entered fewer
        // declarations. With 2 entered against 1 the edit list result is restored; with 1 against
        // 1 the take-info result stays. The status raised is the second scan's in both cases.
        if (second != 0 && entered > entered2) {
            m_ns = first;
            m_docVersion = firstVersion;
        } else {
            entered = entered2;
            m_versionKind = NS_KIND_TAKEINFO;
        }
        if (second != 0) raise(second);
    }
    if (entered > 0) updateVersionClass(m_versionKind);
    return resolveElementName(name);
}

// Works in two steps: the parent scope and local name choose an id, then the id decides which
// attributes are read and whether a record is made. The scope is pushed last, so an element that
// stops the document gets no scope.
void EditItemBuilder::startElement(const XMLString& name, const AttributeList& atts) {
    if (m_stop) return;
    if (!openName(name, atts)) return;
    const std::int32_t parent = m_top ? m_top->id : ID_NONE;
    if (parent == ID_DOCUMENT) {
        openRoot(atts);
        return;
    }
    auto named = [this](const char* n) { return sameName(m_local, m_localLength, n); };
    std::int32_t id = ID_NONE;
    bool nestedPar = false;
    if (edlNamespace(m_elementNs)) {
        switch (parent) {
        case ID_ROOT:
            if (named("head")) id = ID_HEAD;
            else if (named("body")) id = ID_BODY;
            break;
        case ID_HEAD:
            if (named("metadata")) id = ID_METADATA;
            break;
        case ID_METADATA:
            if (named("NonRealTimeMeta")) id = ID_NRT;
            break;
        case ID_NRT:
            if (named("ref")) id = ID_REF;
            break;
        case ID_BODY:
            if (named("par")) id = ID_PAR;
            break;
        case ID_PAR:
        case ID_SWITCH_PAR:
            if (named("switch")) id = ID_SWITCH;
            else if (named("ref")) id = ID_REF;
            else if (named("video")) id = ID_VIDEO;
            else if (named("audio")) id = ID_AUDIO;
            else if (named("metastream")) id = ID_METASTREAM;
            else if (named("par")) id = ID_PAR, nestedPar = true;
            break;
        case ID_SWITCH:
            if (named("par")) id = ID_SWITCH_PAR;
            else if (named("ref")) id = ID_REF;
            break;
        default: break;
        }
        // This check sits outside the switch because it applies to each ref and audio scope,
        // including a ref below NonRealTimeMeta. Take-info elements are excluded and become
        // unknown elements.
        if ((parent == ID_REF || parent == ID_AUDIO) && m_elementNs != NS_EDL_TAKEINFO && named("animate"))
            id = ID_ANIMATE;
    }
    if (id == ID_NONE) {
        raise(META_E_UNKNOWN_ELM);  // element outside the vocabulary
        // An ID_NONE scope is still pushed so that the matching end has something to pop. Children
        // find no case for this parent, so each element of the unknown subtree is raised in turn.
        push(ID_NONE, nullptr);
        return;
    }

    void* record = nullptr;
    switch (id) {
    case ID_HEAD:
        // A second head stops at once. A repeated body or par is raised and still counted, and the
        // closing checks in endElement then refuse the count of 2.
        if (m_counters[ID_HEAD] > 0) {
            raiseStop(META_E_INVLD_ELM_N);
            return;
        }
        plainAttributes(id, atts);
        m_insideHead = true;
        m_headDepth = m_depth;
        break;
    case ID_BODY:
    case ID_PAR:
    case ID_SWITCH_PAR:
    case ID_SWITCH:
        // A par directly inside a par keeps the id ID_PAR, so its own children are still read as
        // time line items after the misplacement is raised.
        if (nestedPar) raise(META_E_ELM_PLACE);  // vocabulary element out of place
        if (m_counters[id] > 0) raise(META_E_INVLD_ELM_N);
        plainAttributes(id, atts);
        break;
    case ID_ANIMATE:
        TOC_TRACE("<animate> META_E_EQUIP_LMT_DATA");
        raise(META_E_EQUIP_LMT_DATA);
        break;
    default:
        // scanEditItem leaves the new item in m_last, from where it becomes the record of the
        // pushed scope. Other elements that reach this case get a null record and their attributes
        // are not examined.
        if (isItem(id) && timeLine(parent)) {
            scanEditItem(id, parent, atts);
            record = m_last;
        }
        break;
    }
    if (m_stop) return;
    ++m_counters[id];
    push(id, record);
}

// Accepts a smil element of the edit list family and requires a target list. A missing umid is
// raised and reading goes on, but a root that declares none of the family's namespaces stops the
// document, even if its own prefix resolved.
void EditItemBuilder::openRoot(const AttributeList& atts) {
    if (!edlNamespace(m_elementNs) || !sameName(m_local, m_localLength, "smil") || !m_list) {
        raiseStop(META_E_STRUCTURE);  // wrong root element
        return;
    }
    bool declared = false;
    auto other = [&](const Attr& a) {
        if (!a.declaration) return raise(META_E_ATTR_NOT_TAKEN);
        std::int32_t ns = metaNsIdentifyNamespace(NS_KIND_EDITLIST + 1, a.value, a.valueLength, nullptr);
        // Take-info URIs are not found by the edit list lookup, so a failed lookup is repeated
        // with the other kind. A recognised namespace outside the family passes silently, but does
        // not count as the main declaration.
        if (ns <= 0) ns = metaNsIdentifyNamespace(NS_KIND_TAKEINFO + 1, a.value, a.valueLength, nullptr);
        if (ns == NS_EDL_TAKEINFO) m_list->listKind = 2;
        if (edlNamespace(ns)) declared = true;
        else if (ns <= 0) raise(META_E_UNKNOWN_NS);  // a namespace URI not recognised
    };
    std::uint32_t seen = 0;
    if (!readAttributesIn(atts, edlNamespace, Readers::kRoot, *m_list, &seen, other) || m_stop) return;
    if (!allRequired(Readers::kRoot, seen)) raise(META_E_NEXST_F_ATTR);
    if (!declared) {
        raiseStop(META_E_NO_MAIN_NS);  // the main namespace is not declared
        return;
    }
    m_list->edlNamespaceVersion = m_docVersion;
    if (push(ID_ROOT, m_list)) ++m_counters[ID_ROOT];
}

// For elements that take no attributes. Namespace declarations were handled in openName and are
// skipped; systemComponent is accepted on a par inside a switch.
void EditItemBuilder::plainAttributes(std::int32_t id, const AttributeList& atts) {
    for (std::int32_t i = 0; i < atts.getLength() && !m_stop; ++i) {
        Attr a{};
        if (!attribute(atts, i, &a)) return;
        if (a.declaration) continue;
        if (id == ID_SWITCH_PAR && edlNamespace(a.nsId) && is(a, "systemComponent")) continue;
        raise(META_E_ATTR_NOT_TAKEN);
    }
}

// Stores the status while nothing worse than a warning is held; otherwise it stops and keeps the
// earlier status. So the first bad clock in a document stores its status and reading continues,
// and the second finds that status and stops. With replacesNewer set, three further statuses can
// be overwritten when m_versionClass is 2.
void EditItemBuilder::invalidValue(std::int32_t status, bool replacesNewer) {
    const std::int32_t current = this->status();
    const bool warning = current == 0 || current == 18 || current == META_E_EQUIP_LMT_DATA;
    const bool newer = replacesNewer && m_versionClass == 2 && (current == 5 || current == 6 || current == 245);
    if (warning || newer) {
        store(status, currentLine());
        return;
    }
    setStop();
}

void EditItemBuilder::softValue(std::int32_t status) { storeOver(status, kOverWarnings); }

bool EditItemBuilder::readClock(const Attr& a, Clock* out, bool documentBase) {
    // Set before parsing, so a clock that was present but unreadable ends with given true and
    // valid false.
    out->given = true;
    std::int32_t kind = 0;
    std::uint32_t frames = 0;
    if (smiSmpteStrToFrmCnt(a.value, a.valueLength, &kind, &frames) != META_OK) {
        invalidValue(badValue(), false);
        return false;
    }
    // The first readable begin or end fixes the kind for the whole document, across items. Clip
    // clocks do not take part, because they follow the source clip; scanEditItem compares the two
    // of them with each other.
    if (documentBase) {
        if (m_timeBase == 0) {
            m_timeBase = kind;
        } else if (kind != m_timeBase) {
            invalidValue(33, true);
            return false;
        }
    }
    out->valid = true;
    out->kind = kind;
    // Kinds 6 to 8 stay in frames: the list's 720p encoding halves them, once, into the pairs the
    // record keeps and the serializer doubles.
    out->frames = frames;
    return true;
}

// Reads a list such as CH1;CH3. At offset 0 seven characters remain and the fourth is a semicolon,
// giving channel 1; at offset 4 three remain, giving channel 3. With unique set a repeated channel
// is refused, as two sources cannot share one destination, while one source may feed several.
bool EditItemBuilder::readTracks(const Attr& a, bool unique, Tracks* out) {
    out->given = true;
    out->count = 0;
    std::int32_t i = 0;
    bool ok = a.valueLength > 0;
    while (ok && i < a.valueLength) {
        const char* t = a.value + i;
        const std::int32_t rest = a.valueLength - i;
        // Exactly four characters left would mean a trailing semicolon, so that is refused. The
        // rest == 3 test comes before t[3] to avoid reading past the value, and the count test
        // keeps the list within kChannels.
        ok = rest >= 3 && t[0] == 'C' && t[1] == 'H' && t[2] >= '1' && t[2] <= '8' && out->count < kChannels &&
             (rest == 3 || t[3] == ';') && rest != 4;
        if (!ok) break;
        const auto channel = static_cast<std::uint8_t>(t[2] - '0');
        for (std::int32_t k = 0; unique && k < out->count; ++k) ok = ok && out->channels[k] != channel;
        out->channels[out->count++] = channel;
        i += 4;
    }
    if (!ok) {
        // Drops the channels read before the bad entry. given stays true, so finishItem can tell a
        // refused list from an absent one.
        out->count = 0;
        invalidValue(badValue(), false);
    }
    return ok;
}

bool EditItemBuilder::readText(const Attr& a, std::int32_t limit, char** out) {
    if (a.valueLength < 1 || a.valueLength > limit) {
        softValue(badValue());
        return false;
    }
    // The field must hold null or a string from the toc allocator, as the old value is released
    // here. If the copy fails the field is left null and the document stops.
    tocFree(*out);
    *out = tocDup(a.value, a.valueLength);
    if (!*out) raiseStop(META_E_MEMOVER);
    return *out != nullptr;
}

// The unit is "%" or "dB" after the number; a dB level may carry a sign.
void EditItemBuilder::readSoundLevel(const Attr& a, SmiEditItem* item) {
    // The upper bound also protects the copy below: eight characters plus the terminating zero
    // fill text exactly. A value outside the range is traced and leaves the item's level and the
    // status as they were.
    if (a.valueLength < 2 || a.valueLength > 8) {
        TOC_TRACE("*** META_E_INVLD_TYPE");
        return;
    }
    char text[9] = {};
    std::memcpy(text, a.value, static_cast<std::size_t>(a.valueLength));
    std::int32_t numberLength = a.valueLength - 1;
    std::uint32_t unit = 0;
    if (text[numberLength] == '%') {
        unit = 1;
    } else if (a.valueLength >= 3 && text[numberLength - 1] == 'd' && text[numberLength] == 'B') {
        unit = 2;
        --numberLength;
    }
    // Cuts the unit off so that just the number is parsed: -3.50dB becomes -3.50, and the sign is
    // then skipped. A negative level of one dB or more carries the sign in the whole part alone,
    // so whole -3 with hundredths 50 stands for -3.50 dB. An unrecognised ending keeps unit 0 and
    // leaves the outcome to smiSetSoundLevelCore.
    text[numberLength] = '\0';
    const bool signed_ = unit == 2 && (text[0] == '-' || text[0] == '+');
    const bool negative = signed_ && text[0] == '-';
    std::int32_t whole = 0, hundredths = 0;
    if (metaParseVersionText(text + (signed_ ? 1 : 0), &whole, &hundredths) != META_OK) {
        softValue(badValue());
        return;
    }
    // Below one dB the sign has no whole part to stand on: the hundredths carry it.
    if (negative && whole == 0)
        hundredths = -hundredths;
    else if (negative)
        whole = -whole;
    const std::int32_t r = smiSetSoundLevelCore(item, unit, whole, hundredths);
    if (r == META_OUTOFMEMORY)
        raiseStop(META_E_MEMOVER);
    else if (r != META_OK)
        softValue(badValue());
}

void EditItemBuilder::refuseItem(std::int32_t status) {
    // Must be read before setErrorInfo is given the new status. If the status was 245 the refusal
    // is recorded without stopping, and later items are still read.
    const bool newer = this->status() == 245;
    setErrorInfo(status);
    if (!newer) setStop();
}

// Adds the item to the list first and fills it afterwards, so an item whose attributes fail is not
// taken out again here. The attributes arrive in document order, so checks that compare several of
// them wait until all are read.
void EditItemBuilder::scanEditItem(std::int32_t id, std::int32_t parent, const AttributeList& atts) {
    SmiEditItem* item = nullptr;
    if (idxInsertEntry(&m_list->items, m_last, &item) != META_OK) {
        raiseStop(META_E_MEMOVER);
        return;
    }
    // Becomes the insertion point for the next item, which keeps the list in document order.
    m_last = item;
    ItemFill fill{item, {}, {}, {}};
    // The switch's children may say which system they are for; nothing reads it.
    auto other = [&](const Attr& a) {
        if (a.declaration) return;
        if (!(edlNamespace(a.nsId) && is(a, "systemComponent") && parent == ID_SWITCH)) raise(META_E_ATTR_NOT_TAKEN);
    };
    std::uint32_t seen = 0;
    bool read = false, complete = false;
    auto readBy = [&](const auto& rows) {
        read = readAttributesIn(atts, edlNamespace, rows, fill, &seen, other);
        complete = allRequired(rows, seen);
    };
    switch (id) {
    case ID_REF: readBy(Readers::kRef); break;
    case ID_VIDEO: readBy(Readers::kVideo); break;
    case ID_AUDIO: readBy(Readers::kAudio); break;
    default: readBy(Readers::kMetastream); break;
    }
    if (!read) return;
    const Clock* clocks = fill.clocks;
    const Tracks& src = fill.src;
    const Tracks& dst = fill.dst;
    if (m_stop) return;
    const Clock& cb = clocks[CLOCK_CLIP_BEGIN];
    const Clock& ce = clocks[CLOCK_CLIP_END];
    if (cb.valid && ce.valid && cb.kind != ce.kind) invalidValue(33, true);
    if (m_stop) return;
    // src, begin, clipBegin and clipEnd are required, and trackDst has no meaning without trackSrc
    // to pair it with.
    if (!complete || (dst.given && !src.given)) {
        raiseStop(META_E_INVLD_ELM_N);
        return;
    }
    finishItem(id, item, clocks, src, dst);
}

// Combines the clocks and track lists that cannot be judged alone. With clip 100 to 400 the
// duration is 300; begin 0 and end 250 shorten it to 250, while end 350 is refused because the
// clip has too few frames.
bool EditItemBuilder::finishItem(std::int32_t id, SmiEditItem* item, const Clock* clocks, const Tracks& src,
                                 const Tracks& dst) {
    const Clock& begin = clocks[CLOCK_BEGIN];
    const Clock& end = clocks[CLOCK_END];
    const Clock& cb = clocks[CLOCK_CLIP_BEGIN];
    const Clock& ce = clocks[CLOCK_CLIP_END];
    item->clipBegin = cb.frames;
    item->clipBeginKind = static_cast<std::uint32_t>(cb.kind);
    item->clipEnd = ce.frames;
    item->clipEndKind = static_cast<std::uint32_t>(ce.kind);
    item->begin = begin.frames;
    item->beginKind = static_cast<std::uint32_t>(begin.kind);
    if (end.valid) item->end = end.frames;

    if (id == ID_AUDIO && src.count > 0 && dst.given && src.count != dst.count) {
        raiseStop(META_E_INVLD_VALUE);
        return false;
    }
    // End frames are exclusive, so equal values mean an empty range. Testing before the
    // subtraction also keeps the unsigned difference from wrapping round.
    if (cb.frames >= ce.frames) {
        item->duration = 0;
        refuseItem(META_E_EMPTY_RANGE);  // empty range
        return false;
    }
    std::uint32_t duration = ce.frames - cb.frames;
    if (end.valid) {
        if (begin.frames >= end.frames) {
            item->duration = 0;
            refuseItem(META_E_EMPTY_RANGE);  // empty range
            return false;
        }
        if (end.frames - begin.frames > duration) {
            refuseItem(META_E_INVLD_VALUE);
            return false;
        }
        duration = end.frames - begin.frames;
    }
    item->duration = duration;

    // channelMap is indexed by destination minus 1 and holds the source channel. Sources CH1;CH2
    // with destinations CH3;CH4 set entries 2 and 3 to 1 and 2. With no track lists each channel
    // maps to itself, which is always so for ref, as its table has no track rows.
    if (id == ID_REF || id == ID_AUDIO) {
        if (!src.given && !dst.given) {
            for (std::int32_t n = 1; n <= kChannels; ++n) item->channelMap[n - 1] = static_cast<std::uint8_t>(n);
        } else if (dst.given) {
            for (std::int32_t k = 0; k < dst.count && k < src.count; ++k)
                item->channelMap[dst.channels[k] - 1] = src.channels[k];
        } else {
            for (std::int32_t k = 0; k < src.count; ++k) {
                const std::uint8_t s = src.channels[k];
                // A nonzero entry means the channel was already listed, so CH1;CH1 stops here.
                // This depends on the new item's map starting out as zeros.
                if (item->channelMap[s - 1]) {
                    raiseStop(META_E_INVLD_VALUE);
                    return false;
                }
                item->channelMap[s - 1] = s;
            }
        }
    }
    switch (id) {
    case ID_REF: item->flags = SMI_FLAG_WHOLE_CLIP; break;
    case ID_VIDEO: item->flags = SMI_FLAG_VIDEO; break;
    case ID_METASTREAM: item->flags = SMI_FLAG_METASTREAM; break;
    default:
        item->flags = 0;
        // Each source channel sets one bit: CH1;CH3 gives 1 | 4 = 5. With no channels listed the
        // item stands for all audio.
        for (std::int32_t k = 0; k < src.count; ++k) item->flags |= 1u << (src.channels[k] - 1);
        if (item->flags == 0) item->flags = SMI_FLAG_ALL_AUDIO;
        break;
    }
    return true;
}

// The child counts are checked here because a missing child is known only when its parent closes.
// Zero and two both fail the tests for exactly one.
void EditItemBuilder::endElement(const XMLString&) {
    if (m_stop || !m_top) return;
    closeScope();
    // Compared after closeScope has left the element, hence the 1 added back to match the depth
    // stored when head opened.
    if (m_insideHead && m_depth + 1 == m_headDepth) m_insideHead = false;
    switch (m_top->id) {
    case ID_ROOT:
        if (m_counters[ID_BODY] != 1) {
            raiseStop(META_E_INVLD_ELM_N);
            return;
        }
        // A head is reported at the close of the root, after the body has been read.
        if (m_counters[ID_HEAD] > 0) raise(META_E_EQUIP_LMT_DATA);
        break;
    case ID_BODY:
        if (m_counters[ID_PAR] != 1) {
            raiseStop(META_E_INVLD_ELM_N);
            return;
        }
        break;
    case ID_SWITCH:
        if (m_counters[ID_SWITCH_PAR] != 1) {
            raiseStop(META_E_INVLD_ELM_N);
            return;
        }
        break;
    default: break;
    }
    pop();
}

// Whitespace between elements is ignored. Other text is not kept anywhere; it leaves a soft
// status, chosen by the version class, and reading goes on.
void EditItemBuilder::characters(const XMLString& text, std::uint32_t) {
    if (m_stop || text.length() == 0 || text.isWhitespace()) return;
    softValue(m_versionClass == 2 ? META_E_NEWER : META_E_CHAR_DATA);
}
