/*
 * Builds the colour-correction records under ExtendedContents from the parser's element events. An
 * open step checks the limits, allocates a record and hands it on, and the children receive it as
 * their parent. Text steps fill that record. A close step checks for required children, deletes
 * the record if the element was marked invalid, and resets the counters of its children for the
 * next sibling. Deletion takes the last list entry, so it depends on elements closing in document
 * order. A fault can travel upwards: a bad Slope removes its SOP node, which may leave first the
 * correction and then the collection empty, and these go as well.
 */
#include <cstring>

#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"
#include "writer/xml/xml_nrt_elements.h"
#include "writer/xml/xml_nrt_values.h"

namespace {
// The longest description text that is kept, counted over all the pieces in which it arrives.
constexpr std::int32_t kDescriptionMax = 255;
constexpr std::int32_t kIdMax = 255;
// 31 characters and a closing zero fill the 32 bytes that hold the prefix.
constexpr std::int32_t kPrefixMax = 31;
constexpr std::int32_t kCollectionNameLength = 26;  // "ColorCorrectionCollection" and its colon
// Indexes into the builder's cdlSeen() bytes. The text steps set them after a number has parsed,
// and the close steps read and clear them.
enum { kSeenSlope = 0, kSeenOffset = 1, kSeenPower = 2, kSeenSaturation = 3 };

// A child whose parent element left no record (refused or over its limit): the line naming that
// parent's record.
void logNoParent(std::int32_t id) {
    const char* line = nullptr;
    switch (id) {
    case NRT_ID_CDL_COLLECTION_DESCRIPTION:
    case NRT_ID_CDL_COLLECTION_INPUT:
    case NRT_ID_CDL_COLLECTION_VIEWING:
    case NRT_ID_CDL_CORRECTION: line = "ELEM_ColorCorrectionCollection: collection == NULL\n"; break;
    case NRT_ID_CDL_CORRECTION_DESCRIPTION:
    case NRT_ID_CDL_CORRECTION_INPUT:
    case NRT_ID_CDL_CORRECTION_VIEWING:
    case NRT_ID_CDL_SOP:
    case NRT_ID_CDL_SAT: line = "ELEM_ColorCorrection: correction == NULL\n"; break;
    case NRT_ID_CDL_SOP_DESCRIPTION:
    case NRT_ID_CDL_SLOPE:
    case NRT_ID_CDL_POWER:
    case NRT_ID_CDL_OFFSET: line = "ELEM_SOPNode: sop_node == NULL\n"; break;
    case NRT_ID_CDL_SAT_DESCRIPTION:
    case NRT_ID_CDL_SATURATION: line = "SatNode or ASC_SAT : sop_node == NULL\n"; break;
    default: return;
    }
    metaDebugPrintf("src\\nrtmeta\\nrt_builder", __LINE__, "%s", line);
}

bool localIs(const NrtMetaBuilder& b, const char* name) {
    // The length is compared first, so a longer name that merely begins with the wanted one does
    // not match and memcmp stays within the name.
    return static_cast<std::size_t>(b.elementLocalLength()) == std::strlen(name) &&
           std::memcmp(b.elementLocalName(), name, std::strlen(name)) == 0;
}

// Elements that read no attributes raise once more what they carry.
void noAttributes(NrtMetaBuilder& b, const AttributeList& atts) {
    for (std::int32_t i = 0; i < atts.getLength(); ++i) {
        NrtAttribute a{};
        if (!b.attribute(atts, i, &a)) return;
        if (!a.declaration) {
            b.reportSoftly(META_E_ATTR_NOT_TAKEN);
            return;
        }
    }
}

// Releases the used slots of a description array and leaves them null.
void freeTexts(char** texts) {
    for (int i = 0; i < kCdlDescriptions; ++i)
        if (texts[i]) {
            xmlMemFree(texts[i]);
            texts[i] = nullptr;
        }
}
// The texts go before the node, because the node holds the pointers to them.
void freeSop(void* p) {
    freeTexts(static_cast<CdlSopNode*>(p)->description);
    xmlMemFree(p);
}
void freeSat(void* p) {
    freeTexts(static_cast<CdlSatNode*>(p)->description);
    xmlMemFree(p);
}
// The delete callback for a correction: it takes along the texts, the id and both node lists, so
// removing a correction from its collection leaves nothing of it behind.
void freeCorrection(void* p) {
    auto* c = static_cast<CdlCorrection*>(p);
    freeTexts(c->description);
    for (char* t : {c->inputDescription, c->viewingDescription, c->id})
        if (t) xmlMemFree(t);
    metaLLDeleteAll(&c->sopNodes, freeSop);
    metaLLDeleteAll(&c->satNodes, freeSat);
    xmlMemFree(c);
}

// Finds the collection now being built as the one in the last content entry. It gives null when
// there is no list or no entry.
CdlCollection* collectionOf(NrtMetaBuilder& b) {
    MetaLL* list = b.meta()->extendedContents;
    auto* entry = list ? static_cast<ExtXmlContent*>(metaLLGetData(list, metaLLGetSize(list) - 1)) : nullptr;
    return entry ? entry->collection : nullptr;
}

// ---- ExtendedContents and the collection ----

void openExtended(NrtMetaBuilder& b, std::int32_t, const AttributeList& atts, void*, void**) { noAttributes(b, atts); }

// An ExtendedContents element whose children were all unknown or dropped ends here with an empty
// list. It is freed so that the record does not show extended contents that hold nothing.
void closeExtended(NrtMetaBuilder& b, std::int32_t id, void*) {
    MetaLL* list = b.meta()->extendedContents;
    if (list && (b.invalid(id) || metaLLGetSize(list) == 0)) nrtFreeExtendedContents(b.meta());
}

// Creates a content entry and, inside it, the collection. The collection becomes the record, so it
// is what the child elements receive as their parent.
void openCollection(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    auto* list = static_cast<MetaLL*>(parent);
    noAttributes(b, atts);
    if (!list || b.stopped()) return;
    if (b.counter(id) >= 1) {
        b.warn(META_E_EQUIP_LMT_DATA);
        return;
    }
    // The part of the qualified name before the colon. "cdl:ColorCorrectionCollection" has 29
    // characters, and 29 - 26 = 3. Without a prefix the result is 25 - 26 = -1, which the code
    // below treats like 0.
    const std::int32_t prefix = b.elementNameLength() - kCollectionNameLength;
    if (prefix > kPrefixMax) {
        b.warn(META_E_EQUIP_LMT_DATA);
        return;
    }
    ExtXmlContent* entry = nullptr;
    if (nrtAllocExtXmlContent(list, metaLLGetSize(list), &entry) != META_OK) {
        nrtelem::outOfMemory(b);
        return;
    }
    if (nrtAllocCdlCollection(&entry->collection) != META_OK) {
        // The entry was already appended, so it has to come off again; otherwise the list would
        // keep an entry without a collection.
        nrtDelExtXmlContent(list, metaLLGetSize(list) - 1);
        nrtelem::outOfMemory(b);
        return;
    }
    entry->kind = 1;
    // The content entry's 32 bytes after its kind hold the collection's prefix.
    char* text = reinterpret_cast<char*>(entry->reserved);
    // The local name points into the qualified name, so stepping back over the colon and the
    // prefix reaches its first character.
    if (prefix > 0) std::memcpy(text, b.elementLocalName() - prefix - 1, static_cast<std::size_t>(prefix));
    text[prefix > 0 ? prefix : 0] = 0;
    *record = entry->collection;
}

// Expects the record that the open step left and reads it without a null test.
void closeCollection(NrtMetaBuilder& b, std::int32_t id, void* record) {
    auto* collection = static_cast<CdlCollection*>(record);
    // Corrections that failed have already been deleted by their own close step, so this also
    // catches a collection that had children but no usable one.
    if (metaLLGetSize(&collection->corrections) == 0) {
        b.report(META_E_STRUCTURE);  // a required child is missing
        b.mark(id);
    }
    if (b.invalid(id)) {
        MetaLL* list = b.meta()->extendedContents;
        nrtDelExtXmlContent(list, metaLLGetSize(list) - 1);
    }
    // Relies on the ids of the collection's children being consecutive, from the description to
    // the correction. A new child id has to be placed inside this range.
    for (std::int32_t child = NRT_ID_CDL_COLLECTION_DESCRIPTION; child <= NRT_ID_CDL_CORRECTION; ++child)
        b.counter(child) = 0;
}

// ---- descriptions: texts that grow piece by piece up to 255 characters ----

struct Texts {
    char** descriptions;
    char** input;
    char** viewing;
};

// Must be called with description ids only, as the default case takes whatever is left to be a SAT
// node and casts the parent accordingly.
Texts textsOf(std::int32_t id, void* parent) {
    switch (id) {
    case NRT_ID_CDL_COLLECTION_DESCRIPTION:
    case NRT_ID_CDL_COLLECTION_INPUT:
    case NRT_ID_CDL_COLLECTION_VIEWING: {
        auto* c = static_cast<CdlCollection*>(parent);
        return {c->description, &c->inputDescription, &c->viewingDescription};
    }
    case NRT_ID_CDL_CORRECTION_DESCRIPTION:
    case NRT_ID_CDL_CORRECTION_INPUT:
    case NRT_ID_CDL_CORRECTION_VIEWING: {
        auto* c = static_cast<CdlCorrection*>(parent);
        return {c->description, &c->inputDescription, &c->viewingDescription};
    }
    case NRT_ID_CDL_SOP_DESCRIPTION: return {static_cast<CdlSopNode*>(parent)->description, nullptr, nullptr};
    default: return {static_cast<CdlSatNode*>(parent)->description, nullptr, nullptr};
    }
}

bool isDescriptionList(std::int32_t id) {
    return id == NRT_ID_CDL_COLLECTION_DESCRIPTION || id == NRT_ID_CDL_CORRECTION_DESCRIPTION ||
           id == NRT_ID_CDL_SOP_DESCRIPTION || id == NRT_ID_CDL_SAT_DESCRIPTION;
}

// The record is the address of a slot in the parent, not a text, so the text step can allocate the
// string and replace it as it grows.
void openDescription(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    noAttributes(b, atts);
    if (!parent && !b.stopped()) logNoParent(id);
    if (!parent || b.stopped()) return;
    Texts t = textsOf(id, parent);
    if (isDescriptionList(id)) {
        // Going over the number of plain descriptions is a warning, while a second input or
        // viewing description below is reported as a fault.
        if (b.counter(id) >= kCdlDescriptions) {
            b.warn(META_E_EQUIP_LMT_DATA);
            return;
        }
        // Takes the first slot that is still null; the count checked above leaves at least one.
        for (int i = 0; i < kCdlDescriptions; ++i)
            if (!t.descriptions[i]) {
                *record = &t.descriptions[i];
                break;
            }
        return;
    }
    if (b.counter(id) >= 1) {
        b.report(META_E_INVLD_ELM_N);
        return;
    }
    const bool input = id == NRT_ID_CDL_COLLECTION_INPUT || id == NRT_ID_CDL_CORRECTION_INPUT;
    *record = input ? t.input : t.viewing;
}

void descriptionText(NrtMetaBuilder& b, std::int32_t id, void* record, const XMLString& text) {
    // Once a piece has failed the element is marked, and later pieces are skipped, so no tail is
    // joined to a text with a gap. The running length lives in textLength(1), between calls.
    if (!b.invalid(id) && !nrtelem::appendText(b, static_cast<char**>(record), b.textLength(1), text, kDescriptionMax))
        b.mark(id);
}

void closeDescription(NrtMetaBuilder& b, std::int32_t id, void*) {
    if (b.invalid(id)) b.warn(META_E_EQUIP_LMT_DATA);
    // The length slot is shared by all descriptions, so without this reset the next one would
    // start with the length of this one.
    b.textLength(1) = 0;
}

// ---- corrections ----

void openCorrection(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    auto* collection = static_cast<CdlCollection*>(parent);
    if (!collection) {
        logNoParent(id);
        return;
    }
    if (b.counter(id) >= kCdlCorrectionMax) {
        b.warn(META_E_EQUIP_LMT_DATA);
        return;
    }
    CdlCorrection* c = nullptr;
    if (nrtAllocCdlCorrection(collection, &c) != META_OK) {
        nrtelem::outOfMemory(b);
        return;
    }
    bool hasId = false;
    nrtelem::readAttributes(b, atts, NS_CDL, {"id"}, [&](int, const NrtAttribute& a) {
        // Set before the length check, so an id that is too long is reported for its value and not
        // as missing too.
        hasId = true;
        if (a.valueLength > kIdMax) {
            b.report(META_E_INVLD_VALUE);
            b.mark(id);
            return;
        }
        char* copy = nrtelem::poolCopy(b, a.value, a.valueLength);
        if (!copy) {
            b.mark(id);
            return;
        }
        // The new copy exists before the old one is released, so a failed copy leaves the earlier
        // id in place.
        if (c->id) xmlMemFree(c->id);
        c->id = copy;
    });
    if (b.stopped()) return;
    if (!hasId) {
        b.reportMissing();
        b.mark(id);
    }
    *record = c;
}

void closeCorrection(NrtMetaBuilder& b, std::int32_t id, void* record) {
    auto* c = static_cast<CdlCorrection*>(record);
    // One SOP or SAT node is enough. Invalid nodes are already gone from these lists, so a
    // correction whose only node was bad fails here.
    if (metaLLGetSize(&c->sopNodes) == 0 && metaLLGetSize(&c->satNodes) == 0) {
        b.report(META_E_STRUCTURE);  // a required child is missing
        b.mark(id);
    }
    if (b.invalid(id))
        if (CdlCollection* collection = collectionOf(b))
            metaLLDelete(&collection->corrections, metaLLGetSize(&collection->corrections) - 1, freeCorrection);
    // Without this reset the next correction's first SOP or SAT node would be refused as a second
    // one.
    for (std::int32_t child : {NRT_ID_CDL_CORRECTION_DESCRIPTION, NRT_ID_CDL_CORRECTION_INPUT,
                               NRT_ID_CDL_CORRECTION_VIEWING, NRT_ID_CDL_SOP, NRT_ID_CDL_SAT})
        b.counter(child) = 0;
}

CdlCorrection* correctionOf(NrtMetaBuilder& b) {
    CdlCollection* collection = collectionOf(b);
    return collection ? static_cast<CdlCorrection*>(
                            metaLLGetData(&collection->corrections, metaLLGetSize(&collection->corrections) - 1))
                      : nullptr;
}

// SOP and SAT nodes: once per correction, in either of their two names.
template <class Node, std::int32_t (*Alloc)(CdlCorrection*, Node**)>
void openNode(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    // Both names of a node share one id and so one counter: an ASC_SOP after an SOPNode in the
    // same correction is over the limit.
    auto* c = static_cast<CdlCorrection*>(parent);
    noAttributes(b, atts);
    if (!c && !b.stopped()) logNoParent(id);
    if (!c || b.stopped()) return;
    if (b.counter(id) >= 1) {
        b.warn(META_E_EQUIP_LMT_DATA);
        return;
    }
    Node* n = nullptr;
    if (Alloc(c, &n) != META_OK) {
        nrtelem::outOfMemory(b);
        return;
    }
    // Remembers which name the document used: 2 for ASC_SOP or ASC_SAT, 1 for SOPNode or SatNode.
    n->form = localIs(b, id == NRT_ID_CDL_SOP ? "ASC_SOP" : "ASC_SAT") ? 2 : 1;
    *record = n;
}

void closeSop(NrtMetaBuilder& b, std::int32_t id, void*) {
    std::uint8_t* seen = b.cdlSeen();
    // A flag is set by a triple that parsed, not by the mere element, so an empty Slope counts as
    // missing.
    if (!seen[kSeenSlope] || !seen[kSeenOffset] || !seen[kSeenPower]) {
        b.report(META_E_STRUCTURE);  // a required child is missing
        b.mark(id);
    }
    if (b.invalid(id))
        if (CdlCorrection* c = correctionOf(b)) metaLLDelete(&c->sopNodes, metaLLGetSize(&c->sopNodes) - 1, freeSop);
    // Depends on the ids from the SOP description to the offset being consecutive.
    for (std::int32_t child = NRT_ID_CDL_SOP_DESCRIPTION; child <= NRT_ID_CDL_OFFSET; ++child) b.counter(child) = 0;
    // The flags belong to the builder, not to the node. Left set, they would let the next SOP node
    // pass without its numbers.
    seen[kSeenSlope] = seen[kSeenOffset] = seen[kSeenPower] = 0;
}

void closeSat(NrtMetaBuilder& b, std::int32_t id, void*) {
    std::uint8_t* seen = b.cdlSeen();
    if (!seen[kSeenSaturation]) {
        b.report(META_E_STRUCTURE);  // a required child is missing
        b.mark(id);
    }
    if (b.invalid(id))
        if (CdlCorrection* c = correctionOf(b)) metaLLDelete(&c->satNodes, metaLLGetSize(&c->satNodes) - 1, freeSat);
    b.counter(NRT_ID_CDL_SAT_DESCRIPTION) = 0;
    b.counter(NRT_ID_CDL_SATURATION) = 0;
    seen[kSeenSaturation] = 0;
}

// ---- the numbers ----

void openNumbers(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    noAttributes(b, atts);
    if (!parent && !b.stopped()) logNoParent(id);
    if (!parent || b.stopped()) return;
    if (b.counter(id) >= 1) {
        b.report(META_E_INVLD_ELM_N);
        // The element keeps a null record, so the numbers read first are not overwritten.
        return;
    }
    *record = parent;
}

void tripleText(NrtMetaBuilder& b, std::int32_t id, void* record, const XMLString& text) {
    // Line breaks and indentation around the numbers are no value and raise nothing.
    if (text.isWhitespace()) return;
    auto* n = static_cast<CdlSopNode*>(record);
    double* values = id == NRT_ID_CDL_SLOPE ? n->slope : id == NRT_ID_CDL_OFFSET ? n->offset : n->power;
    std::int32_t* places =
        id == NRT_ID_CDL_SLOPE ? n->slopePlaces : id == NRT_ID_CDL_OFFSET ? n->offsetPlaces : n->powerPlaces;
    // Slope may be 0 but not negative, power has to be above 0, and offset takes either sign.
    const CdlRange range =
        id == NRT_ID_CDL_SLOPE ? CdlRange::NotNegative : id == NRT_ID_CDL_POWER ? CdlRange::Positive : CdlRange::Any;
    // Each call is parsed as a complete triple by itself; nothing is carried over to another call.
    CdlText r = cdlParseTriple(text.data(), static_cast<std::int32_t>(text.length()), range, values, places);
    if (r == CdlText::Ok) {
        b.cdlSeen()[id == NRT_ID_CDL_SLOPE ? kSeenSlope : id == NRT_ID_CDL_OFFSET ? kSeenOffset : kSeenPower] = 1;
        return;
    }
    // A number that is readable but out of range goes through the version-dependent report first
    // and then takes the same path as unreadable text.
    if (r == CdlText::OutOfRange) b.reportOrNewer(META_E_INVLD_VALUE);
    b.report(META_E_INVLD_VALUE);
    // The mark goes to the SOP node rather than to this element, so closeSop drops the node with
    // all three triples instead of keeping it in part.
    b.mark(NRT_ID_CDL_SOP);
}

void saturationText(NrtMetaBuilder& b, std::int32_t, void* record, const XMLString& text) {
    if (text.isWhitespace()) return;
    auto* n = static_cast<CdlSatNode*>(record);
    if (cdlParseSaturation(text.data(), static_cast<std::int32_t>(text.length()), &n->saturation,
                           &n->saturationPlaces)) {
        b.cdlSeen()[kSeenSaturation] = 1;
        return;
    }
    b.report(META_E_INVLD_VALUE);
    // As with the triples, the enclosing node is marked, and closeSat removes it.
    b.mark(NRT_ID_CDL_SAT);
}

// These tables decide which child names are taken under a parent and the id each gets. The counts
// in the handlers below have to match the number of rows.
constexpr NrtChildCase kExtendedChildren[] = {{"ColorCorrectionCollection", NS_CDL, NRT_ID_CDL_COLLECTION}};
constexpr NrtChildCase kCollectionChildren[] = {{"Description", NS_CDL, NRT_ID_CDL_COLLECTION_DESCRIPTION},
                                                {"InputDescription", NS_CDL, NRT_ID_CDL_COLLECTION_INPUT},
                                                {"ViewingDescription", NS_CDL, NRT_ID_CDL_COLLECTION_VIEWING},
                                                {"ColorCorrection", NS_CDL, NRT_ID_CDL_CORRECTION}};
// SOP and SAT appear under two names each with the same id, so the handlers see one kind of
// element.
constexpr NrtChildCase kCorrectionChildren[] = {{"Description", NS_CDL, NRT_ID_CDL_CORRECTION_DESCRIPTION},
                                                {"InputDescription", NS_CDL, NRT_ID_CDL_CORRECTION_INPUT},
                                                {"ViewingDescription", NS_CDL, NRT_ID_CDL_CORRECTION_VIEWING},
                                                {"SOPNode", NS_CDL, NRT_ID_CDL_SOP},
                                                {"ASC_SOP", NS_CDL, NRT_ID_CDL_SOP},
                                                {"SatNode", NS_CDL, NRT_ID_CDL_SAT},
                                                {"ASC_SAT", NS_CDL, NRT_ID_CDL_SAT}};
constexpr NrtChildCase kSopChildren[] = {{"Description", NS_CDL, NRT_ID_CDL_SOP_DESCRIPTION},
                                         {"Slope", NS_CDL, NRT_ID_CDL_SLOPE},
                                         {"Power", NS_CDL, NRT_ID_CDL_POWER},
                                         {"Offset", NS_CDL, NRT_ID_CDL_OFFSET}};
constexpr NrtChildCase kSatChildren[] = {{"Description", NS_CDL, NRT_ID_CDL_SAT_DESCRIPTION},
                                         {"Saturation", NS_CDL, NRT_ID_CDL_SATURATION}};

// Only ColorCorrection reads attributes; the builder raises the others' before their open step.
const NrtElementHandler kExtended{kExtendedChildren, 1, false, openExtended, nullptr, closeExtended};
const NrtElementHandler kCollection{kCollectionChildren, 4, false, openCollection, nullptr, closeCollection};
const NrtElementHandler kDescription{nullptr, 0, false, openDescription, descriptionText, closeDescription};
const NrtElementHandler kCorrection{kCorrectionChildren, 7, true, openCorrection, nullptr, closeCorrection};
const NrtElementHandler kSop{kSopChildren, 4, false, openNode<CdlSopNode, nrtAllocCdlSopNode>, nullptr, closeSop};
const NrtElementHandler kSat{kSatChildren, 2, false, openNode<CdlSatNode, nrtAllocCdlSatNode>, nullptr, closeSat};
const NrtElementHandler kTriple{nullptr, 0, false, openNumbers, tripleText, nullptr};
const NrtElementHandler kSaturation{nullptr, 0, false, openNumbers, saturationText, nullptr};
}  // namespace

// Fills in the slots for ExtendedContents and the colour-correction ids and leaves the rest of the
// table as it was. The handlers have static storage, so the stored pointers stay valid for the
// whole run.
void nrtAddCdlHandlers(NrtHandlerTable& t) {
    t.byId[NRT_ID_EXTENDED_CONTENTS] = &kExtended;
    t.byId[NRT_ID_CDL_COLLECTION] = &kCollection;
    t.byId[NRT_ID_CDL_CORRECTION] = &kCorrection;
    t.byId[NRT_ID_CDL_SOP] = &kSop;
    t.byId[NRT_ID_CDL_SAT] = &kSat;
    // One handler serves the three triples; tripleText tells them apart by the id it is given.
    t.byId[NRT_ID_CDL_SLOPE] = t.byId[NRT_ID_CDL_POWER] = t.byId[NRT_ID_CDL_OFFSET] = &kTriple;
    t.byId[NRT_ID_CDL_SATURATION] = &kSaturation;
    for (std::int32_t id : {NRT_ID_CDL_COLLECTION_DESCRIPTION, NRT_ID_CDL_COLLECTION_INPUT, NRT_ID_CDL_COLLECTION_VIEWING,
                            NRT_ID_CDL_CORRECTION_DESCRIPTION, NRT_ID_CDL_CORRECTION_INPUT,
                            NRT_ID_CDL_CORRECTION_VIEWING, NRT_ID_CDL_SOP_DESCRIPTION, NRT_ID_CDL_SAT_DESCRIPTION})
        t.byId[id] = &kDescription;
}
