/*
 * Decides which kind of document an XML tree holds by trying a table of rules on the root
 * element's name and namespace. The first rule that yields a version other than 0 wins. The tree
 * is then changed in place to declare the one version the kind's schema expects, while the version
 * found before the change is what gets returned. The same table supplies the schema name and the
 * printed name of a kind, so a new kind needs a row here.
 */
#include "core/sidecar/xml_file_type.h"

#include <map>
#include <sstream>
#include "core/util/assertion.h"
#include "core/sidecar/xml_layer.h"
#include "core/util/text_affixes.h"

namespace lumbra {

const char* const mediaProfileNamespace = "urn:schemas-lumbraMedia:mediaProfile";

namespace {

// A prefix without a version, so a declaration of any lib version is found and replaced by the one
// below.
const char* const libNamespacePrefix = "urn:schemas-lumbraMedia:lib";
const char* const libNamespace = "urn:schemas-lumbraMedia:lib:ver.2.00";

// One row a kind, in the order detection tries them.
struct KindRule {
    XmlFileType type;
    const char* printedName;
    const char* rootName;
    const char* prefix;
    // Tells apart kinds that share root name and prefix: the three smil rows differ only in this
    // part of the match.
    const char* suffix;
    const char* versionAttribute;  // empty: the version is in the namespace
    float versionLimit;            // above it the version is reported as 0; 0: no limit
    const char* embeddedNamespace; // empty: the version attribute is rewritten instead
    // True where lib namespaces declared on the root are moved to the embedded version as well.
    bool rewritesLib;
    const char* schema;
};

const KindRule kindRules[] = {
    {XmlFileType::CueupInfo, "CueupInfo", "cueupinfo", "urn:schemas-lumbraMedia:cueupinfo", "", "",
     2.1f, "urn:schemas-lumbraMedia:cueupinfo:ver.2.10", false, "cueupinfoV210.xsd"},
    {XmlFileType::DiscMeta, "DiscMeta", "DiscMeta", "urn:schemas-lumbraMedia:discMeta", "", "",
     2.0f, "urn:schemas-lumbraMedia:discMeta:ver.2.00", true, "DiscMetaV200.xsd"},
    {XmlFileType::ClipInfo, "ClipInfo", "smil", "urn:schemas-lumbraMedia:edl", ":clipInfo", "",
     2.1f, "urn:schemas-lumbraMedia:edl:ver.2.10:clipInfo", false, "edl_clipinfoV210.xsd"},
    {XmlFileType::EditList, "EditList", "smil", "urn:schemas-lumbraMedia:edl", ":editList", "",
     2.1f, "urn:schemas-lumbraMedia:edl:ver.2.10:editList", false, "edl_editlistV210.xsd"},
    {XmlFileType::TakeInfo, "TakeInfo", "smil", "urn:schemas-lumbraMedia:edl", ":takeInfo", "",
     2.1f, "urn:schemas-lumbraMedia:edl:ver.2.10:takeInfo", false, "edl_takeinfoV210.xsd"},
    {XmlFileType::MediaPro, "MediaPro", "MediaProfile", mediaProfileNamespace, "", "version", 0,
     "", false, "MediaProfileV230.xsd"},
    {XmlFileType::NonRealTimeMeta, "NonReadTimeMeta", "NonRealTimeMeta",
     "urn:schemas-lumbraMedia:nonRealTimeMeta", "", "", 2.1f,
     "urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10", true, "NonRealTimeMetaV210.xsd"},
};

// Written over the version attribute of a media profile, whose namespace carries no version.
const char* const embeddedMediaProfileVersion = "2.30";

const KindRule* ruleFor(XmlFileType type) {
    for (const KindRule& rule : kindRules)
        if (rule.type == type) return &rule;
    // Reached for None, which has no row, so callers have to handle null.
    return nullptr;
}

using util::endsWith;
using util::startsWith;

std::string text(const xmlChar* value) {
    return value ? reinterpret_cast<const char*>(value) : "";
}

// The whole text as a float the way a standard stream reads it, or 0.
float toVersion(const std::string& versionText) {
    std::istringstream in(versionText);
    // The classic locale makes the point the decimal separator whatever the global locale is.
    // Since blanks are not skipped, a leading one makes the text unreadable.
    in.imbue(std::locale::classic());
    in >> std::noskipws;
    float value = 0;
    if (!(in >> value)) return 0;
    // Trailing characters make the whole text invalid: "2.10" gives 2.1, but "2.1x" gives 0.
    if (in.peek() != std::char_traits<char>::eof()) return 0;
    return value;
}

}  // namespace

// The result 0 means no match and also covers a version that cannot be read, so a root with the
// right name but a damaged version is not recognised.
float matchRootElement(const xmlNode* root, const std::string& name, const std::string& prefix,
                       const std::string& suffix, const std::string& versionAttribute) {
    if (text(root->name) != name) return 0;
    const std::string uri = root->ns ? text(root->ns->href) : "";
    if (!startsWith(uri, prefix) || !endsWith(uri, suffix)) return 0;
    // Prefix and suffix may overlap in a short URI: "a:bc" starts with "a:b" and ends with ":bc".
    // Without this check the unsigned subtraction below would wrap.
    if (uri.size() < prefix.size() + suffix.size()) return 0;
    if (!versionAttribute.empty()) return toVersion(xmlAttributeText(root, versionAttribute));

    const std::string middle = uri.substr(prefix.size(), uri.size() - prefix.size() - suffix.size());
    // A namespace with nothing between prefix and suffix counts as version 1.
    if (middle.empty()) return 1.0f;
    // For "urn:schemas-lumbraMedia:edl:ver.2.10:clipInfo" the middle is ":ver.2.10", which gives
    // 2.1. A longer name that merely begins with the prefix fails here.
    const std::string marker = ":ver.";
    if (!startsWith(middle, marker)) return 0;
    return toVersion(middle.substr(marker.size()));
}

void setNamespaceHref(xmlNs* ns, const std::string& uri) {
    // The namespace owns its href and libxml2 releases it with xmlFree, so the new text must come
    // from the library's allocator. It is copied before the old one is freed, so a failed copy
    // leaves the namespace intact.
    xmlChar* copy = xmlStrdup(reinterpret_cast<const xmlChar*>(uri.c_str()));
    util::assert_true(copy != nullptr, "namespace copied");
    if (ns->href) xmlFree(const_cast<xmlChar*>(ns->href));
    ns->href = copy;
}

void normaliseLibNamespace(xmlNode* root) {
    // Only declarations on the given element are visited, not those on its descendants.
    for (xmlNs* ns = root->nsDef; ns; ns = ns->next)
        if (startsWith(text(ns->href), libNamespacePrefix)) setNamespaceHref(ns, libNamespace);
}

XmlFileTypeInfo detectXmlFileType(xmlDoc* doc) {
    xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    util::assert_true(root != nullptr, "has root node");
    for (const KindRule& rule : kindRules) {
        const float version =
            matchRootElement(root, rule.rootName, rule.prefix, rule.suffix, rule.versionAttribute);
        if (version == 0) continue;
        if (rule.versionAttribute[0] != '\0') {
            // The version was read into a local above, so overwriting the attribute does not
            // affect the result.
            xmlSetProp(root, reinterpret_cast<const xmlChar*>(rule.versionAttribute),
                       reinterpret_cast<const xmlChar*>(embeddedMediaProfileVersion));
        } else {
            // The root has a namespace here, since a match without a version attribute needs a URI
            // that begins with the non-empty prefix. Elements refer to the shared namespace
            // object, so those using it move to the new URI together.
            setNamespaceHref(root->ns, rule.embeddedNamespace);
            if (rule.rewritesLib) normaliseLibNamespace(root);
        }
        // The limit itself is not newer: "2.10" reads as the same float as 2.1f. A version 2.20 is
        // reported as 0, but the kind is still returned and the tree already rewritten.
        const bool newer = rule.versionLimit != 0 && version > rule.versionLimit;
        return {rule.type, newer ? 0.0f : version};
    }
    // No rule matched: the kind is None, the version 0 and the tree unchanged.
    return {};
}

std::string schemaNameForKind(XmlFileType type) {
    const KindRule* rule = ruleFor(type);
    util::assert_true(rule != nullptr, "unknown file type");
    return rule->schema;
}

std::ostream& operator<<(std::ostream& out, XmlFileType type) {
    const KindRule* rule = ruleFor(type);
    return out << (rule ? rule->printedName : "unknown");
}

}  // namespace lumbra
