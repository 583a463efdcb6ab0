// The sidecar XML layer: parse, kind detection with its version rewrite, and validation against
// the embedded schema of the detected kind.
#include <memory>
#include <stdexcept>
#include <string>
#include "fuzz/fuzz_support.h"
#include "core/sidecar/xml_file_type.h"
#include "core/sidecar/xml_layer.h"
#include "core/util/locator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumbra::registerSchemaInputCallbacks();
    fuzzsupport::SilentErrorHandler sink;
    XMLLocator locator;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto doc = lumbra::makeSharedDoc(lumbra::readXmlFromMemory(text, &locator, &sink));
    if (!doc) return 0;
    const auto kind = lumbra::detectXmlFileType(doc.get());
    if (kind.type == lumbra::XmlFileType::None) return 0;
    lumbra::validateAgainstSchema(doc.get(), lumbra::schemaNameForKind(kind.type), &locator, &sink);
    return 0;
}
