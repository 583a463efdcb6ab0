#pragma once
// What the writer's tests change in the metadata file writers: a stand-in for the engine's general
// metadata check, and a watch on the index writes of the safe replacement.

#include <functional>
#include <utility>

#include "writer/metafiles/mf_pict_pointer_writer.h"
#include "writer/metafiles/mf_safe_replace.h"

namespace NorlWriter {

struct MetafilesTestAccess {
    // Null restores the engine's check.
    static void setGenMetaJudge(GenMetaJudge judge) { GenMetaTestHooks::setJudge(judge); }
    // Called after each new index file; null removes it.
    static void setIndexCacheClear(std::function<void()> clear) { IndexCacheTestHooks::setClear(std::move(clear)); }
};

}  // namespace NorlWriter
