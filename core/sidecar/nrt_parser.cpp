/*
 * Turns a libxml2 tree into a metadata record. The parse checks the root, takes its lastUpdate
 * attribute, then walks its children once and sends each element by local name through a table to
 * a reader function. A reader typically starts from a default struct, overwrites the members whose
 * attributes are present, and stores the result in the record, often with the element's position.
 * Elements without a table row are skipped. A failure leaves through the whole parse, so the
 * caller gets a complete record or none.
 */
#include "core/sidecar/nrt_parser.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include "core/sidecar/value_parsers.h"
#include "core/util/assertion.h"

namespace lumbra {

namespace {

using Nrt = NonRealTimeMeta;

// Compared as a whole string, so a document whose namespace names another version is rejected
// before anything is read.
const char* const nonRealTimeMetaNamespace = "urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10";

// libxml2 uses unsigned char for its UTF-8 text. Only the pointer type changes here; nothing is
// copied or converted, and the plain ASCII names used here are valid UTF-8.
const xmlChar* xmlText(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// libxml2 keeps the namespace apart from node->name, so a prefix plays no part in the match. The
// comparison is case-sensitive.
bool hasLocalName(const xmlNode* node, const char* name) {
    return xmlStrcmp(node->name, xmlText(name)) == 0;
}

// Calls read for every element child of that local name, in document order.
template <typename Read>
void forEachChild(const xmlNode* node, const char* name, Read read) {
    // Only direct children are visited. The type test passes over the text and comment nodes that
    // libxml2 keeps in the same list, such as the white space between elements.
    for (const xmlNode* child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && hasLocalName(child, name)) read(child);
}

// Pass the element the value was read from, not its parent, because the position is taken from
// that node.
template <typename T>
Positioned<T> positioned(const xmlNode* node, T value) {
    return Positioned<T>{std::move(value), elementPosition(node)};
}

// T appears only in the return type and the callback's result, so callers must name it. No
// matching child gives an empty vector, not a failure.
template <typename T, typename Read>
std::vector<Positioned<T>> readChildren(const xmlNode* node, const char* name, Read read) {
    std::vector<Positioned<T>> entries;
    forEachChild(node, name,
                 [&](const xmlNode* child) { entries.push_back(positioned(child, read(child))); });
    return entries;
}

// An absent attribute leaves the member at its default.
template <typename Member, typename Convert>
void readAttribute(const xmlNode* node, const char* name, Member& member, Convert convert) {
    // Serves plain and optional members alike, since assigning the converted value also fills an
    // optional. The conversion runs before the assignment, so a throw leaves the member as it was.
    if (std::optional<std::string> text = optionalAttributeText(node, name))
        member = convert(*text);
}

// The overload for text, chosen by leaving out the converter; the member may be a string or an
// optional string.
template <typename Member>
void readAttribute(const xmlNode* node, const char* name, Member& member) {
    if (std::optional<std::string> text = optionalAttributeText(node, name))
        member = std::move(*text);
}

// Fixes the locale argument so that the function has the one-argument form that readAttribute
// calls.
Nrt::Bytes hexBytes(const std::string& text) { return parseHexData(text, classicNumericLocale()); }

// Keeps the value modulo 256 without a range check: 30 stays 30, while 280 is stored as 280 - 256
// = 24.
std::uint8_t lowByte(const std::string& text) {
    return static_cast<std::uint8_t>(parseUint32(text));
}

// Other text, such as "TRUE", gives false and raises no failure.
bool isTrue(const std::string& text) { return text == "true"; }

// Shared by the LTC table and the four body-UMID tables, so a change here affects all five.
Nrt::ChangeEntry readChangeEntry(const xmlNode* node) {
    Nrt::ChangeEntry entry;
    readAttribute(node, "frameCount", entry.frameCount, parseUint32);
    readAttribute(node, "value", entry.value, hexBytes);
    readAttribute(node, "status", entry.status, parseChangeStatus);
    readAttribute(node, "reading", entry.reading);
    return entry;
}

// The entry's element name is the only thing that differs between tables. Attributes and position
// of the table element are left to the caller.
std::vector<Positioned<Nrt::ChangeEntry>> readChangeTable(const xmlNode* table,
                                                          const char* entryName) {
    return readChildren<Nrt::ChangeEntry>(table, entryName, readChangeEntry);
}

void readTargetMaterial(const xmlNode* node, Nrt& meta) {
    struct Nrt::TargetMaterial material;
    // Replaces only the value: the generated UMID survives when the attribute is absent, and the
    // position keeps its default in both cases.
    readAttribute(node, "umidRef", material.umidRef.value, parseBasicUmid);
    readAttribute(node, "status", material.status, [](const std::string& text) {
        return Positioned<Nrt::TargetMaterialStatus>{parseTargetMaterialStatus(text, false)};
    });
    readAttribute(node, "nameOfCreation", material.nameOfCreation);
    // Replaces the whole default, including the identity that was generated when the record was
    // built.
    meta.TargetMaterial = positioned(node, std::move(material));
}

void readDuration(const xmlNode* node, Nrt& meta) {
    meta.Duration = positioned(node, parseUint32(valueAttributeText(node)));
}

void readLtcChangeTable(const xmlNode* node, Nrt& meta) {
    struct Nrt::LtcChangeTable table;
    readAttribute(node, "tcFps", table.tcFps, lowByte);
    readAttribute(node, "halfStep", table.halfStep, parseNrtBoolean);
    readAttribute(node, "subFrames", table.subFrames, parseUint32);
    // The entries must stay in document order, because dropFrame() takes its answer from the
    // first.
    table.LtcChange = readChangeTable(node, "LtcChange");
    meta.LtcChangeTable = positioned(node, std::move(table));
}

void readCreationDate(const xmlNode* node, Nrt& meta) {
    // Overwrites the construction time that the record started with; if the element never appears,
    // that time remains.
    meta.CreationDate = positioned(node, parseNrtDateTime(valueAttributeText(node)));
}

void readTypicalUbit(const xmlNode* node, Nrt& meta) {
    struct Nrt::TypicalUbit ubit;
    readAttribute(node, "value", ubit.value, hexBytes);
    readAttribute(node, "reading", ubit.reading);
    readAttribute(node, "frameCount", ubit.frameCount, parseUint32);
    meta.TypicalUbit = positioned(node, std::move(ubit));
}

// The element alone fills the optional: without a frameCount attribute, KeyFrame is present with
// the value 0.
void readKeyFrame(const xmlNode* node, Nrt& meta) {
    std::uint32_t frameCount = 0;
    readAttribute(node, "frameCount", frameCount, parseUint32);
    meta.KeyFrame = positioned(node, frameCount);
}

Nrt::KlvPacket readKlvPacket(const xmlNode* node) {
    Nrt::KlvPacket packet;
    readAttribute(node, "key", packet.key, hexBytes);
    readAttribute(node, "frameCount", packet.frameCount, parseUint32);
    // Stays empty when absent, whereas a missing key leaves an empty byte vector that looks like
    // any other empty key.
    readAttribute(node, "lengthValue", packet.lengthValue, hexBytes);
    readAttribute(node, "status", packet.status, parseKlvPacketStatus);
    readAttribute(node, "reading", packet.reading);
    return packet;
}

struct Nrt::VideoRecPort readVideoRecPort(const xmlNode* node) {
    struct Nrt::VideoRecPort port;
    readAttribute(node, "port", port.port);
    readAttribute(node, "trackDst", port.trackDst);
    readAttribute(node, "angle", port.angle);
    return port;
}

struct Nrt::VideoFrame readVideoFrame(const xmlNode* node) {
    struct Nrt::VideoFrame frame;
    readAttribute(node, "videoCodec", frame.videoCodec);
    readAttribute(node, "avgRate", frame.avgRate);
    readAttribute(node, "captureFps", frame.captureFps);
    readAttribute(node, "recFps", frame.recFps);
    readAttribute(node, "formatFps", frame.formatFps);
    readAttribute(node, "clipBegin", frame.clipBegin, parseUint32);
    readAttribute(node, "basebandSpec", frame.basebandSpec);
    return frame;
}

struct Nrt::VideoLayout readVideoLayout(const xmlNode* node) {
    struct Nrt::VideoLayout layout;
    // Kept as a single value, so if the element is repeated the last one replaces the earlier
    // ones. Inside the callback the attributes belong to child, not to node.
    forEachChild(node, "PullDownSetting", [&](const xmlNode* child) {
        struct Nrt::PullDownSetting setting;
        readAttribute(child, "pullDownKind", setting.pullDownKind);
        readAttribute(child, "aFramePhase", setting.aFramePhase);
        layout.PullDownSetting = positioned(child, std::move(setting));
    });
    readAttribute(node, "pixel", layout.pixel, parseUint16);
    readAttribute(node, "numOfVerticalLine", layout.numOfVerticalLine, parseUint16);
    readAttribute(node, "aspectRatio", layout.aspectRatio);
    readAttribute(node, "pixelAspect", layout.pixelAspect);
    readAttribute(node, "flip", layout.flip);
    return layout;
}

// Record ports are collected into a list, but frame and layout are single values where a later
// element replaces an earlier one. The struct is filled first and moved into the record at the
// end, so a failure part-way leaves meta.VideoFormat untouched.
void readVideoFormat(const xmlNode* node, Nrt& meta) {
    struct Nrt::VideoFormat format;
    format.VideoRecPort =
        readChildren<struct Nrt::VideoRecPort>(node, "VideoRecPort", readVideoRecPort);
    forEachChild(node, "VideoFrame", [&](const xmlNode* child) {
        format.VideoFrame = positioned(child, readVideoFrame(child));
    });
    forEachChild(node, "VideoLayout", [&](const xmlNode* child) {
        format.VideoLayout = positioned(child, readVideoLayout(child));
    });
    // Left empty when absent, so the reader of the record can tell that no count was written;
    // AudioFormat stores 0 in that case.
    readAttribute(node, "numOfChannel", format.numOfChannel, parseUint16);
    meta.VideoFormat = positioned(node, std::move(format));
}

struct Nrt::AudioRecPort readAudioRecPort(const xmlNode* node) {
    struct Nrt::AudioRecPort port;
    readAttribute(node, "port", port.port);
    readAttribute(node, "audioCodec", port.audioCodec);
    readAttribute(node, "avgRate", port.avgRate);
    readAttribute(node, "trackDst", port.trackDst);
    // One attribute sets both fields of SamplingRate, as the converter returns the whole struct.
    readAttribute(node, "samplingRate", port.samplingRate, parseSamplingRate);
    return port;
}

void readAudioFormat(const xmlNode* node, Nrt& meta) {
    struct Nrt::AudioFormat format;
    format.AudioRecPort =
        readChildren<struct Nrt::AudioRecPort>(node, "AudioRecPort", readAudioRecPort);
    readAttribute(node, "numOfChannel", format.numOfChannel, parseUint16);
    meta.AudioFormat = positioned(node, std::move(format));
}

// Takes everything from attributes of this one element; child elements are ignored.
void readSubStream(const xmlNode* node, Nrt& meta) {
    struct Nrt::SubStream stream;
    readAttribute(node, "codec", stream.codec);
    readAttribute(node, "avgRate", stream.avgRate);
    readAttribute(node, "formatFps", stream.formatFps);
    readAttribute(node, "aspectRatio", stream.aspectRatio);
    readAttribute(node, "numOfVideoCh", stream.numOfVideoCh, parseUint16);
    readAttribute(node, "audioCodec", stream.audioCodec);
    readAttribute(node, "audioAvgRate", stream.audioAvgRate);
    readAttribute(node, "numOfAudioCh", stream.numOfAudioCh, parseUint16);
    readAttribute(node, "subStreamUmid", stream.subStreamUmid, parseBasicUmid);
    readAttribute(node, "duration", stream.duration, parseUint32);
    readAttribute(node, "clipBegin", stream.clipBegin, parseUint32);
    meta.SubStream = positioned(node, std::move(stream));
}

// Returns the value instead of writing to the record, because Device, Camera and Lens share this
// layout and each has its own member.
Positioned<struct Nrt::Device> readDevice(const xmlNode* node) {
    struct Nrt::Device device;
    device.Element = readChildren<struct Nrt::Element>(node, "Element", [](const xmlNode* child) {
        struct Nrt::Element element;
        readAttribute(child, "hardware", element.hardware);
        readAttribute(child, "software", element.software);
        return element;
    });
    readAttribute(node, "manufacturer", device.manufacturer);
    readAttribute(node, "modelName", device.modelName);
    readAttribute(node, "serialNo", device.serialNo);
    return positioned(node, std::move(device));
}

void readCreator(const xmlNode* node, Nrt& meta) {
    // A Creator element without a name still fills the optional, with an empty string. Presence
    // therefore reflects the element, not the attribute.
    meta.Creator = positioned(node, optionalAttributeText(node, "name").value_or(""));
}

void readRecordingMode(const xmlNode* node, Nrt& meta) {
    struct Nrt::RecordingMode mode;
    readAttribute(node, "type", mode.type);
    // Only the exact text counts; "1" is false here, unlike halfStep.
    readAttribute(node, "cacheRec", mode.cacheRec, isTrue);
    meta.RecordingMode = positioned(node, std::move(mode));
}

// Items keep their order and may share a name; nothing merges them.
struct Nrt::Group readGroup(const xmlNode* node) {
    struct Nrt::Group group;
    group.Item = readChildren<struct Nrt::Item>(node, "Item", [](const xmlNode* child) {
        struct Nrt::Item item;
        readAttribute(child, "name", item.name);
        readAttribute(child, "value", item.value);
        return item;
    });
    readAttribute(node, "name", group.name);
    readAttribute(node, "frameCount", group.frameCount, parseUint32);
    return group;
}

// Packages and groups go into separate lists, so their order relative to each other in the
// document is lost. Only the positions still show it.
void readAcquisitionRecord(const xmlNode* node, Nrt& meta) {
    struct Nrt::AcquisitionRecord record;
    record.Package = readChildren<struct Nrt::Package>(node, "Package", [](const xmlNode* child) {
        struct Nrt::Package package;
        readAttribute(child, "type", package.type);
        readAttribute(child, "file", package.file);
        readAttribute(child, "name", package.name);
        return package;
    });
    record.Group = readChildren<struct Nrt::Group>(node, "Group", readGroup);
    meta.AcquisitionRecord = positioned(node, std::move(record));
}

void readStereoscopic3D(const xmlNode* node, Nrt& meta) {
    struct Nrt::Stereoscopic3D stereo;
    readAttribute(node, "eye", stereo.eye);
    // Without the attribute the optional stays empty and no UMID is generated.
    readAttribute(node, "pairWith", stereo.pairWith, parseBasicUmid);
    readAttribute(node, "association", stereo.association);
    meta.Stereoscopic3D = positioned(node, std::move(stereo));
}

void readOriginalMaterial(const xmlNode* node, Nrt& meta) {
    struct Nrt::OriginalMaterial material;
    // When the attribute is absent, the UMID generated by the default member remains, so parsing
    // the same document twice gives different values.
    readAttribute(node, "umidRef", material.umidRef, parseBasicUmid);
    readAttribute(node, "clipBegin", material.clipBegin, parseUint32);
    readAttribute(node, "name", material.name);
    meta.OriginalMaterial = positioned(node, std::move(material));
}

// Assigns the whole list, so a second RelevantFiles element would replace the entries of the first
// rather than add to them.
void readRelevantFiles(const xmlNode* node, Nrt& meta) {
    meta.RelevantFiles = readChildren<Nrt::RelatedTo>(node, "RelatedTo", [](const xmlNode* child) {
        Nrt::RelatedTo related;
        readAttribute(child, "umid", related.umid, parseBasicUmid);
        readAttribute(child, "file", related.file);
        readAttribute(child, "rel", related.rel);
        return related;
    });
}

// Both members are plain strings, so an absent attribute and an empty one both end as "".
void readPlanningMetadataRef(const xmlNode* node, Nrt& meta) {
    struct Nrt::PlanningMetadataRef ref;
    readAttribute(node, "file", ref.file);
    readAttribute(node, "assignId", ref.assignId);
    meta.PlanningMetadataRef = positioned(node, std::move(ref));
}

// Like RelevantFiles, the list is replaced as a whole and the container element's own position is
// dropped.
void readUserDescriptiveMetadata(const xmlNode* node, Nrt& meta) {
    meta.UserDescriptiveMetadata = readChildren<Nrt::Meta>(node, "Meta", [](const xmlNode* child) {
        Nrt::Meta entry;
        readAttribute(child, "name", entry.name);
        readAttribute(child, "content", entry.content);
        return entry;
    });
}

// The child name is the table's name without "Table". This and the next three readers must pair
// the right child name with the right member, since a mismatch would compile and just give an
// empty or misplaced list.
void readBodyUmidBasicChangeTable(const xmlNode* node, Nrt& meta) {
    meta.BodyUmidBasicChangeTable = readChangeTable(node, "BodyUmidBasicChange");
}

void readBodyUmidWhenChangeTable(const xmlNode* node, Nrt& meta) {
    meta.BodyUmidWhenChangeTable = readChangeTable(node, "BodyUmidWhenChange");
}

void readBodyUmidWhereChangeTable(const xmlNode* node, Nrt& meta) {
    meta.BodyUmidWhereChangeTable = readChangeTable(node, "BodyUmidWhereChange");
}

void readBodyUmidWhoChangeTable(const xmlNode* node, Nrt& meta) {
    meta.BodyUmidWhoChangeTable = readChangeTable(node, "BodyUmidWhoChange");
}

void readKlvPacketTable(const xmlNode* node, Nrt& meta) {
    meta.KlvPacketTable = readChildren<Nrt::KlvPacket>(node, "KlvPacket", readKlvPacket);
}

// This and the next three adapters give shared readers the signature the dispatch table needs and
// pick the member to fill.
void readDeviceElement(const xmlNode* node, Nrt& meta) { meta.Device = readDevice(node); }
void readCameraElement(const xmlNode* node, Nrt& meta) { meta.Camera = readDevice(node); }
void readLensElement(const xmlNode* node, Nrt& meta) { meta.Lens = readDevice(node); }
void readTitleElement(const xmlNode* node, Nrt& meta) { meta.Title = readTitle(node); }

// The value is the element's text, not an attribute as in most other readers.
void readDescription(const xmlNode* node, Nrt& meta) {
    meta.Description = positioned(node, xmlElementText(node));
}

// One row of the dispatch table: a local element name and the function that stores it. To read a
// further root child, write a function with this signature and add a row; parse itself need not
// change.
struct RootReader {
    const char* element;
    void (*read)(const xmlNode* node, Nrt& meta);
};

// LastUpdate and ExtendedContents are not read.
const RootReader rootReaders[] = {
    {"TargetMaterial", readTargetMaterial},
    {"Duration", readDuration},
    {"LtcChangeTable", readLtcChangeTable},
    {"CreationDate", readCreationDate},
    {"TypicalUbit", readTypicalUbit},
    {"KeyFrame", readKeyFrame},
    {"BodyUmidBasicChangeTable", readBodyUmidBasicChangeTable},
    {"BodyUmidWhenChangeTable", readBodyUmidWhenChangeTable},
    {"BodyUmidWhereChangeTable", readBodyUmidWhereChangeTable},
    {"BodyUmidWhoChangeTable", readBodyUmidWhoChangeTable},
    {"KlvPacketTable", readKlvPacketTable},
    {"VideoFormat", readVideoFormat},
    {"AudioFormat", readAudioFormat},
    {"SubStream", readSubStream},
    {"Device", readDeviceElement},
    {"Camera", readCameraElement},
    {"Lens", readLensElement},
    {"Creator", readCreator},
    {"Title", readTitleElement},
    {"Description", readDescription},
    {"RecordingMode", readRecordingMode},
    {"AcquisitionRecord", readAcquisitionRecord},
    {"Stereoscopic3D", readStereoscopic3D},
    {"OriginalMaterial", readOriginalMaterial},
    {"RelevantFiles", readRelevantFiles},
    {"PlanningMetadataRef", readPlanningMetadataRef},
    {"UserDescriptiveMetadata", readUserDescriptiveMetadata},
};

// Searches in row order and returns the first match, or null for an element without a row. The
// result points into the constant table, so it stays valid and must not be freed.
const RootReader* findRootReader(const xmlNode* node) {
    const auto found =
        std::find_if(std::begin(rootReaders), std::end(rootReaders),
                     [&](const RootReader& reader) { return hasLocalName(node, reader.element); });
    return found == std::end(rootReaders) ? nullptr : found;
}

// The attribute's value as written; the last of that local name wins.
void readLastUpdateAttribute(const xmlNode* root, Nrt& meta) {
    // Walks the attribute list directly and compares local names only, so a prefixed lastUpdate
    // counts as well.
    for (const xmlAttr* attribute = root->properties; attribute; attribute = attribute->next) {
        if (xmlStrcmp(attribute->name, xmlText("lastUpdate")) != 0) continue;
        // xmlNodeGetContent returns a newly allocated string that the caller must release with
        // xmlFree. The unique_ptr does so even if the assignment below throws. An xmlAttr starts
        // with the same fields as an xmlNode, which is why libxml2 accepts it through this cast.
        std::unique_ptr<xmlChar, void (*)(void*)> value(
            xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attribute)), xmlFree);
        // A null result is stored as an empty string, since building a std::string from a null
        // pointer is not allowed.
        meta.lastUpdate = value ? reinterpret_cast<const char*>(value.get()) : "";
    }
}

}  // namespace

bool NonRealTimeMetaParser::isNonRealTimeMeta(const xmlDoc* doc) const {
    // A null document and one without a root take the same path: both fail the assertion instead
    // of returning false.
    const xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    util::assert_true(root != nullptr, "has root node");
    // A root without a namespace has a null ns, so both pointers are tested before href is
    // compared; such a root gives false. xmlStrcmp returns 0 for equal strings.
    return hasLocalName(root, "NonRealTimeMeta") && root->ns && root->ns->href &&
           xmlStrcmp(root->ns->href, xmlText(nonRealTimeMetaNamespace)) == 0;
}

NonRealTimeMeta NonRealTimeMetaParser::parse(const xmlDoc* doc) const {
    // A missing root already fails inside this call with "has root node"; the message here is for
    // a root with the wrong name or namespace.
    util::assert_true(isNonRealTimeMeta(doc), "is NonRealTimeMeta");
    // Built only after the check, so a rejected document does not cause a UMID to be generated.
    NonRealTimeMeta meta;
    const xmlNode* root = xmlDocGetRootElement(doc);
    util::assert_true(root != nullptr, "has root node");
    readLastUpdateAttribute(root, meta);
    // Readers run in document order, but each row fills its own member, so the order of different
    // elements does not affect the result. If an element is repeated, its reader runs again and
    // the later one wins.
    for (const xmlNode* child = root->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        // An element without a row is passed over silently and is not treated as a failure.
        if (const RootReader* reader = findRootReader(child)) reader->read(child, meta);
    }
    return meta;
}

}  // namespace lumbra
