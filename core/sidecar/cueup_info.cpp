/*
 * Turns a parsed cue-up document into a CueupInfo. parse first checks the root's name and
 * namespace, then reads the history element under it, whose clip and sequential children become
 * two separate lists in document order, each entry stored with its position.
 */
#include "core/sidecar/cueup_info.h"

#include "core/sidecar/element_reading.h"
#include "core/sidecar/value_parsers.h"
#include "core/util/assertion.h"

namespace lumbra {
namespace {

using namespace reading;

const char* const cueupInfoNamespace = "urn:schemas-lumbraMedia:cueupinfo:ver.2.10";

CueupInfo::ClipEssence readClip(const xmlNode* node) {
    CueupInfo::ClipEssence clip;
    // Unknown attributes are ignored and missing ones leave the defaults, so umid stays empty
    // without its attribute.
    forEachAttribute(node, [&](const std::string& name, const std::string& value) {
        if (name == "uri") clip.uri = value;
        else if (name == "umid") clip.umid = parseBasicUmid(value);
        else if (name == "ftc") clip.ftc = smptetimecode::parse(value);
    });
    return clip;
}

CueupInfo readHistory(const xmlNode* node) {
    CueupInfo info;
    info.position = elementPosition(node);
    forEachElement(node, [&](const xmlNode* child) {
        if (hasLocalName(child, "clip"))
            info.clip.push_back(positioned(child, readClip(child)));
        else if (hasLocalName(child, "sequential"))
            info.sequential.push_back(positioned(child, readClip(child)));
    });
    return info;
}

}  // namespace

bool CueupInfoParser::isCueupInfo(const xmlDoc* doc) const {
    // A null document and a document without a root both end as a null root and fail the check
    // below.
    const xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    util::assert_true(root != nullptr, "has root node");
    return hasLocalName(root, "cueupinfo") && namespaceOf(root) == cueupInfoNamespace;
}

CueupInfo CueupInfoParser::parse(const xmlDoc* doc) const {
    util::assert_true(isCueupInfo(doc), "is cueupInfo");
    CueupInfo info;
    forEachElement(xmlDocGetRootElement(doc), [&](const xmlNode* child) {
        // Assigns the whole record, so a later history replaces an earlier one; without any, both
        // lists stay empty.
        if (hasLocalName(child, "history")) info = readHistory(child);
    });
    return info;
}

}  // namespace lumbra
