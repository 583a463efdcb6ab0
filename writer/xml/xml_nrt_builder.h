#pragma once
// The NonRealTimeMeta builder: dispatch by parent and name, the document root, the generic
// opening and closing steps and the root's checks. The elements' own handlers (change tables,
// format, descriptive, equipment, colour correction) plug in through NrtHandlerTable.

#include <cstdint>

#include "writer/metalib/meta_nrt.h"
#include "writer/xml/xml_builder.h"

enum : std::int32_t {
    NRT_ID_NONE = 0,
    NRT_ID_ALIAS = 1,
    NRT_ID_AUDIO_FORMAT = 2,
    NRT_ID_AUDIO_REC_PORT = 3,
    NRT_ID_BASIC_TABLE = 4,
    NRT_ID_BASIC_CHANGE = 5,
    NRT_ID_WHEN_TABLE = 6,
    NRT_ID_WHEN_CHANGE = 7,
    NRT_ID_WHERE_TABLE = 8,
    NRT_ID_WHERE_CHANGE = 9,
    NRT_ID_WHO_TABLE = 10,
    NRT_ID_WHO_CHANGE = 11,
    NRT_ID_CREATION_DATE = 12,
    NRT_ID_DEVICE = 13,
    NRT_ID_DESCRIPTION = 14,
    NRT_ID_DURATION = 15,
    NRT_ID_DEVICE_ELEMENT = 16,
    NRT_ID_LAST_UPDATE = 17,
    NRT_ID_LENS = 18,
    NRT_ID_KLV_TABLE = 19,
    NRT_ID_KLV_PACKET = 20,
    NRT_ID_LTC_TABLE = 21,
    NRT_ID_LTC_CHANGE = 22,
    NRT_ID_ROOT = 23,
    NRT_ID_RECORDING_MODE = 24,
    NRT_ID_SUB_STREAM = 25,
    NRT_ID_TARGET_MATERIAL = 26,
    NRT_ID_TYPICAL_UBIT = 27,
    NRT_ID_KEY_FRAME = 28,
    NRT_ID_TITLE = 29,
    NRT_ID_CREATOR = 30,
    NRT_ID_VIDEO_FORMAT = 31,
    NRT_ID_VIDEO_REC_PORT = 32,
    NRT_ID_VIDEO_FRAME = 33,
    NRT_ID_VIDEO_LAYOUT = 34,
    NRT_ID_PULL_DOWN = 35,
    NRT_ID_EXT_CAMERA = 36,
    NRT_ID_CAMERA_LAYOUT = 37,
    NRT_ID_CAM_DEVICE = 38,
    NRT_ID_CAM_ELEMENT = 39,
    NRT_ID_LENZ = 40,
    NRT_ID_GPS = 41,
    NRT_ID_ACQUISITION = 42,
    NRT_ID_PACKAGE = 43,
    NRT_ID_GROUP = 44,
    NRT_ID_ITEM = 45,
    NRT_ID_STEREOSCOPIC = 46,
    NRT_ID_PLANNING_REF = 47,
    NRT_ID_USER_META = 48,
    NRT_ID_META = 49,
    NRT_ID_LENS_ELEMENT = 50,
    NRT_ID_CAMERA = 51,
    NRT_ID_CAMERA_ELEMENT = 52,
    NRT_ID_ORIGINAL_MATERIAL = 53,
    NRT_ID_RELEVANT_FILES = 54,
    NRT_ID_RELATED_TO = 55,
    NRT_ID_EXTENDED_CONTENTS = 56,
    NRT_ID_CDL_COLLECTION = 57,
    NRT_ID_CDL_COLLECTION_DESCRIPTION = 58,
    NRT_ID_CDL_COLLECTION_INPUT = 59,
    NRT_ID_CDL_COLLECTION_VIEWING = 60,
    NRT_ID_CDL_CORRECTION = 61,
    NRT_ID_CDL_CORRECTION_DESCRIPTION = 62,
    NRT_ID_CDL_CORRECTION_INPUT = 63,
    NRT_ID_CDL_CORRECTION_VIEWING = 64,
    NRT_ID_CDL_SOP = 65,
    NRT_ID_CDL_SOP_DESCRIPTION = 66,
    NRT_ID_CDL_SLOPE = 67,
    NRT_ID_CDL_POWER = 68,
    NRT_ID_CDL_OFFSET = 69,
    NRT_ID_CDL_SAT = 70,
    NRT_ID_CDL_SAT_DESCRIPTION = 71,
    NRT_ID_CDL_SATURATION = 72,
    NRT_ID_DOCUMENT = 73,
};
constexpr int kNrtElementIds = 74;
constexpr std::int32_t kNrtSupportedVersion = 200;

class NrtMetaBuilder;

// A child an element accepts: matched when local name, its length and the namespace id agree.
struct NrtChildCase {
    const char* name;
    std::int32_t nsId;
    std::int32_t id;
};

// One attribute of the element being opened, resolved in attribute mode.
struct NrtAttribute {
    const char* local;
    std::int32_t localLength;
    std::int32_t nsId;  // an unprefixed attribute has the element's
    const char* value;
    std::int32_t valueLength;
    bool declaration;  // its name starts with "xmlns"
};

struct NrtElementHandler {
    // The children this element accepts; none: its children are not taken.
    const NrtChildCase* children;
    std::int32_t childCount;
    // False: the element reads no attributes, and the builder reports those it carries.
    bool readsAttributes;
    // Opens a matched element. For NonRealTimeMeta's own children *record holds the record the
    // builder made (open is not called when the element is not taken); elsewhere it is null.
    // The handler reads the attributes and may set *record, a null record pushing the element
    // as not taken. May be null.
    void (*open)(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parentRecord, void** record);
    // Text inside the element; null: only white space is allowed.
    void (*text)(NrtMetaBuilder& b, std::int32_t id, void* record, const XMLString& text);
    // The element's closing step; may be null.
    void (*close)(NrtMetaBuilder& b, std::int32_t id, void* record);
};

struct NrtHandlerTable {
    const NrtElementHandler* byId[kNrtElementIds];
};

// The library's handlers; an element without one is taken and counted, and its attributes,
// text and subtree are passed over without findings.
const NrtHandlerTable& nrtLibraryHandlers();
void nrtAddChangeTableHandlers(NrtHandlerTable& table);

// Newest accepted entry of each ordered list.
struct NrtLastEntries {
    LtcChange* ltc;
    BodyUmidWreWhoChange* where;
    BodyUmidWreWhoChange* who;
    BodyUmidWhenChange* when;
    BodyUmidBasicChange* basic;
    KlvPacket* klv;
    KlvPacket* klvBefore;  // the entry before klv, while klv is the newest
    NrtElement* deviceElement;
    NrtElement* lensElement;
    NrtElement* cameraElement;
    CamElement* camElement;
    SubStream* subStream;
};

class NrtMetaBuilder : public MetaBuilder {
public:
    explicit NrtMetaBuilder(const NrtHandlerTable& handlers = nrtLibraryHandlers());

    void startDocument() override;
    void startElement(const XMLString& name, const AttributeList& atts) override;
    void characters(const XMLString& text, std::uint32_t length) override;
    void endElement(const XMLString& name) override;

    void setRecord(NrtMeta* meta, std::int32_t entryLimit) {
        m_meta = meta;
        m_entryLimit = entryLimit;
    }

    // ---- for the element handlers ----
    NrtMeta* meta() const { return m_meta; }
    std::int32_t entryLimit() const { return m_entryLimit; }
    std::int32_t libraryVersion() const { return m_libVersion; }
    std::int32_t elementNamespace() const { return m_elementNs; }
    // The element being opened: its local name and the length of its qualified name.
    const char* elementLocalName() const { return m_elementLocal; }
    std::int32_t elementLocalLength() const { return m_elementLocalLength; }
    std::int32_t elementNameLength() const { return m_elementNameLength; }
    std::int32_t& counter(std::int32_t id) { return m_counters[id]; }
    bool invalid(std::int32_t id) const { return m_invalid[id] != 0; }
    void mark(std::int32_t id) { m_invalid[id] = 1; }
    void unmark(std::int32_t id) { m_invalid[id] = 0; }
    void stop() { setStop(); }
    NrtLastEntries& last() { return m_last; }
    // A change table's entries are gone (its table freed or started again): no later entry may
    // link to them.
    void forgetEntries(std::int32_t tableId);
    // Text collected so far: 0 the Alias text, 1 Description and the colour-correction texts.
    std::int32_t& textLength(int which) { return m_textLength[which]; }
    // Seen flags of Slope, Offset, Power and Saturation.
    std::uint8_t* cdlSeen() { return m_cdlSeen; }

    // The ways of raising a finding.
    void report(std::int32_t status);
    void reportOrNewer(std::int32_t status);
    void reportSoftly(std::int32_t status);
    void warn(std::int32_t status);
    void reportMissing();
    void reportKeepingNewer(std::int32_t status);
    void reportOutOfMemory();

    // False when the name cannot be split: META_E_NAMESPACE has been reported and the parse stopped.
    bool attribute(const AttributeList& atts, std::int32_t index, NrtAttribute* out);
    static bool named(const NrtAttribute& a, const char* name, std::int32_t nsId = NS_NRT);
    // An attribute the element does not take: declarations pass, no namespace warns 246, else 6.
    void otherAttribute(const NrtAttribute& a);

private:
    void openRoot(const XMLString& name, const char* local, std::int32_t localLength, std::int32_t nsId,
                  const AttributeList& atts);
    bool readRootAttributes(const AttributeList& atts);
    bool matchTopLevel(const char* local, std::int32_t localLength, std::int32_t nsId, void** record);
    void reportAllAttributes(const AttributeList& atts);
    void closeRoot();
    void raise(std::int32_t status, const std::int32_t* overClass1, const std::int32_t* overClass2);

    const NrtHandlerTable& m_handlers;
    NrtMeta* m_meta = nullptr;
    std::int32_t m_entryLimit = kNrtEntryLimit;
    std::int32_t m_libVersion = 0;
    std::int32_t m_currentId = NRT_ID_DOCUMENT;
    std::int32_t m_elementNs = 0;
    const char* m_elementLocal = "";
    std::int32_t m_elementLocalLength = 0;
    std::int32_t m_elementNameLength = 0;
    std::int32_t m_counters[kNrtElementIds] = {};
    std::uint8_t m_invalid[kNrtElementIds] = {};
    NrtLastEntries m_last{};
    std::int32_t m_textLength[2] = {};
    std::uint8_t m_cdlSeen[4] = {};
};

// ParseNrtMeta with another handler table (tests stand in handlers the library lacks).
std::int32_t ParseNrtMetaWith(const NrtHandlerTable& handlers, const char* text, std::int32_t length, NrtMeta** out,
                              std::int32_t option, MetaParserHandle* handle, MetaErrorInfo* errorInfo);
