#pragma once
// Turns a writer's DOM document into the bytes of its file: children in the order of the kind's
// schema, pretty-printed UTF-8 without blank lines, the kind's namespace versions.

#include <cstdint>
#include <string>

#include <xercesc/dom/DOM.hpp>

#include "writer/metafiles/mf_stream_writer.h"

namespace NorlWriter {

enum DocumentKind : std::int32_t {
    kAliasDocument = 0,
    kIndexDocument = 1,
    kEditlistDocument = 2,
    kNrtMetaDocument = 3,
    kClipInfoDocument = 4,
    kDiscMetaDocument = 5,
    kDiscInfoDocument = 6,
    kComponentInfoDocument = 7,
};

using Norl23ModeQuery = bool (*)();
// Tests only, through testing/writeraccess/metafiles_access.h: the older-versions mode asked of
// this query in place of the volume's setting.
class Norl23ModeTestHooks {
    friend struct MetafilesTestAccess;
    // Null restores the volume's setting.
    static void setQuery(Norl23ModeQuery query);
};
// The process-wide older-versions mode, read at the moment of each store.
bool isNorl23Mode();

// Empty when the kind has none (or is not rewritten).
std::string defaultNamespaceFor(std::int32_t kind, bool norl23);
std::string libNamespaceFor(std::int32_t kind, bool norl23);

void reorderChildren(xercesc::DOMDocument& document, std::int32_t kind);
std::string removeBlankLines(const std::string& text);
// Rewrites the declarations of the document element's start tag only.
std::string rewriteNamespaces(const std::string& text, std::int32_t kind, bool norl23);

// Kinds 1 to 7; throws ImplException.
void storeDocument(xercesc::DOMDocument& document, xercesc::DOMLSSerializer& writer, std::int32_t kind,
                   SharedByteBuffer& out);

// ALIAS.XML (kind 0): the document read into the alias record and written by the metadata
// library's alias-list serializer; throws ImplException (kErrSerialize).
void aliasStore(xercesc::DOMDocument& document, SharedByteBuffer& out);

std::string toHexText(const std::uint8_t* bytes, std::size_t count);

}  // namespace NorlWriter
