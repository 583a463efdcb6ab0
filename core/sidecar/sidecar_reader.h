#pragma once
// One call per side file: open, parse, classify, insist on the kind, validate against the
// embedded schema, read into the model. Every failure is a FileReaderException naming the file;
// XML diagnostics reach the sink as they arise.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <libxml/tree.h>
#include "core/sidecar/cueup_info.h"
#include "core/sidecar/disc_meta.h"
#include "core/sidecar/edl.h"
#include "core/sidecar/media_profile.h"
#include "core/sidecar/nrt_meta.h"
#include "core/sidecar/xml_file_type.h"
#include "core/sidecar/xml_layer.h"
#include "core/util/locator.h"

namespace lumbra {

class FileReaderException : public std::runtime_error {
public:
    explicit FileReaderException(const std::string& text) : std::runtime_error(text) {}
};

// No real side file comes near this; a larger one is refused before it is parsed.
constexpr std::int64_t kMaxSideFileBytes = 16 * 1024 * 1024;

// The last component of the path, as the reader's messages name the file.
std::string sidecarFileName(const std::string& path);

MediaProfile readMediaProfile(const std::string& path, ErrorHandler* sink);
DiscMeta readDiscMeta(const std::string& path, ErrorHandler* sink);
CueupInfo readCueupInfo(const std::string& path, ErrorHandler* sink);
NonRealTimeMeta readNonRealTimeMeta(const std::string& path, ErrorHandler* sink);
// Accepts clip-information, edit-list and take-information documents.
Edl readEdl(const std::string& path, ErrorHandler* sink);

std::shared_ptr<xmlDoc> loadSidecarXml(const std::string& path, ErrorHandler* sink,
                                       XMLLocator* locator);
std::shared_ptr<xmlDoc> readSidecarOfKind(const std::string& path, XmlFileType expected,
                                          float* version, ErrorHandler* sink, XMLLocator* locator);
std::shared_ptr<xmlDoc> loadSidecarXmlOfAnyType(const std::string& path, XmlFileType* type,
                                                float* version, ErrorHandler* sink,
                                                XMLLocator* locator);
std::shared_ptr<xmlDoc> loadEdlXml(const std::string& path, ErrorHandler* sink, XMLLocator* locator);
void validateSidecarXml(xmlDoc* doc, XmlFileType type, ErrorHandler* sink, XMLLocator* locator,
                        const std::string& documentName = std::string());

}  // namespace lumbra
