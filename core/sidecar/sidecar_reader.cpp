/*
 * Takes a side file from its path to a validated XML tree and, in the outer functions, on to a
 * model. Loading comes first, then detection of the kind, then the entity and schema checks, and
 * only then does a model parser see the tree. One route insists on a single kind before
 * validating; the other validates any recognised kind and lets the edit-list loader narrow the
 * choice afterwards. The outer functions give up their hold on the tree when they return, so a
 * model must not keep pointers into it.
 */
#include "core/sidecar/sidecar_reader.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include "core/api/catalogue.h"
#include "core/sidecar/nrt_parser.h"
#include "core/sidecar/path.h"

namespace lumbra {
namespace {

std::string printedName(XmlFileType type) {
    std::ostringstream out;
    out << type;
    return out.str();
}

// A directory, pipe or device is never read: it could hang the check or never end.
bool isRegularFile(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file passes. If stat fails, the mode is
    // not looked at and the answer is false.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::shared_ptr<xmlDoc> loadGuarded(const std::string& path, ErrorHandler* sink,
                                    XMLLocator* locator) {
    const std::string name = sidecarFileName(path);
    if (!util::path::exists(path)) throw FileReaderException("missing file " + name);
    // From here on the resolved path is used for access, while messages keep the name the caller
    // gave.
    const std::string actual = util::path::resolve(path);
    std::ifstream in;
    // Anything but a regular file leaves the stream closed, so a folder ends in the cannot-open
    // message below.
    if (isRegularFile(actual)) in.open(actual);
    if (!in.is_open() || !in.good()) throw FileReaderException("cannot open XML file for reading: '" + name + "'");
    // Measured before parsing: a document tree costs many times the file's bytes.
    const std::int64_t size = util::path::file_size(actual);
    // The limit itself is allowed: 16777216 bytes pass, one more is refused.
    if (size > kMaxSideFileBytes)
        throw FileReaderException(velk::veridane::detailed("side file '%1%' refused - %2% bytes, more than the %3% a side file may have",
                                                           name, size, kMaxSideFileBytes));
    std::shared_ptr<xmlDoc> doc = makeSharedDoc(readXmlDocument(in, locator, sink));
    if (!doc) throw FileReaderException("cannot parse XML file: '" + name + "'");
    if (!xmlDocGetRootElement(doc.get()))
        throw FileReaderException("missing root node in file: '" + name + "'");
    return doc;
}

// The classic locale keeps the decimal point a dot whatever the global locale is, and fixed
// notation keeps trailing zeros: 2.3 becomes 2.30.
std::string twoDecimals(float version) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed);
    out.precision(2);
    out << version;
    return out.str();
}

}  // namespace

// The search starts at the second-last character, so a trailing separator stays with its
// component: in /a/b/ it starts at index 3, finds the slash at 2 and returns b/. The length check
// keeps size() - 2 from wrapping around.
std::string sidecarFileName(const std::string& path) {
    if (path.size() < 2) return path;
    const std::string::size_type separator = path.find_last_of("\\/", path.size() - 2);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::shared_ptr<xmlDoc> loadSidecarXml(const std::string& path, ErrorHandler* sink,
                                       XMLLocator* locator) {
    registerSchemaInputCallbacks();
    try {
        return loadGuarded(path, sink, locator);
    } catch (const FileReaderException&) {
        // This handler must stay ahead of the broader one, which would catch this type too.
        throw;
    } catch (const std::exception& error) {
        // Other exceptions, such as one thrown by the sink during parsing, keep their text but
        // change type.
        throw FileReaderException(error.what());
    }
}

void validateSidecarXml(xmlDoc* doc, XmlFileType type, ErrorHandler* sink, XMLLocator* locator,
                        const std::string& documentName) {
    // The schema depends on the kind alone, so all versions of one kind meet the same schema.
    const std::string schema = schemaNameForKind(type);
    // The refusal is the reason the reader gives: a caller that reads without a sink still learns it.
    if (const auto refusal = entityReferenceRefusal(doc, schema, documentName)) throw FileReaderException(*refusal);
    if (!validateAgainstSchema(doc, schema, locator, sink))
        throw FileReaderException("XSD Validation failed '" + schema + "'");
}

std::shared_ptr<xmlDoc> readSidecarOfKind(const std::string& path, XmlFileType expected,
                                          float* version, ErrorHandler* sink, XMLLocator* locator) {
    std::shared_ptr<xmlDoc> doc = loadSidecarXml(path, sink, locator);
    const XmlFileTypeInfo info = detectXmlFileType(doc.get());
    // Written before the kind check, so the caller has the version even when that check throws.
    if (version) *version = info.version;
    if (info.type != expected)
        throw FileReaderException("Not expected file type. Expected '" + printedName(expected) + "'");
    validateSidecarXml(doc.get(), expected, sink, locator, sidecarFileName(path));
    return doc;
}

std::shared_ptr<xmlDoc> loadSidecarXmlOfAnyType(const std::string& path, XmlFileType* type,
                                                float* version, ErrorHandler* sink,
                                                XMLLocator* locator) {
    std::shared_ptr<xmlDoc> doc = loadSidecarXml(path, sink, locator);
    const XmlFileTypeInfo info = detectXmlFileType(doc.get());
    if (type) *type = info.type;
    if (version) *version = info.version;
    if (info.type == XmlFileType::None)
        throw FileReaderException("unsupported xml file type. '" + sidecarFileName(path) + "'");
    validateSidecarXml(doc.get(), info.type, sink, locator, sidecarFileName(path));
    return doc;
}

std::shared_ptr<xmlDoc> loadEdlXml(const std::string& path, ErrorHandler* sink, XMLLocator* locator) {
    XmlFileType type = XmlFileType::None;
    float version = 0;
    std::shared_ptr<xmlDoc> doc = loadSidecarXmlOfAnyType(path, &type, &version, sink, locator);
    // The document has already passed the schema of its own kind. A valid document of another kind
    // therefore fails here, an invalid one earlier with the schema message.
    if (type != XmlFileType::ClipInfo && type != XmlFileType::EditList &&
        type != XmlFileType::TakeInfo)
        throw FileReaderException("Not an edl file type");
    return doc;
}

MediaProfile readMediaProfile(const std::string& path, ErrorHandler* sink) {
    XMLLocator locator;
    float version = 0;
    std::shared_ptr<xmlDoc> doc =
        readSidecarOfKind(path, XmlFileType::MediaPro, &version, sink, &locator);
    // Detection has already rewritten the document's own version attribute.
    return MediaProfileParser().parse(doc.get(), twoDecimals(version));
}

DiscMeta readDiscMeta(const std::string& path, ErrorHandler* sink) {
    XMLLocator locator;
    float version = 0;
    std::shared_ptr<xmlDoc> doc =
        readSidecarOfKind(path, XmlFileType::DiscMeta, &version, sink, &locator);
    return DiscMetaParser().parse(doc.get());
}

CueupInfo readCueupInfo(const std::string& path, ErrorHandler* sink) {
    XMLLocator locator;
    float version = 0;
    std::shared_ptr<xmlDoc> doc =
        readSidecarOfKind(path, XmlFileType::CueupInfo, &version, sink, &locator);
    // A value the schema admits can still be refused at this step, as a cue-up rate of 12 is.
    return CueupInfoParser().parse(doc.get());
}

NonRealTimeMeta readNonRealTimeMeta(const std::string& path, ErrorHandler* sink) {
    XMLLocator locator;
    float version = 0;
    std::shared_ptr<xmlDoc> doc =
        readSidecarOfKind(path, XmlFileType::NonRealTimeMeta, &version, sink, &locator);
    return NonRealTimeMetaParser().parse(doc.get());
}

Edl readEdl(const std::string& path, ErrorHandler* sink) {
    XMLLocator locator;
    std::shared_ptr<xmlDoc> doc = loadEdlXml(path, sink, &locator);
    return EdlParser().parse(doc.get());
}

}  // namespace lumbra
