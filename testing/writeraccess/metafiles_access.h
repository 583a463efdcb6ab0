#pragma once
// What the writer's tests change in the metadata file writers: a stand-in for the engine's general
// metadata check.

#include "writer/metafiles/mf_pict_pointer_writer.h"

namespace NorlWriter {

struct MetafilesTestAccess {
    // Null restores the engine's check.
    static void setGenMetaJudge(GenMetaJudge judge) { GenMetaTestHooks::setJudge(judge); }
};

}  // namespace NorlWriter
