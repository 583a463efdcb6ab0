#pragma once
// The in-memory form of one NonRealTimeMeta document, its sub-records and their allocate/free
// operations, and the parse entry that builds it from text. Everything lives in the shared
// metadata pool (xmlMemAlloc) and is cleared when allocated unless a comment says otherwise.

#include <cstdint>

#include "writer/metalib/meta_ll.h"
#include "writer/metalib/meta_result.h"

// ---- change tables ----

struct LtcChange {
    std::uint32_t frameCount;
    std::uint32_t value;   // four packed BCD bytes
    std::uint32_t status;  // 1 increment, 2 still, 3 end, 4 increase, 5 decrease, 6 over
    LtcChange* prev;
    LtcChange* next;
};

struct LtcChangeTable {
    std::uint32_t count;
    std::uint32_t tcFps;  // 24, 25 or 30
    LtcChange* first;
    LtcChange* last;
    std::uint32_t halfStep;      // 2 = "true"
    std::uint32_t ltc720pValid;  // 2 = record frames (doubled on output at the 720p rates)
};

enum : std::uint32_t {
    NRT_CHG_BASIC = 1,
    NRT_CHG_WHEN = 2,
    NRT_CHG_WHERE = 3,
    NRT_CHG_WHO = 4,
    NRT_CHG_KLV = 5,
};

struct BodyUmidBasicChange {
    std::uint32_t frameCount;
    std::uint8_t value[32];
    std::uint32_t status;  // 1 none, 2 start, 3 over
    BodyUmidBasicChange* next;
};

struct BodyUmidWhenChange {
    std::uint32_t frameCount;
    std::uint8_t value[8];
    std::uint32_t status;  // 1 none, 2 increment, 3 still, 4 end, 5 irregular, 6 increase, 7 decrease, 8 over
    BodyUmidWhenChange* next;
};

// Shared by the Where and Who tables.
struct BodyUmidWreWhoChange {
    std::uint32_t frameCount;
    std::uint32_t kind;  // 1 who, 2 where
    std::uint8_t value[12];
    std::uint32_t status;  // 1 none, 2 start, 3 over
    BodyUmidWreWhoChange* next;
};

struct KlvPacket {
    std::uint32_t frameCount;
    std::uint8_t key[16];
    std::uint32_t length;  // bytes at value (length byte included)
    std::uint8_t* value;   // one length byte, then the packet value
    std::uint32_t status;  // 1 none, 2 start, 3 spot, 4 over
    KlvPacket* next;
};

constexpr std::uint32_t kNrtKlvChgStatusSize = 256;

struct NrtChgTable {
    std::uint32_t count;
    std::uint32_t kind;  // NRT_CHG_*
    void* first;         // entry type follows kind
    void* last;
    std::uint32_t status;  // 720p flag: 2 record frames, 1 full frames
    std::uint32_t startFrame;
    std::uint32_t curStatus;
    std::uint32_t created;  // KLV only: 2 created by the current recording, 1 already there
    std::uint32_t maxCount;
    std::uint32_t reserved;
    void* reservedPtr;  // an empty KLV table is deleted only while this is null
    std::uint8_t* klvChgStatus;  // KLV only: kNrtKlvChgStatusSize bytes, first word the saved frame counter
};

// ---- format ----

struct VideoRecPort {
    std::uint32_t port;
    std::uint32_t trackDst;
    char angle[17];
};

struct PullDownSetting {
    std::uint32_t pullDownKind;  // 1 "1-1" .. 6 "other"
    char aFramePhase[8];
};

struct VideoLayout {
    std::uint32_t aspectRatio;
    PullDownSetting* pullDownSetting;
    std::uint16_t pixel;
    std::uint16_t numOfVerticalLine;
    char* pixelAspect;
    std::uint32_t flip;  // 1 none, 2 horizontal, 3 vertical, 4 rotational
};

constexpr std::int32_t kNrtCaptureFpsTextSize = 16;
struct CaptureFps {
    char text[kNrtCaptureFpsTextSize];
    std::uint32_t scanSuffix;
    std::uint32_t kind;  // 2 "variable"
};

struct VideoFormat {
    MetaLL videoRecPort;  // VideoRecPort, at most 2
    std::uint32_t videoCodec;
    CaptureFps* captureFps;
    char* recFps;
    std::uint32_t recFpsKind;  // 1 the text applies, 2 "variable"
    std::uint32_t formatFps;
    std::uint32_t reserved;
    VideoLayout* videoLayout;
};

struct AudioRecPort {
    std::uint32_t port;
    std::uint32_t audioCodec;
    std::uint32_t trackDst;
    std::uint32_t samplingRate;
};

constexpr int kNrtAudioPorts = 8;
struct AudioFormat {
    std::uint32_t numOfChannel;  // 0..8
    AudioRecPort ports[kNrtAudioPorts];
};

constexpr std::uint32_t kNrtSubStreamCodec = 67;  // "LM-SubStream"
struct SubStream {
    SubStream* next;
    std::uint32_t codec;
    std::uint32_t reserved;
};

// ---- equipment ----

struct CamElement {
    char hardware[32];
    char software[32];
    CamElement* next;
};

struct ExtCamera {
    std::uint32_t imageRev;  // 2 = "true"
    std::uint16_t pixel;
    std::uint16_t numOfVerticalLine;
    std::int32_t blackSetUpLevel;
    char lenz[20];
    CamElement* firstElement;
};

struct NrtElement {
    char hardware[32];
    char software[32];
    NrtElement* next;
};

// Device, Camera and Lens.
struct NrtEquipment {
    char manufacturer[32];
    char modelName[32];
    char serialNo[64];
    NrtElement* firstElement;
};

constexpr std::int32_t kNrtGpsTextSize = 256;
struct NrtGps {
    char text[kNrtGpsTextSize];
};

// ---- descriptive ----

constexpr std::int32_t kNrtTitleSize = 210;
constexpr std::int32_t kNrtLastUpdateSize = 26;
constexpr std::int32_t kNrtDateTimeSize = 28;

struct RecordingMode {
    std::uint32_t type;
    std::uint32_t cacheRec;
};

struct Stereoscopic3D {
    char eye[17];
    std::uint8_t pairWith[32];  // a basic UMID; all zero when absent
};

struct OriginalMaterial {
    std::uint8_t umidRef[32];
    std::uint32_t hasUmidRef;
    std::uint32_t clipBegin;
    std::uint32_t hasClipBegin;
};

struct PlanningMetadataRef {
    char file[64];
    char assignId[129];
};

// ---- acquisition, relevant files, user metadata ----

constexpr std::int32_t kNrtPackageMax = 8;
constexpr std::int32_t kNrtGroupMax = 128;
constexpr std::int32_t kNrtItemMax = 128;
constexpr std::int32_t kNrtRelatedToMax = 8;
constexpr std::int32_t kNrtMetaMax = 64;
constexpr std::int32_t kNrtExtContentMax = 1;

struct AcqPackage {  // 192 bytes
    char type[64];
    char file[64];
    char name[64];
};

struct AcqItem {  // 192 bytes, not cleared when allocated
    char name[64];
    char value[128];
};

struct AcqGroup {
    char name[64];
    MetaLL items;  // AcqItem, at most 128
};

struct AcquisitionRecord {
    MetaLL packages;  // AcqPackage, at most 8
    MetaLL groups;    // AcqGroup, at most 128
    std::uint32_t reserved;
};

struct RelatedTo {  // 113 bytes, not cleared when allocated
    std::uint8_t umid[32];  // first byte 0: absent
    char file[64];
    char rel[17];
};

struct UserMeta {  // 194 bytes, not cleared when allocated
    char name[65];
    char content[129];
};

// ---- colour correction ----

constexpr int kCdlDescriptions = 8;
constexpr std::int32_t kCdlCorrectionMax = 8;

struct CdlSopNode {
    char* description[kCdlDescriptions];
    std::uint32_t form;  // 1 SOPNode, 2 ASC_SOP
    double slope[3];
    double offset[3];
    double power[3];
    std::int32_t slopePlaces[3];
    std::int32_t offsetPlaces[3];
    std::int32_t powerPlaces[3];
};

struct CdlSatNode {
    char* description[kCdlDescriptions];
    std::uint32_t form;  // 1 SatNode, 2 ASC_SAT
    double saturation;
    std::int32_t saturationPlaces;
};

struct CdlCorrection {
    char* description[kCdlDescriptions];
    char* inputDescription;
    char* viewingDescription;
    MetaLL sopNodes;  // CdlSopNode, at most 1
    MetaLL satNodes;  // CdlSatNode, at most 1
    std::uint32_t reserved;
    char* id;
};

struct CdlCollection {
    char* description[kCdlDescriptions];
    char* inputDescription;
    char* viewingDescription;
    MetaLL corrections;  // CdlCorrection, at most 8
};

struct ExtXmlContent {
    std::uint32_t kind;  // 1 ASC CDL ColorCorrectionCollection
    std::uint32_t reserved[8];
    CdlCollection* collection;
};

// ---- the record ----

constexpr int kNrtEmKinds = 19;
constexpr int kNrtEmBuckets = 30;
constexpr int kNrtEmBucketStep = 360;

struct NrtEmBucket {
    KlvPacket* before;
    KlvPacket* entry;
    std::int16_t counts[kNrtEmKinds];
};

struct NrtMeta {
    char lastUpdate[kNrtDateTimeSize];
    std::uint8_t targetMaterialUmidRef[32];
    std::int32_t targetMaterialStatus;  // 2 OK, 3 NG, 4 KEEP; below 2 absent
    std::uint32_t duration;
    LtcChangeTable ltcChangeTable;
    std::uint32_t changeStartFrame;
    std::uint32_t ltcCurStatus;
    std::int32_t ltcFlagChangeFrame;  // -1 when none is pending
    std::uint32_t ltcMaxChanges;
    char creationDate[kNrtDateTimeSize];
    char* lastUpdateElement;
    std::uint8_t* typicalUbit;  // 8 bytes
    std::uint32_t* keyFrame;
    NrtChgTable* bodyUmidBasicChangeTable;
    NrtChgTable* bodyUmidWhenChangeTable;
    NrtChgTable* bodyUmidWhereChangeTable;
    NrtChgTable* bodyUmidWhoChangeTable;
    NrtChgTable* klvPacketTable;
    std::int16_t emCount[kNrtEmKinds];
    NrtEmBucket emIndex[kNrtEmBuckets];
    VideoFormat* videoFormat;
    AudioFormat* audioFormat;
    SubStream* subStream;
    ExtCamera* extCamera;
    NrtEquipment* device;
    NrtEquipment* camera;
    NrtEquipment* lens;
    char* creator;
    std::uint8_t* title;  // kNrtTitleSize bytes
    char* description;
    NrtGps* gps;
    RecordingMode* recordingMode;
    AcquisitionRecord* acquisitionRecord;
    Stereoscopic3D* stereoscopic3D;
    OriginalMaterial* originalMaterial;
    MetaLL* relevantFiles;             // RelatedTo, at most 8
    PlanningMetadataRef* planningMetadataRef;
    MetaLL* userDescriptiveMetadata;  // UserMeta, at most 64
    MetaLL* extendedContents;         // ExtXmlContent, at most 1
    void* frameInfoGrp;
    void* frameInfoTcIns;
    std::int32_t nrtNamespaceVersion;  // x100
    std::int32_t libNamespaceVersion;  // x100
};

// ---- operations ----

// Cleared pool block, or null.
void* metaAllocZero(std::uint32_t size);
// Pool copy of length bytes of text with a terminator, or null.
char* metaAllocText(const char* text, std::uint32_t length);

std::int32_t nrtAllocNrtMeta(NrtMeta** out);
std::int32_t nrtFreeNrtMeta(NrtMeta* meta);
std::int32_t nrtCreateNrtMeta(NrtMeta** out, std::int32_t withVideo, std::int32_t channels);
std::int32_t nrtAllocLastUpdate(char** slot);

std::int32_t nrtAllocLtcChg(LtcChangeTable* table, LtcChange* after, LtcChange** out);
std::int32_t nrtFreeLtcChg(LtcChangeTable* table, LtcChange* entry);

std::int32_t nrtAllocChgTable(NrtChgTable** out, std::uint32_t kind);
std::int32_t nrtFreeChgTable(NrtMeta* meta, NrtChgTable* table);
std::int32_t nrtAllocUmidChgTables(NrtMeta* meta);
std::int32_t nrtAllocUBasicChg(NrtChgTable* table, BodyUmidBasicChange* after, BodyUmidBasicChange** out);
std::int32_t nrtAllocUWhenChg(NrtChgTable* table, BodyUmidWhenChange* after, BodyUmidWhenChange** out);
std::int32_t nrtAllocUWreWhoChg(NrtChgTable* table, BodyUmidWreWhoChange* after, BodyUmidWreWhoChange** out,
                                std::uint32_t kind);
std::int32_t nrtFreeUBasicChg(NrtChgTable* table, BodyUmidBasicChange* previous, BodyUmidBasicChange* entry);
std::int32_t nrtFreeUWhenChg(NrtChgTable* table, BodyUmidWhenChange* previous, BodyUmidWhenChange* entry);
std::int32_t nrtFreeUWreWhoChg(NrtChgTable* table, BodyUmidWreWhoChange* previous, BodyUmidWreWhoChange* entry);
std::int32_t nrtAllocKlvChg(NrtChgTable* table, KlvPacket* after, KlvPacket** out);
std::int32_t nrtMoveKlvChg(NrtChgTable* table, KlvPacket* previous, KlvPacket* entry, KlvPacket* after);
std::int32_t nrtFreeKlvChg(NrtChgTable* table, KlvPacket* previous, KlvPacket* entry);
std::int32_t nrtAllocNrtKlvChgStatus(NrtChgTable* table);
std::int32_t nrtFreeNrtKlvChgStatus(NrtChgTable* table);

std::int32_t nrtAllocVideoFormat(NrtMeta* meta);
std::int32_t nrtFreeVideoFormat(NrtMeta* meta);
std::int32_t nrtAllocVideoRecPort(MetaLL* list, VideoRecPort** out);
std::int32_t nrtAllocVideoLayout(VideoLayout** out);
std::int32_t nrtAllocPullDownSetting(PullDownSetting** out);
std::int32_t nrtAllocAudioFormat(NrtMeta* meta);
std::int32_t nrtFreeAudioFormat(NrtMeta* meta);
std::int32_t nrtAllocSubStream(NrtMeta* meta, SubStream* after, SubStream** out);

std::int32_t nrtAllocExtCamera(NrtMeta* meta);
std::int32_t nrtFreeExtCamera(NrtMeta* meta);
std::int32_t nrtAllocCamElement(ExtCamera* camera, CamElement* after, CamElement** out);
std::int32_t nrtFreeCamElement(ExtCamera* camera, CamElement* previous);
std::int32_t nrtAllocDevice(NrtMeta* meta);
std::int32_t nrtFreeDevice(NrtMeta* meta);
std::int32_t nrtAllocCamera(NrtMeta* meta);
std::int32_t nrtFreeCamera(NrtMeta* meta);
std::int32_t nrtAllocLens(NrtMeta* meta);
std::int32_t nrtFreeLens(NrtMeta* meta);
// The equipment record is meta->device, meta->camera or meta->lens.
std::int32_t nrtAllocElement(NrtEquipment* equipment, NrtElement* after, NrtElement** out);
std::int32_t nrtFreeElement(NrtEquipment* equipment, NrtElement* previous);

std::int32_t nrtAllocTitle(NrtMeta* meta);
std::int32_t nrtFreeTitle(NrtMeta* meta);
std::int32_t nrtAllocRecordingMode(NrtMeta* meta);
std::int32_t nrtFreeRecordingMode(NrtMeta* meta);

std::int32_t nrtAllocAcquisitionRecord(NrtMeta* meta);
std::int32_t nrtFreeAcquisitionRecord(NrtMeta* meta);
std::int32_t nrtAllocPackage(MetaLL* list, std::int32_t position, AcqPackage** out);
std::int32_t nrtAllocGroup(MetaLL* list, std::int32_t position, AcqGroup** out);
std::int32_t nrtAllocItem(MetaLL* list, std::int32_t position, AcqItem** out);
std::int32_t nrtDelPackage(MetaLL* list, std::int32_t position);
std::int32_t nrtDelGroup(MetaLL* list, std::int32_t position);

std::int32_t nrtAllocRelevantFiles(NrtMeta* meta);
std::int32_t nrtFreeRelevantFiles(NrtMeta* meta);
std::int32_t nrtAllocRelatedTo(MetaLL* list, std::int32_t position, RelatedTo** out);
std::int32_t nrtAllocUserDescMeta(NrtMeta* meta);
std::int32_t nrtFreeUserDescMeta(NrtMeta* meta);
std::int32_t nrtAllocMeta(MetaLL* list, std::int32_t position, UserMeta** out);

std::int32_t nrtAllocExtendedContents(NrtMeta* meta);
std::int32_t nrtFreeExtendedContents(NrtMeta* meta);
std::int32_t nrtAllocExtXmlContent(MetaLL* list, std::int32_t position, ExtXmlContent** out);
std::int32_t nrtDelExtXmlContent(MetaLL* list, std::int32_t position);
void nrtFreeNrtExtXmlContent(void* content);
std::int32_t nrtAllocCdlCollection(CdlCollection** out);
void nrtFreeCdlCollection(CdlCollection* collection);
std::int32_t nrtAllocCdlCorrection(CdlCollection* collection, CdlCorrection** out);
std::int32_t nrtAllocCdlSopNode(CdlCorrection* correction, CdlSopNode** out);
std::int32_t nrtAllocCdlSatNode(CdlCorrection* correction, CdlSatNode** out);

std::int32_t nrtFreeNrtFrameInfoGrp(NrtMeta* meta);
std::int32_t nrtFreeNrtFrameInfoTcIns(NrtMeta* meta);

// ---- parse ----

class XMLDocumentScanner;
class HandlerBase;
class LocatorImpl;

struct MetaParserHandle {
    XMLDocumentScanner* parser;
    HandlerBase* builder;
    const LocatorImpl* locator;
};

// Filled by the builder: the line and status of the finding that survived.
struct MetaErrorInfo {
    std::int32_t line;
    std::int32_t status;
    std::int32_t reserved;
};

MetaParserHandle* metaCreateParserHandle();
std::int32_t metaDestroyParserHandle(MetaParserHandle* handle);

// option is the builder's entry limit per change table (the library's callers pass 11100).
constexpr std::int32_t kNrtEntryLimit = 11100;
std::int32_t ParseNrtMeta(const char* text, std::int32_t length, NrtMeta** out, std::int32_t option,
                          MetaParserHandle* handle, MetaErrorInfo* errorInfo);
