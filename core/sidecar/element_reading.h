#pragma once
// Small helpers the side-file parsers share for walking elements and attributes by local name.

#include <optional>
#include <string>
#include <utility>
#include <libxml/tree.h>
#include "core/sidecar/positioned.h"
#include "core/sidecar/value_parsers.h"

namespace lumbra {
namespace reading {

inline const xmlChar* xmlText(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

inline bool hasLocalName(const xmlNode* node, const char* name) {
    return node->name && xmlStrcmp(node->name, xmlText(name)) == 0;
}

inline bool isElement(const xmlNode* node) { return node->type == XML_ELEMENT_NODE; }

// The root's namespace URI; empty when it has none.
inline std::string namespaceOf(const xmlNode* node) {
    return node->ns && node->ns->href ? reinterpret_cast<const char*>(node->ns->href) : "";
}

// The value of one attribute node as written.
inline std::string attributeValue(const xmlAttr* attribute) {
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attribute));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// Calls visit(name, value) for every attribute in document order.
template <typename Visit>
void forEachAttribute(const xmlNode* node, Visit visit) {
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next)
        if (attribute->name)
            visit(std::string(reinterpret_cast<const char*>(attribute->name)),
                  attributeValue(attribute));
}

// Calls visit(child) for every element child in document order.
template <typename Visit>
void forEachElement(const xmlNode* node, Visit visit) {
    for (const xmlNode* child = node->children; child; child = child->next)
        if (isElement(child)) visit(child);
}

template <typename T>
Positioned<T> positioned(const xmlNode* node, T value) {
    return Positioned<T>{std::move(value), elementPosition(node)};
}

}  // namespace reading
}  // namespace lumbra
