#pragma once
// The XML Schemas compiled into the library, by file name. Nothing is read from disk.

#include <map>
#include <string>

namespace lumbra {

// The standard location of the W3C schema for the xml: attributes, which is also its key.
extern const char* const xmlNamespaceSchemaLocation;

std::string stripLeadingDotSlash(const std::string& name);
bool hasEmbeddedSchema(const std::string& name);
// Fails "valid schema" when no schema of that name is embedded; the text lives for the process.
const std::string& embeddedSchemaText(const std::string& name);

const std::map<std::string, std::string>& embeddedSchemaRegistry();

}  // namespace lumbra
