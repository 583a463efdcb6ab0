#include "core/sidecar/schema_registry.h"

#include <utility>
#include <vector>
#include "core/util/assertion.h"

namespace lumbra {

// Filled by the build from the .xsd files beside this source.
const std::vector<std::pair<const char*, const char*>>& embeddedSchemaTexts();

const char* const xmlNamespaceSchemaLocation = "http://www.w3.org/2001/xml.xsd";

const std::map<std::string, std::string>& embeddedSchemaRegistry() {
    static const std::map<std::string, std::string> registry = [] {
        std::map<std::string, std::string> entries;
        for (const auto& [name, text] : embeddedSchemaTexts()) entries.emplace(name, text);
        return entries;
    }();
    return registry;
}

namespace {
// Build the registry while the library loads, before any thread can ask for it.
const auto& loadedRegistry = embeddedSchemaRegistry();
}  // namespace

std::string stripLeadingDotSlash(const std::string& name) {
    return name.compare(0, 2, "./") == 0 ? name.substr(2) : name;
}

bool hasEmbeddedSchema(const std::string& name) {
    return embeddedSchemaRegistry().count(stripLeadingDotSlash(name)) != 0;
}

const std::string& embeddedSchemaText(const std::string& name) {
    const auto& registry = embeddedSchemaRegistry();
    const auto found = registry.find(stripLeadingDotSlash(name));
    util::assert_true(found != registry.end(), "valid schema");
    return found->second;
}

}  // namespace lumbra
