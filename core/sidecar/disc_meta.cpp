/*
 * Turns a parsed disc document into a DiscMeta. parse checks the root's name and namespace, then
 * sorts the root's children by local name into the fields, with small readers for the elements
 * that carry several attributes. Dates start at the current time and are overwritten when the
 * document gives one.
 */
#include "core/sidecar/disc_meta.h"

#include "core/companion/umid_generation.h"
#include "core/sidecar/element_reading.h"
#include "core/sidecar/value_parsers.h"
#include "core/util/assertion.h"

namespace lumbra {
namespace {

using namespace reading;

const char* const discMetaNamespace = "urn:schemas-lumbraMedia:discMeta:ver.2.00";

// The struct keyword is needed because DiscMeta also has a member called DiscKeyFrame, which hides
// the type of that name; UserSpecificDate below is the same case.
struct DiscMeta::DiscKeyFrame readKeyFrame(const xmlNode* node) {
    struct DiscMeta::DiscKeyFrame frame;
    forEachAttribute(node, [&](const std::string& name, const std::string& value) {
        if (name == "clipId") frame.clipId = value;
        else if (name == "uri") frame.uri = value;
        else if (name == "umid") frame.umid = parseBasicUmid(value);
        else if (name == "frameCount") frame.frameCount = parseUint32(value);
    });
    return frame;
}

struct DiscMeta::UserSpecificDate readUserDate(const xmlNode* node) {
    struct DiscMeta::UserSpecificDate date;
    // Set before the attributes are read, so a value attribute overrides it.
    date.value = makeCurrentDateTime();
    forEachAttribute(node, [&](const std::string& name, const std::string& value) {
        if (name == "value") date.value = parseNrtDateTime(value);
        else if (name == "type") date.type = value;
    });
    return date;
}

}  // namespace

// A document without InitializedDate therefore keeps the time at which parse created the record.
DiscMeta::DiscMeta() { InitializedDate.value = makeCurrentDateTime(); }

bool DiscMetaParser::isDiscMeta(const xmlDoc* doc) const {
    const xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    util::assert_true(root != nullptr, "has root node");
    return hasLocalName(root, "DiscMeta") && namespaceOf(root) == discMetaNamespace;
}

DiscMeta DiscMetaParser::parse(const xmlDoc* doc) const {
    util::assert_true(isDiscMeta(doc), "is DiscMeta");
    DiscMeta meta;
    // SubTitle and UserSpecificDate collect every occurrence; for the other elements a repeated
    // one replaces the value before it. Description is taken from the element's text, whereas
    // QarinIdRef, InitializedDate and UserDiscId come from the value attribute. Children with
    // other names are ignored.
    forEachElement(xmlDocGetRootElement(doc), [&](const xmlNode* child) {
        if (hasLocalName(child, "QarinIdRef"))
            meta.QarinIdRef = positioned(child, valueAttributeText(child));
        else if (hasLocalName(child, "InitializedDate"))
            meta.InitializedDate = positioned(child, parseNrtDateTime(valueAttributeText(child)));
        else if (hasLocalName(child, "MainTitle"))
            meta.MainTitle = readTitle(child);
        else if (hasLocalName(child, "SubTitle"))
            meta.SubTitle.push_back(readTitle(child));
        else if (hasLocalName(child, "DiscKeyFrame"))
            meta.DiscKeyFrame = positioned(child, readKeyFrame(child));
        else if (hasLocalName(child, "UserSpecificDate"))
            meta.UserSpecificDate.push_back(positioned(child, readUserDate(child)));
        else if (hasLocalName(child, "UserDiscId"))
            meta.UserDiscId = positioned(child, valueAttributeText(child));
        else if (hasLocalName(child, "Description"))
            meta.Description = positioned(child, xmlElementText(child));
    });
    return meta;
}

}  // namespace lumbra
