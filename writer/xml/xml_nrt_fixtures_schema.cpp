// The core library's schema check of a document, kept in its own file: libxml2's names clash
// with the writer library's.
#include <string>

#include "core/sidecar/recording_sink.h"
#include "core/sidecar/xml_file_type.h"
#include "core/sidecar/xml_layer.h"

// True when text is valid against the embedded schema of its kind; findings gets what libxml2 said.
bool validAgainstEmbeddedSchema(const std::string& text, std::string* findings) {
    lumbra::registerSchemaInputCallbacks();
    lumbra::test::RecordingSink sink;
    const auto doc = lumbra::makeSharedDoc(lumbra::readXmlFromMemory(text, nullptr, &sink));
    bool valid = false;
    if (doc) {
        const lumbra::XmlFileTypeInfo info = lumbra::detectXmlFileType(doc.get());
        valid = info.type != lumbra::XmlFileType::None &&
                lumbra::validateAgainstSchema(doc.get(), lumbra::schemaNameForKind(info.type), nullptr, &sink);
    }
    for (const auto& f : sink.findings) *findings += f.text + "\n";
    return valid && sink.findings.empty();
}
