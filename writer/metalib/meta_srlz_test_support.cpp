/*
 * Parses a text, detects its kind and validates it against that kind's schema, returning the
 * outcome as one string. Reader and validator share one sink, so a text that validates still comes
 * back non-empty when a finding was recorded.
 */
#include "writer/metalib/meta_srlz_test_support.h"

#include "core/sidecar/recording_sink.h"
#include "core/sidecar/xml_file_type.h"
#include "core/sidecar/xml_layer.h"

std::string schemaFindings(const std::string& text) {
    lumbra::test::RecordingSink sink;
    auto doc = lumbra::makeSharedDoc(lumbra::readXmlFromMemory(text, nullptr, &sink));
    if (!doc) return "not well-formed";
    lumbra::XmlFileTypeInfo info = lumbra::detectXmlFileType(doc.get());
    if (info.type == lumbra::XmlFileType::None) return "unknown kind";
    std::string found;
    if (!lumbra::validateAgainstSchema(doc.get(), lumbra::schemaNameForKind(info.type), nullptr, &sink))
        found = "invalid";
    for (const auto& f : sink.findings) found += "; " + f.text;
    return found;
}
