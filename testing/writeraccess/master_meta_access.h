#pragma once
// What the writer's tests change in the clip's master metadata: the non-real-time text parser.

#include <utility>
#include "writer/metafiles/rec_master_meta.h"

namespace MasterMetadata {

struct MasterMetadataTestAccess {
    // Null restores the metadata library's parser.
    static void setNrtParser(NrtParser parser) { NrtParserTestHooks::setParser(std::move(parser)); }
};

}  // namespace MasterMetadata
