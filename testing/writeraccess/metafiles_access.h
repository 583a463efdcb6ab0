#pragma once
// What the writer's tests change in the metadata file writers: a stand-in for the engine's general
// metadata check, a watch on the index writes and the steps of the safe replacement, and the
// older-versions mode.

#include <functional>
#include <string>
#include <utility>

#include "writer/metafiles/mf_pict_pointer_writer.h"
#include "writer/metafiles/mf_safe_replace.h"
#include "writer/metafiles/mf_store.h"

namespace NorlWriter {

struct MetafilesTestAccess {
    // Null restores the engine's check.
    static void setGenMetaJudge(GenMetaJudge judge) { GenMetaTestHooks::setJudge(judge); }
    // Called after each new index file; null removes it.
    static void setIndexCacheClear(std::function<void()> clear) { IndexCacheTestHooks::setClear(std::move(clear)); }
    // Called before each step that changes the disc, with the step's name and path; null removes it.
    static void setReplaceStepHook(std::function<void(const char* step, const std::wstring& path)> hook) {
        ReplaceStepTestHooks::setHook(std::move(hook));
    }
    // Null restores the volume's setting.
    static void setNorl23ModeQuery(Norl23ModeQuery query) { Norl23ModeTestHooks::setQuery(query); }
};

}  // namespace NorlWriter
