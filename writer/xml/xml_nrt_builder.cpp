/*
 * Builds an NrtMeta record from XML parse events. A stack of id and record pairs steers the work:
 * startElement reads an element's meaning from its parent's entry, through kTopLevel under the
 * root and the handler table below it, then pushes it, and endElement runs the closing step and
 * pops. An element that gets no record is pushed as NRT_ID_NONE. Counters and invalid marks, set
 * along the way, feed the checks in closeRoot. setRecord must come before the root element and
 * startDocument before the first one; ParseNrtMetaWith arranges a parse through NrtParseJob and
 * metaRunParse.
 */
#include "writer/xml/xml_nrt_builder.h"
#include "writer/xml/xml_nrt_elements.h"

#include <cstring>
#include <initializer_list>

#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"

namespace {

// Status lists for storeOver, naming what a new finding may be stored over. They are passed as
// bare pointers without a length, so each has to end in -1.
constexpr std::int32_t kOverWarnings[] = {0, META_E_UNKNOWN_NS, META_E_EQUIP_LMT_DATA, -1};
constexpr std::int32_t kOverNewer[] = {0, META_E_UNKNOWN_NS, META_E_EQUIP_LMT_DATA, META_E_UNKNOWN_ELM,
                                      META_E_ATTR_NOT_TAKEN, META_E_NEWER, -1};
constexpr std::int32_t kOverNothing[] = {0, -1};
constexpr std::int32_t kOverMissing1[] = {0, META_E_UNKNOWN_NS, -1};
// Unlike kOverNewer, this leaves out META_E_EQUIP_LMT_DATA, just as kOverMissing1 does against
// kOverWarnings.
constexpr std::int32_t kOverMissing2[] = {0, META_E_UNKNOWN_NS, META_E_UNKNOWN_ELM, META_E_ATTR_NOT_TAKEN, META_E_NEWER, -1};
constexpr std::int32_t kOverKeepingNewer[] = {0, META_E_UNKNOWN_NS, META_E_EQUIP_LMT_DATA, META_E_UNKNOWN_ELM,
                                             META_E_ATTR_NOT_TAKEN, -1};

bool sameName(const char* local, std::int32_t length, const char* name) {
    const auto n = static_cast<std::int32_t>(std::strlen(name));
    // The length test comes first, so memcmp stays inside local, which is given by pointer and
    // length and need not end in a null character.
    return n == length && local[0] == name[0] && std::memcmp(local, name, static_cast<std::size_t>(n)) == 0;
}

// NonRealTimeMeta's children: how many are taken, what each is given, whether it reads attributes.
enum class Make {
    // The child has no record of its own: its handler is given the whole NrtMeta.
    Meta,
    LtcTable,
    ChgTable,
    LastUpdate,
    Ubit,
    KeyFrame,
    VideoFormat,
    AudioFormat,
    SubStream,
    RecordingMode,
    Device,
    Camera,
    ExtCamera,
    Lens,
    Title,
    Acquisition,
    Stereoscopic,
    Planning,
    UserMeta,
    Original,
    Relevant,
    Extended,
};

struct TopLevel {
    const char* name;
    std::int32_t nsId;
    std::int32_t id;
    // Copies beyond this number get no record but are still counted, which is how closeRoot
    // notices them.
    std::int32_t taken;
    Make make;
    // When true, startElement reports the attributes the child carries, even on a copy that is not
    // taken.
    bool noAttributes;
};

const TopLevel kTopLevel[] = {
    {"TargetMaterial", NS_NRT, NRT_ID_TARGET_MATERIAL, 1, Make::Meta, false},
    {"Duration", NS_NRT, NRT_ID_DURATION, 1, Make::Meta, false},
    {"CreationDate", NS_NRT, NRT_ID_CREATION_DATE, 1, Make::Meta, false},
    {"LastUpdate", NS_NRT, NRT_ID_LAST_UPDATE, 1, Make::LastUpdate, false},
    {"TypicalUbit", NS_NRT, NRT_ID_TYPICAL_UBIT, 1, Make::Ubit, false},
    {"KeyFrame", NS_NRT, NRT_ID_KEY_FRAME, 1, Make::KeyFrame, false},
    {"LtcChangeTable", NS_NRT, NRT_ID_LTC_TABLE, 1, Make::LtcTable, false},
    {"BodyUmidBasicChangeTable", NS_NRT, NRT_ID_BASIC_TABLE, 1, Make::ChgTable, true},
    {"BodyUmidWhenChangeTable", NS_NRT, NRT_ID_WHEN_TABLE, 1, Make::ChgTable, true},
    {"BodyUmidWhereChangeTable", NS_NRT, NRT_ID_WHERE_TABLE, 1, Make::ChgTable, true},
    {"BodyUmidWhoChangeTable", NS_NRT, NRT_ID_WHO_TABLE, 1, Make::ChgTable, true},
    {"KlvPacketTable", NS_NRT, NRT_ID_KLV_TABLE, 1, Make::ChgTable, true},
    {"VideoFormat", NS_NRT, NRT_ID_VIDEO_FORMAT, 2, Make::VideoFormat, false},
    {"AudioFormat", NS_NRT, NRT_ID_AUDIO_FORMAT, 1, Make::AudioFormat, false},
    {"SubStream", NS_NRT, NRT_ID_SUB_STREAM, 1, Make::SubStream, false},
    {"RecordingMode", NS_NRT, NRT_ID_RECORDING_MODE, 1, Make::RecordingMode, false},
    {"Device", NS_NRT, NRT_ID_DEVICE, 1, Make::Device, false},
    {"Camera", NS_NRT, NRT_ID_CAMERA, 1, Make::Camera, false},
    {"Camera", NS_EXTENSION, NRT_ID_EXT_CAMERA, 1, Make::ExtCamera, true},
    {"Lens", NS_NRT, NRT_ID_LENS, 1, Make::Lens, false},
    {"Gps", NS_EXTENSION, NRT_ID_GPS, 1, Make::Meta, false},
    {"Creator", NS_NRT, NRT_ID_CREATOR, 1, Make::Meta, false},
    {"Title", NS_NRT, NRT_ID_TITLE, 1, Make::Title, false},
    {"Description", NS_NRT, NRT_ID_DESCRIPTION, 1, Make::Meta, true},
    {"AcquisitionRecord", NS_NRT, NRT_ID_ACQUISITION, 1, Make::Acquisition, true},
    {"Stereoscopic3D", NS_NRT, NRT_ID_STEREOSCOPIC, 1, Make::Stereoscopic, false},
    {"PlanningMetadataRef", NS_NRT, NRT_ID_PLANNING_REF, 1, Make::Planning, false},
    {"UserDescriptiveMetadata", NS_NRT, NRT_ID_USER_META, 1, Make::UserMeta, true},
    {"OriginalMaterial", NS_NRT, NRT_ID_ORIGINAL_MATERIAL, 1, Make::Original, false},
    {"RelevantFiles", NS_NRT, NRT_ID_RELEVANT_FILES, 1, Make::Relevant, true},
    {"ExtendedContents", NS_NRT, NRT_ID_EXTENDED_CONTENTS, 1, Make::Extended, true},
};

// Children of NonRealTimeMeta that may occur once only (VideoFormat is read twice but still counts).
constexpr std::int32_t kOnceOnly[] = {
    NRT_ID_TARGET_MATERIAL, NRT_ID_DURATION,       NRT_ID_CREATION_DATE,  NRT_ID_LAST_UPDATE, NRT_ID_TYPICAL_UBIT,
    NRT_ID_LTC_TABLE,       NRT_ID_BASIC_TABLE,    NRT_ID_WHEN_TABLE,     NRT_ID_WHERE_TABLE, NRT_ID_WHO_TABLE,
    NRT_ID_VIDEO_FORMAT,    NRT_ID_AUDIO_FORMAT,   NRT_ID_KLV_TABLE,      NRT_ID_SUB_STREAM,  NRT_ID_DEVICE,
    NRT_ID_EXT_CAMERA,      NRT_ID_CREATOR,        NRT_ID_TITLE,          NRT_ID_DESCRIPTION, NRT_ID_GPS,
    NRT_ID_KEY_FRAME,       NRT_ID_LENS,           NRT_ID_RECORDING_MODE, NRT_ID_ACQUISITION, NRT_ID_STEREOSCOPIC,
    NRT_ID_PLANNING_REF,    NRT_ID_USER_META,      NRT_ID_CAMERA,         NRT_ID_ORIGINAL_MATERIAL,
    NRT_ID_RELEVANT_FILES,  NRT_ID_EXTENDED_CONTENTS,
};

// Entries whose invalid copies are not counted.
bool uncountedWhenInvalid(std::int32_t id) {
    // This matters for an entry marked while it is being opened: startElement then leaves its
    // counter alone. A mark set later, in the close handler, comes after the counting and does not
    // undo it.
    switch (id) {
    case NRT_ID_AUDIO_REC_PORT:
    case NRT_ID_BASIC_CHANGE:
    case NRT_ID_WHEN_CHANGE:
    case NRT_ID_WHERE_CHANGE:
    case NRT_ID_WHO_CHANGE:
    case NRT_ID_KLV_PACKET:
    case NRT_ID_LTC_CHANGE:
    case NRT_ID_VIDEO_FRAME: return true;
    default: return false;
    }
}

// Returns the address of the field, not its value, so that the caller can free the table or put a
// new one in. Callers dereference the result untested, so pass one of the five ids listed.
NrtChgTable** chgSlot(NrtMeta* meta, std::int32_t id) {
    switch (id) {
    case NRT_ID_BASIC_TABLE: return &meta->bodyUmidBasicChangeTable;
    case NRT_ID_WHEN_TABLE: return &meta->bodyUmidWhenChangeTable;
    case NRT_ID_WHERE_TABLE: return &meta->bodyUmidWhereChangeTable;
    case NRT_ID_WHO_TABLE: return &meta->bodyUmidWhoChangeTable;
    case NRT_ID_KLV_TABLE: return &meta->klvPacketTable;
    default: return nullptr;
    }
}

// Ids not listed fall through to the KLV kind, so a new change table needs its own case here as
// well as in chgSlot.
std::uint32_t chgKind(std::int32_t id) {
    switch (id) {
    case NRT_ID_BASIC_TABLE: return NRT_CHG_BASIC;
    case NRT_ID_WHEN_TABLE: return NRT_CHG_WHEN;
    case NRT_ID_WHERE_TABLE: return NRT_CHG_WHERE;
    case NRT_ID_WHO_TABLE: return NRT_CHG_WHO;
    default: return NRT_CHG_KLV;
    }
}

// Fills the field and returns the same pointer, so a null allocation shows in both. The old
// pointer is overwritten without being freed, which fits the children using it, since kTopLevel
// takes one copy of each.
template <class T>
void* zeroBlock(T*& slot) {
    slot = static_cast<T*>(metaAllocZero(sizeof(T)));
    return slot;
}

// The record a child of NonRealTimeMeta is given; null when it cannot be had.
void* makeRecord(NrtMeta* meta, const TopLevel& t, NrtLastEntries& last) {
    switch (t.make) {
    case Make::Meta: return meta;
    // The table is embedded in NrtMeta, so its address is handed out and nothing is allocated.
    case Make::LtcTable: return &meta->ltcChangeTable;
    case Make::ChgTable: {
        // A table taken again after its first copy was dropped starts empty.
        NrtChgTable** slot = chgSlot(meta, t.id);
        if (*slot) nrtFreeChgTable(meta, *slot);
        return nrtAllocChgTable(slot, chgKind(t.id)) == META_OK ? *slot : nullptr;
    }
    case Make::LastUpdate:
        return nrtAllocLastUpdate(&meta->lastUpdateElement) == META_OK ? meta->lastUpdateElement : nullptr;
    case Make::Ubit:
        meta->typicalUbit = static_cast<std::uint8_t*>(metaAllocZero(8));
        return meta->typicalUbit;
    case Make::KeyFrame: return zeroBlock(meta->keyFrame);
    case Make::VideoFormat: return nrtAllocVideoFormat(meta) == META_OK ? meta->videoFormat : nullptr;
    case Make::AudioFormat: return nrtAllocAudioFormat(meta) == META_OK ? meta->audioFormat : nullptr;
    case Make::SubStream: {
        SubStream* s = nullptr;
        // The newest sub stream goes in with the call, and last.subStream moves on only after
        // success, so a failed allocation leaves it at the previous entry.
        if (nrtAllocSubStream(meta, last.subStream, &s) != META_OK) return nullptr;
        last.subStream = s;
        return s;
    }
    case Make::RecordingMode: return nrtAllocRecordingMode(meta) == META_OK ? meta->recordingMode : nullptr;
    case Make::Device: return nrtAllocDevice(meta) == META_OK ? meta->device : nullptr;
    case Make::Camera: return nrtAllocCamera(meta) == META_OK ? meta->camera : nullptr;
    case Make::ExtCamera: return nrtAllocExtCamera(meta) == META_OK ? meta->extCamera : nullptr;
    case Make::Lens: return nrtAllocLens(meta) == META_OK ? meta->lens : nullptr;
    case Make::Title: return nrtAllocTitle(meta) == META_OK ? meta->title : nullptr;
    case Make::Acquisition:
        return nrtAllocAcquisitionRecord(meta) == META_OK ? meta->acquisitionRecord : nullptr;
    case Make::Stereoscopic: return zeroBlock(meta->stereoscopic3D);
    case Make::Planning: return zeroBlock(meta->planningMetadataRef);
    case Make::UserMeta: return nrtAllocUserDescMeta(meta) == META_OK ? meta->userDescriptiveMetadata : nullptr;
    case Make::Original: return zeroBlock(meta->originalMaterial);
    case Make::Relevant: return nrtAllocRelevantFiles(meta) == META_OK ? meta->relevantFiles : nullptr;
    case Make::Extended: return nrtAllocExtendedContents(meta) == META_OK ? meta->extendedContents : nullptr;
    }
    return nullptr;
}

}  // namespace

// The handler table is kept by reference and must outlive the builder.
NrtMetaBuilder::NrtMetaBuilder(const NrtHandlerTable& handlers)
    : MetaBuilder(NS_KIND_NRT + 1, NRT_ID_DOCUMENT), m_handlers(handlers) {}

// The version class picks the list at the moment of the finding, so the same finding can be stored
// differently before and after a namespace declaration updates the class.
void NrtMetaBuilder::raise(std::int32_t status, const std::int32_t* overClass1, const std::int32_t* overClass2) {
    storeOver(status, m_versionClass == 2 ? overClass2 : overClass1);
}

// In version class 2 the wider list also lets the finding go over unknown elements, untaken
// attributes and META_E_NEWER.
void NrtMetaBuilder::report(std::int32_t status) { raise(status, kOverWarnings, kOverNewer); }

void NrtMetaBuilder::reportOrNewer(std::int32_t status) {
    // In version class 2 the given status is dropped for META_E_NEWER: stray text, for example, is
    // raised as META_E_CHAR_DATA in other classes but as META_E_NEWER there. The first list can
    // serve twice because the choice is already made in the status.
    raise(m_versionClass == 2 ? META_E_NEWER : status, kOverWarnings, kOverWarnings);
}

// Uses the short list in both classes, so in class 2 it is not stored over META_E_UNKNOWN_ELM,
// META_E_ATTR_NOT_TAKEN or META_E_NEWER, as report would be.
void NrtMetaBuilder::reportSoftly(std::int32_t status) { raise(status, kOverWarnings, kOverWarnings); }

// The weakest way to raise a finding: its list holds no status but 0.
void NrtMetaBuilder::warn(std::int32_t status) { raise(status, kOverNothing, kOverNothing); }

void NrtMetaBuilder::reportMissing() { raise(META_E_NEXST_F_ATTR, kOverMissing1, kOverMissing2); }

// Differs from report in class 2 alone, where META_E_NEWER is missing from the list and so is kept
// if already stored.
void NrtMetaBuilder::reportKeepingNewer(std::int32_t status) { raise(status, kOverWarnings, kOverKeepingNewer); }

void NrtMetaBuilder::reportOutOfMemory() { storeOver(META_E_MEMOVER, kOverNothing); }

bool NrtMetaBuilder::attribute(const AttributeList& atts, std::int32_t index, NrtAttribute* out) {
    const XMLString* name = atts.getName(index);
    const XMLString* value = atts.getValue(index);
    const char* n = name && name->data() ? name->data() : "";
    const auto nl = static_cast<std::int32_t>(name ? name->length() : 0);
    std::int32_t nsId = 0, localLength = 0;
    // The element's namespace goes in as the default for unprefixed names, so m_elementNs must be
    // set before attributes are read; startElement does that ahead of the handlers and openRoot.
    const char* local = metaNsGetLocalName(n, nl, &nsId, &localLength, m_elementNs, &m_ns);
    if (!local) {
        report(META_E_NAMESPACE);  // name cannot be resolved
        stop();
        return false;
    }
    out->local = local;
    out->localLength = localLength;
    out->nsId = nsId;
    // A missing value becomes an empty string, so handlers need no null test.
    out->value = value && value->data() ? value->data() : "";
    out->valueLength = static_cast<std::int32_t>(value ? value->length() : 0);
    // The length test guards the memcmp. Both "xmlns" and "xmlns:lib" count as declarations.
    out->declaration = nl >= 5 && std::memcmp(n, "xmlns", 5) == 0;
    return true;
}

bool NrtMetaBuilder::named(const NrtAttribute& a, const char* name, std::int32_t nsId) {
    return a.nsId == nsId && sameName(a.local, a.localLength, name);
}

void NrtMetaBuilder::otherAttribute(const NrtAttribute& a) {
    if (a.declaration) return;
    if (a.nsId == 0)
        warn(META_E_EQUIP_LMT_DATA);
    else
        reportSoftly(META_E_ATTR_NOT_TAKEN);
}

// Clears the builder's links into a table about to be freed or begun again; a link left behind
// would point to freed entries. KLV has two links, and both must go.
void NrtMetaBuilder::forgetEntries(std::int32_t tableId) {
    switch (tableId) {
    case NRT_ID_BASIC_TABLE: m_last.basic = nullptr; break;
    case NRT_ID_WHEN_TABLE: m_last.when = nullptr; break;
    case NRT_ID_WHERE_TABLE: m_last.where = nullptr; break;
    case NRT_ID_WHO_TABLE: m_last.who = nullptr; break;
    case NRT_ID_KLV_TABLE: m_last.klv = m_last.klvBefore = nullptr; break;
    default: break;
    }
}

void NrtMetaBuilder::reportAllAttributes(const AttributeList& atts) {
    for (std::int32_t i = 0; i < atts.getLength(); ++i) {
        NrtAttribute a{};
        if (!attribute(atts, i, &a)) return;
        if (a.nsId == 0)
            warn(META_E_EQUIP_LMT_DATA);
        else
            reportSoftly(META_E_ATTR_NOT_TAKEN);
    }
}

// Pushes the document as the bottom entry, which is what makes startElement send the first element
// to openRoot. The element counters are not cleared here, so a root counted earlier would make the
// next one an error.
void NrtMetaBuilder::startDocument() {
    m_stop = false;
    push(NRT_ID_DOCUMENT, nullptr);
    m_textLength[0] = m_textLength[1] = 0;
}

bool NrtMetaBuilder::readRootAttributes(const AttributeList& atts) {
    bool declaresNrt = false, lastUpdate = false;
    for (std::int32_t i = 0; i < atts.getLength(); ++i) {
        NrtAttribute a{};
        if (!attribute(atts, i, &a)) return false;
        if (a.declaration) {
            // The namespace is recognised by the declaration's value, so the prefix it is bound to
            // does not matter.
            if (metaNsIdentifyNamespace(1, a.value, a.valueLength, nullptr) == NS_NRT) declaresNrt = true;
            continue;
        }
        if (named(a, "lastUpdate")) {
            // A malformed date is reported but leaves the flag false, so the check after the loop
            // also reports the attribute as missing and stops the parse.
            if (metaChkDateTime(m_meta->lastUpdate, a.value, a.valueLength) != 0)
                report(META_E_INVLD_VALUE);
            else
                lastUpdate = true;
            continue;
        }
        otherAttribute(a);
    }
    if (!declaresNrt) {
        report(META_E_NO_MAIN_NS);  // the main namespace is not declared
        stop();
        return false;
    }
    if (!lastUpdate) {
        report(META_E_NEXST_F_ATTR);
        stop();
        return false;
    }
    return true;
}

void NrtMetaBuilder::openRoot(const XMLString&, const char* local, std::int32_t localLength, std::int32_t nsId,
                              const AttributeList& atts) {
    m_currentId = NRT_ID_ROOT;
    // The counter test refuses a second root: the first is counted below after its push, and any
    // later element directly under the document arrives here again.
    if (nsId != NS_NRT || !sameName(local, localLength, "NonRealTimeMeta") || m_counters[NRT_ID_ROOT] != 0) {
        report(META_E_NRT_ROOT);
        stop();
        return;
    }
    if (!m_meta) {
        reportOutOfMemory();
        return;
    }
    if (!readRootAttributes(atts)) return;
    if (!push(NRT_ID_ROOT, m_meta)) return;
    ++m_counters[NRT_ID_ROOT];
}

// Returns whether the child reads attributes. On a match it sets m_currentId, and on an unknown
// child it leaves NRT_ID_NONE there. The record stays null if the child is unknown, has been taken
// often enough, or could not be allocated.
bool NrtMetaBuilder::matchTopLevel(const char* local, std::int32_t localLength, std::int32_t nsId, void** record) {
    for (const TopLevel& t : kTopLevel) {
        if (t.nsId != nsId || !sameName(local, localLength, t.name)) continue;
        m_currentId = t.id;
        // The mark describes the current copy, so one left by an earlier copy must not carry over.
        m_invalid[t.id] = 0;
        if (m_counters[t.id] >= t.taken) return !t.noAttributes;
        if (t.make == Make::ChgTable) {
            forgetEntries(t.id);
            // Relies on each entry id following its table's id: NRT_ID_BASIC_TABLE is 4 and
            // NRT_ID_BASIC_CHANGE 5, NRT_ID_KLV_TABLE is 19 and NRT_ID_KLV_PACKET 20. Keep these
            // pairs together when renumbering.
            m_counters[t.id + 1] = 0;  // the entries of this copy alone
        }
        *record = makeRecord(m_meta, t, m_last);
        if (!*record) {
            if (t.id == NRT_ID_CAMERA || t.id == NRT_ID_LENS) mark(t.id);
            reportOutOfMemory();
        }
        return !t.noAttributes;
    }
    return true;
}

void NrtMetaBuilder::startElement(const XMLString& name, const AttributeList& atts) {
    if (m_stop) return;
    const char* n = name.data() ? name.data() : "";
    const auto length = static_cast<std::int32_t>(name.length());
    const std::int32_t count = atts.getLength();
    m_currentId = NRT_ID_NONE;
    // Raised before the declarations are scanned so that they belong to this element; endElement
    // drops that same depth before lowering it.
    ++m_depth;

    std::int32_t scanStatus = 0;
    const std::int32_t entered = metaNsScanXmlnsAttributesEx(m_docType, m_depth, &atts, count, &scanStatus, &m_ns,
                                                             &m_docVersion, &m_libVersion);
    if (scanStatus != 0) report(scanStatus);
    if (entered > 0) {
        updateVersionClass(NS_KIND_NRT);
        if (m_meta) {
            m_meta->nrtNamespaceVersion = m_docVersion;
            m_meta->libNamespaceVersion = m_libVersion;
        }
    }
    // Attributes left once the declarations entered are set aside: 3 attributes with 1 entered
    // leave 2. After a failed scan that number is not relied on, and all of them count.
    const std::int32_t extra = scanStatus != 0 ? count : count - (entered > 0 ? entered : 0);

    std::int32_t nsId = 0, prefixLength = 0;
    const std::int32_t r = metaNsResolvePrefix(0, n, length, &nsId, &prefixLength, &m_ns);
    const char* local = n;
    std::int32_t localLength = length;
    // Splits off the prefix: "lib:Gps" has length 7 and a prefix of 3, so local points to "Gps"
    // with length 3. A name ending at its colon leaves 0 and is refused below.
    if (r >= 0 && prefixLength < length && n[prefixLength] == ':') {
        local = n + prefixLength + 1;
        localLength = length - prefixLength - 1;
    }
    if (r < 0 || localLength <= 0) {
        report(META_E_NAMESPACE);  // name cannot be resolved
        stop();
        return;
    }
    m_elementNs = nsId;
    // Points into the name passed to this call, so handlers must not keep it beyond the event.
    m_elementLocal = local;
    m_elementLocalLength = localLength;
    m_elementNameLength = length;

    const std::int32_t parent = m_top ? m_top->id : NRT_ID_NONE;
    void* parentRecord = m_top ? m_top->record : nullptr;
    if (parent == NRT_ID_DOCUMENT) {
        openRoot(name, local, localLength, nsId, atts);
        return;
    }

    void* record = nullptr;
    bool readsAttributes = true;
    // Unknown children are not reported inside an element that was itself passed over, or inside
    // ExtendedContents, which may hold foreign elements.
    bool silent = parent == NRT_ID_NONE || parent == NRT_ID_EXTENDED_CONTENTS;
    if (parent == NRT_ID_ROOT) {
        readsAttributes = matchTopLevel(local, localLength, nsId, &record);
    } else if (const NrtElementHandler* h = m_handlers.byId[parent]) {
        for (std::int32_t i = 0; i < h->childCount; ++i) {
            const NrtChildCase& c = h->children[i];
            if (c.nsId == nsId && sameName(local, localLength, c.name)) {
                m_currentId = c.id;
                m_invalid[c.id] = 0;
                break;
            }
        }
    } else {
        silent = true;  // inside an element whose handler the library lacks
    }

    const std::int32_t id = m_currentId;
    const NrtElementHandler* handler = id != NRT_ID_NONE ? m_handlers.byId[id] : nullptr;
    if (id != NRT_ID_NONE && !m_stop) {
        if (handler) {
            // For children of the root the answer came from kTopLevel through matchTopLevel, and
            // the handler's own flag is not consulted.
            if (parent != NRT_ID_ROOT) readsAttributes = handler->readsAttributes;
            // A child of NonRealTimeMeta without its record was not taken: nothing is read.
            if (handler->open && (parent != NRT_ID_ROOT || record))
                handler->open(*this, id, atts, parentRecord, &record);
        } else if (parent != NRT_ID_ROOT) {
            readsAttributes = true;
        }
        if (extra > 0 && !readsAttributes && !m_stop) reportAllAttributes(atts);
    }
    // Once stopped, nothing is pushed; endElement also returns early then, so the stack need not
    // balance.
    if (m_stop) return;

    if (id == NRT_ID_NONE) {
        if (!silent) {
            if (nsId != 0)
                reportSoftly(META_E_UNKNOWN_ELM);  // element outside the vocabulary
            else
                warn(META_E_EQUIP_LMT_DATA);
        }
        // Pushed even though unknown, so that the matching end tag has an entry to pop.
        push(NRT_ID_NONE, nullptr);
        return;
    }
    // An element without a record goes on the stack as NRT_ID_NONE, so its text is ignored and its
    // close handler is not run.
    if (!push(record ? id : NRT_ID_NONE, record)) return;
    // Untaken copies count too: a second Duration finds its counter at 1, gets no record and
    // raises the counter to 2, which closeRoot then reports.
    if (!(m_invalid[id] && uncountedWhenInvalid(id))) ++m_counters[id];
}

void NrtMetaBuilder::characters(const XMLString& text, std::uint32_t) {
    if (m_stop || !m_top) return;
    const std::int32_t id = m_top->id;
    if (id == NRT_ID_NONE) return;
    const NrtElementHandler* h = m_handlers.byId[id];
    if (h && h->text) {
        h->text(*this, id, m_top->record, text);
        return;
    }
    // An element without a handler may hold any text; the root and the document have to go on to
    // the white space test.
    if (!h && id != NRT_ID_ROOT && id != NRT_ID_DOCUMENT) return;
    if (text.isWhitespace()) return;
    reportOrNewer(META_E_CHAR_DATA);  // character data where none belongs
}

void NrtMetaBuilder::closeRoot() {
    // These four must be present. A missing one ends the parse, so the later checks are skipped.
    for (std::int32_t id : {NRT_ID_TARGET_MATERIAL, NRT_ID_LTC_TABLE, NRT_ID_DURATION, NRT_ID_CREATION_DATE}) {
        if (m_counters[id] == 0) {
            reportKeepingNewer(META_E_INVLD_ELM_N);
            stop();
            return;
        }
    }
    for (std::int32_t id : kOnceOnly) {
        if (m_counters[id] > 1) {
            reportOrNewer(META_E_INVLD_ELM_N);
            // One report is enough, however many children are repeated.
            break;
        }
    }
    // The When, Where and Who tables are kept only alongside a Basic table. A Basic table whose
    // counter was reset by an invalid entry counts as absent here too. The tables are dropped with
    // a single report and the parse goes on.
    if (m_counters[NRT_ID_BASIC_TABLE] == 0) {
        bool any = false;
        for (std::int32_t id : {NRT_ID_WHEN_TABLE, NRT_ID_WHERE_TABLE, NRT_ID_WHO_TABLE}) {
            if (m_counters[id] == 0) continue;
            any = true;
            NrtChgTable** slot = chgSlot(m_meta, id);
            // The slot can be empty although the child was counted, since a failed allocation is
            // counted as well.
            if (*slot) nrtFreeChgTable(m_meta, *slot);
            forgetEntries(id);
        }
        if (any) reportKeepingNewer(META_E_INVLD_ELM_N);
    }
}

void NrtMetaBuilder::endElement(const XMLString&) {
    if (m_stop || !m_top) return;
    metaNsDropScope(&m_ns, m_depth);
    --m_depth;
    const std::int32_t id = m_top->id;
    m_currentId = id;
    if (id == NRT_ID_ROOT) {
        closeRoot();
    } else if (id != NRT_ID_NONE && id != NRT_ID_DOCUMENT) {
        const NrtElementHandler* h = m_handlers.byId[id];
        // Runs before the mark is tested below, so a close handler can still declare its entry
        // invalid.
        if (h && h->close) h->close(*this, id, m_top->record);
        switch (id) {
        case NRT_ID_BASIC_CHANGE:
        case NRT_ID_WHEN_CHANGE:
        case NRT_ID_WHERE_CHANGE:
        case NRT_ID_WHO_CHANGE:
        case NRT_ID_LTC_CHANGE:
            // One invalid entry spoils its whole table: the table, at id - 1, is marked and its
            // counter returns to 0, so a later copy can be taken. For an LTC entry, 22 resets 21,
            // and unless another copy follows, closeRoot finds the required table missing.
            if (m_invalid[id]) {
                mark(id - 1);
                m_counters[id - 1] = 0;
            }
            break;
        default: break;
        }
    }
    if (!m_stop) pop();
}

const NrtHandlerTable& nrtLibraryHandlers() {
    // Built once, on first use, and alive until the program ends, so builders can hold a reference
    // to it. Slots start null, and a null slot means the element has no handler.
    static const NrtHandlerTable table = [] {
        NrtHandlerTable t{};
        nrtAddChangeTableHandlers(t);
        nrtAddFormatHandlers(t);
        nrtAddCdlHandlers(t);
        nrtAddEquipmentHandlers(t);
        nrtAddDescriptiveHandlers(t);
        return t;
    }();
    return table;
}

namespace {

// Supplies metaRunParse with the steps specific to NrtMeta. The record lives in the caller's
// pointer, which m_out addresses, rather than in the job.
class NrtParseJob : public MetaParseJob {
public:
    NrtParseJob(const NrtHandlerTable& handlers, NrtMeta** out, std::int32_t option)
        : m_handlers(handlers), m_out(out), m_option(option) {}
    const char* name() const override { return "ParseNrtMeta"; }
    MetaBuilder* createBuilder() override { return new NrtMetaBuilder(m_handlers); }
    std::int32_t createRecord() override { return nrtAllocNrtMeta(m_out); }
    void attachRecord(MetaBuilder* builder) override {
        // Needs a record already made by createRecord, since *m_out is dereferenced. The cast
        // holds because createBuilder makes no other kind of builder. The option becomes the
        // builder's entry limit.
        static_cast<NrtMetaBuilder*>(builder)->setRecord(*m_out, m_option);
        (*m_out)->nrtNamespaceVersion = 0;
        (*m_out)->libNamespaceVersion = 0;
    }
    // Clears the caller's pointer as well, so it is not left pointing at a freed record.
    void freeRecord() override {
        nrtFreeNrtMeta(*m_out);
        *m_out = nullptr;
    }
    std::int32_t result(std::int32_t status, bool stopped, std::int32_t versionClass, bool* freeIt) const override {
        return metaResultOfNrt(status, stopped, versionClass, freeIt);
    }

private:
    const NrtHandlerTable& m_handlers;
    NrtMeta** m_out;
    std::int32_t m_option;
};

}  // namespace

std::int32_t ParseNrtMetaWith(const NrtHandlerTable& handlers, const char* text, std::int32_t length, NrtMeta** out,
                              std::int32_t option, MetaParserHandle* handle, MetaErrorInfo* errorInfo) {
    // On a bad argument this returns before *out is touched; past this point *out starts as null.
    // A length of 0 is accepted here and left to metaRunParse.
    if (!text || !out || !handle || !errorInfo || option < 0 || length < 0) return META_INVALIDARG;
    *out = nullptr;
    // The job lives on this stack frame and refers to handlers and out, so both must stay valid
    // for the whole call.
    NrtParseJob job(handlers, out, option);
    return metaRunParse(job, text, length, handle, &errorInfo->line, sizeof *errorInfo);
}
