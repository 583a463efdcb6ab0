#pragma once

#include "testing/mxfsynth/mxfsynth/description.h"
#include "testing/mxfsynth/mxfsynth/layout.h"

namespace mxfsynth {

struct BuildResult {
    Bytes bytes;
    Layout layout; // of the clean file; `layout.changes` lists what the defects rewrote
};

// Throws std::invalid_argument on a description that cannot be laid out (e.g. no header partition).
BuildResult build(const FileDescription& description);

// Writes the file and returns its layout; throws std::runtime_error when the file cannot be written.
Layout buildFile(const FileDescription& description, const std::string& path);

// The primer the builder writes for these sets: (tag, UL) in first-use order.
std::vector<std::pair<uint16_t, UL>> primerEntries(const std::vector<MetadataSet>& sets);

// One local set as KLV, its length in at least `berSize` bytes; a property value over 65535
// bytes throws.
Bytes serialiseSet(const MetadataSet& set, int berSize);

} // namespace mxfsynth
