#pragma once
// Reads a non-real-time metadata document, already brought to version 2.10 and validated
// against its schema, into the record. Failures leave as util::assertion_failure or
// boost::bad_lexical_cast; the first one ends the parse.

#include <libxml/tree.h>
#include "core/sidecar/nrt_meta.h"

namespace lumbra {

class NonRealTimeMetaParser {
public:
    NonRealTimeMetaParser() = default;
    virtual ~NonRealTimeMetaParser() = default;

    // The document is only read and may be freed as soon as this returns.
    NonRealTimeMeta parse(const xmlDoc* doc) const;

    // True for the root NonRealTimeMeta in the 2.10 namespace; fails "has root node".
    bool isNonRealTimeMeta(const xmlDoc* doc) const;
};

}  // namespace lumbra
