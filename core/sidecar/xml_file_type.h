#pragma once
// Which of the disc layout's document kinds a parsed document is, and the version it declares.
// Detection also rewrites the document to the one embedded schema version of its kind.

#include <cstdint>
#include <ostream>
#include <string>
#include <libxml/tree.h>

namespace lumbra {

enum class XmlFileType : std::int32_t {
    None = 0,
    CueupInfo = 1,
    DiscMeta = 2,
    ClipInfo = 3,
    EditList = 4,
    TakeInfo = 5,
    MediaPro = 6,
    NonRealTimeMeta = 7,
};

// Target namespace of the embedded media-profile schema.
extern const char* const mediaProfileNamespace;

struct XmlFileTypeInfo {
    XmlFileType type = XmlFileType::None;
    float version = 0;  // 0: unknown kind, or newer than the embedded schema
};

XmlFileTypeInfo detectXmlFileType(xmlDoc* doc);

// The root's version under one rule; 0 when the rule does not match.
float matchRootElement(const xmlNode* root, const std::string& name, const std::string& prefix,
                       const std::string& suffix, const std::string& versionAttribute);

void setNamespaceHref(xmlNs* ns, const std::string& uri);
void normaliseLibNamespace(xmlNode* root);

// Fails "unknown file type" for None.
std::string schemaNameForKind(XmlFileType type);

std::ostream& operator<<(std::ostream& out, XmlFileType type);

}  // namespace lumbra
