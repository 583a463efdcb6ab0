#pragma once
// The one way XML text enters the core: parse whole, validate against an embedded schema,
// and turn every libxml2 diagnostic into a finding with its line.

#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include "truv/ErrorHandler.h"
#include "core/util/locator.h"

namespace lumbra {

using ErrorHandler = truv::ErrorHandler;

// Holds the libxml2 release function matching one pointer type.
template <typename T>
struct XMLPointerDeleter {
    using Release = void (*)(T*);
    Release release;
    void operator()(T* p) const {
        if (p) release(p);
    }
};

inline XMLPointerDeleter<xmlDoc> xmlDocDeleter() { return {xmlFreeDoc}; }

inline std::shared_ptr<xmlDoc> makeSharedDoc(xmlDoc* doc) {
    return std::shared_ptr<xmlDoc>(doc, xmlDocDeleter());
}

// Where the diagnostics of one parse or validation go; lives on the stack of that call.
struct XmlErrorRoute {
    ErrorHandler* sink = nullptr;
    XMLLocator* locator = nullptr;
};

// A new document owned by the caller, or null when the text does not parse.
xmlDoc* readXmlDocument(std::istream& in, XMLLocator* locator, ErrorHandler* sink);
xmlDoc* readXmlFromMemory(const std::string& text, XMLLocator* locator, ErrorHandler* sink);

// True when doc is valid against the embedded schema of that name; doc is not changed. Entities
// are never expanded, so a document that refers to one is reported (naming documentName) and
// not valid.
bool validateAgainstSchema(xmlDoc* doc, const std::string& schemaName, XMLLocator* locator,
                           ErrorHandler* sink, const std::string& documentName = std::string());

// The refusal of a document that refers to an entity, naming the first one and the document
// (`line`: that reference's line); nothing when it refers to none.
std::optional<std::string> entityReferenceRefusal(xmlDoc* doc, const std::string& schemaName,
                                                  const std::string& documentName, long* line = nullptr);

// Serves embedded schemas to libxml2 by name; registers once per process, later calls do nothing.
void registerSchemaInputCallbacks();

// The attribute's value whatever its namespace; empty when absent.
std::string xmlAttributeText(const xmlNode* node, const std::string& name);

// Reports one diagnostic on the route's sink.
void forwardXmlError(const XmlErrorRoute& route, const xmlError& error);

}  // namespace lumbra
