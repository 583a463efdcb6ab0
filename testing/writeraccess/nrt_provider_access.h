#pragma once
// What the writer's tests reset in the metadata file writers: the process-wide provider. Apart
// from the other metafiles access, so that a test without the XML parser can use it.

#include "writer/metafiles/mf_stream_writer.h"

namespace NorlWriter {

struct NRTMetaFileProviderTestAccess {
    // Forgets the process-wide provider without destroying what it refers to.
    static void reset() { NRTMetaFileProviderTestHooks::reset(); }
};

}  // namespace NorlWriter
