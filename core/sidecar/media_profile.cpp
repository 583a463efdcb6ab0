/*
 * Turns a media profile document into a MediaProfile record. After the root is checked, its
 * attributes and then its children are walked, and each child element is read into a local record
 * that is returned by value and wrapped with its position. Attribute names are offered to shared
 * helpers first, and a record handles what they decline. Attributes and elements that nothing
 * matches are skipped without an error.
 */
#include "core/sidecar/media_profile.h"

#include "core/sidecar/element_reading.h"
#include "core/sidecar/value_parsers.h"
#include "core/sidecar/xml_file_type.h"
#include "core/util/assertion.h"

namespace lumbra {
namespace {

using namespace reading;
using MP = MediaProfile;

MP::Status toStatus(const std::string& text) { return parseTargetMaterialStatus(text, true); }

// Members every file record shares; false when the name is none of them.
template <typename Record>
bool readFileAttribute(const std::string& name, const std::string& value, Record& record) {
    // Assigns by member name, so it fits any record with these five fields, whether they are plain
    // or optional. Renaming a field in one record breaks the build here.
    if (name == "uri") record.uri = value;
    else if (name == "type") record.type = value;
    else if (name == "fileSize") record.fileSize = parseUint32(value);
    else if (name == "date") record.date = parseNrtDateTime(value);
    else if (name == "offset") record.offset = parseUint32(value);
    else return false;
    return true;
}

// Used for SubEssence and RelevantInfo. Material lacks these three members, so calling it with one
// would not compile.
template <typename Record>
bool readMediaRefAttribute(const std::string& name, const std::string& value, Record& record) {
    if (name == "mediaId") record.mediaId = value;
    else if (name == "mediaKind") record.mediaKind = value;
    else if (name == "mediaName") record.mediaName = value;
    else return false;
    return true;
}

// Serves SubEssence and Material. The fps and dur attributes are left to the callers, and
// RelevantInfo, which has both, lacks the other members needed here.
template <typename Record>
bool readEssenceAttribute(const std::string& name, const std::string& value, Record& record) {
    if (name == "videoType") record.videoType = value;
    else if (name == "videoAvgRate") record.videoAvgRate = value;
    else if (name == "audioType") record.audioType = value;
    else if (name == "audioAvgRate") record.audioAvgRate = value;
    else if (name == "ch") record.ch = parseUint16(value);
    else if (name == "videoCh") record.videoCh = parseUint16(value);
    else if (name == "aspectRatio") record.aspectRatio = value;
    else if (name == "umid") record.umid = parseBasicUmid(value);
    else return false;
    return true;
}

MP::SubEssence readSubEssence(const xmlNode* node) {
    MP::SubEssence essence;
    forEachAttribute(node, [&](const std::string& name, const std::string& value) {
        // The chain stops at the first helper that takes the name. For "uri" the media helper
        // declines, the file helper stores it and the essence helper is never asked; "fps" is
        // declined by all three and falls through to the lines below.
        if (readMediaRefAttribute(name, value, essence) || readFileAttribute(name, value, essence) ||
            readEssenceAttribute(name, value, essence))
            return;
        if (name == "fps") essence.fps = value;
        else if (name == "dur") essence.dur = parseUint32(value);
    });
    return essence;
}

// Has no essence fields, so an attribute such as videoType is ignored here although a SubEssence
// would store it.
MP::RelevantInfo readRelevantInfo(const xmlNode* node) {
    MP::RelevantInfo info;
    forEachAttribute(node, [&](const std::string& name, const std::string& value) {
        if (readMediaRefAttribute(name, value, info) || readFileAttribute(name, value, info)) return;
        if (name == "fps") info.fps = value;
        else if (name == "dur") info.dur = parseUint32(value);
    });
    return info;
}

// Attributes fill the material itself and child elements fill its three lists, so neither walk
// depends on the other.
MP::Material readMaterial(const xmlNode* node) {
    MP::Material material;
    forEachAttribute(node, [&](const std::string& name, const std::string& value) {
        if (readFileAttribute(name, value, material) || readEssenceAttribute(name, value, material))
            return;
        if (name == "title") material.title = value;
        else if (name == "fps") material.fps = value;
        else if (name == "dur") material.dur = parseUint32(value);
        else if (name == "original") material.original = parseBasicUmid(value);
        else if (name == "status") material.status = toStatus(value);
    });
    forEachElement(node, [&](const xmlNode* child) {
        // Component and Proxy share one reader and one type; only the list they land in tells them
        // apart. Each list keeps document order, while the order between lists survives only in
        // the positions.
        if (hasLocalName(child, "Component"))
            material.Component.push_back(positioned(child, readSubEssence(child)));
        else if (hasLocalName(child, "Proxy"))
            material.Proxy.push_back(positioned(child, readSubEssence(child)));
        else if (hasLocalName(child, "RelevantInfo"))
            material.RelevantInfo.push_back(positioned(child, readRelevantInfo(child)));
    });
    return material;
}

// The struct keyword is required: MediaProfile also has a data member called Properties, which
// hides the type when the name is looked up without it.
struct MP::Properties readProperties(const xmlNode* node) {
    struct MP::Properties properties;
    forEachElement(node, [&](const xmlNode* child) {
        if (hasLocalName(child, "System")) {
            struct MP::System system;
            forEachAttribute(child, [&](const std::string& name, const std::string& value) {
                if (name == "systemId") system.systemId = value;
                else if (name == "systemKind") system.systemKind = value;
                else if (name == "masterVersion") system.masterVersion = value;
            });
            // Assigned, not appended, so a later System replaces an earlier one. Attached behaves
            // the same way, while Metadata elements accumulate.
            properties.System = positioned(child, std::move(system));
        } else if (hasLocalName(child, "Attached")) {
            struct MP::Attached attached;
            forEachAttribute(child, [&](const std::string& name, const std::string& value) {
                if (name == "mediaId") attached.mediaId = value;
                else if (name == "mediaKind") attached.mediaKind = value;
                else if (name == "mediaName") attached.mediaName = value;
            });
            properties.Attached = positioned(child, std::move(attached));
        } else if (hasLocalName(child, "Metadata")) {
            struct MP::Metadata metadata;
            forEachAttribute(child, [&](const std::string& name, const std::string& value) {
                if (name == "type") metadata.type = value;
            });
            properties.Metadata.push_back(positioned(child, std::move(metadata)));
        }
    });
    return properties;
}

}  // namespace

// A null document and one without a root end in the same assertion. It has to come before the name
// check, which dereferences the root. The namespace must match exactly, so its version part takes
// part in the comparison.
bool MediaProfileParser::isMediaProfile(const xmlDoc* doc) const {
    const xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    util::assert_true(root != nullptr, "has root node");
    return hasLocalName(root, "MediaProfile") && namespaceOf(root) == mediaProfileNamespace;
}

MediaProfile MediaProfileParser::parse(const xmlDoc* doc, const std::string& version) const {
    // Covers the root as well: a missing one fails inside isMediaProfile and a foreign one fails
    // here, so the code below uses the root without a null test.
    util::assert_true(isMediaProfile(doc), "is media pro");
    MediaProfile profile;
    profile.version = version;
    const xmlNode* root = xmlDocGetRootElement(doc);
    forEachAttribute(root, [&](const std::string& name, const std::string& value) {
        // An absent attribute leaves the member's default, so baseUri stays "./" unless the root
        // states one.
        if (name == "createdAt") profile.createdAt = value;
        else if (name == "baseUri") profile.baseUri = value;
    });
    forEachElement(root, [&](const xmlNode* child) {
        if (hasLocalName(child, "Properties")) {
            profile.Properties = positioned(child, readProperties(child));
        } else if (hasLocalName(child, "Contents")) {
            // Materials from several Contents elements would join one list in document order. The
            // position of Contents itself is not kept, only that of each Material.
            forEachElement(child, [&](const xmlNode* entry) {
                if (hasLocalName(entry, "Material"))
                    profile.Contents.push_back(positioned(entry, readMaterial(entry)));
            });
        }
    });
    return profile;
}

}  // namespace lumbra
