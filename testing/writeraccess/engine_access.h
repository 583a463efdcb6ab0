#pragma once
// What the writer's tests change in the recording engine: fakes in place of its clip object and
// engine, a refused worker thread, forced cuts and recordable maxima, a stand-in for the clip's
// non-real-time metadata writer, and the engine's queue.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include "writer/recording/rec_clip_end.h"
#include "writer/recording/rec_engine_driver.h"
#include "writer/recording/rec_engine_output.h"
#include "writer/recording/rec_engine_seam.h"

namespace NorlWriter {

struct EngineTestAccess {
    using MakeClip = std::function<std::shared_ptr<ClipObject>(const std::wstring& root, const std::wstring& name,
                                                               std::uint32_t namingMode)>;
    using MakeEngine =
        std::function<std::shared_ptr<TRUVDriver2>(std::shared_ptr<TRUVSource2>, std::shared_ptr<ClipObject>)>;

    // Empty makers and no refusal restore the library's own.
    static void setFakes(MakeClip makeClip, MakeEngine makeEngine, bool refuseThread) {
        EngineSeam::Fakes fakes;
        fakes.makeClip = std::move(makeClip);
        fakes.makeEngine = std::move(makeEngine);
        fakes.refuseThread = refuseThread;
        EngineSeam::setFakes(std::move(fakes));
    }
    static void clearFakes() { EngineSeam::setFakes({}); }

    // An empty function removes the adjustment.
    static void setClipCutAdjustment(std::function<void(ClipCutOutcome&)> adjust) {
        EngineOutputTestHooks::setClipCutAdjustment(std::move(adjust));
    }
    // A negative value removes the maximum.
    static void setMaxRecordableFrames(std::int64_t frames) { EngineOutputTestHooks::setMaxRecordableFrames(frames); }

    // An empty writer restores the library's own clip non-real-time metadata writer.
    static void setClipNrtDocumentWriter(ClipNrtDocumentWriter writer) {
        ClipEndTestHooks::setNrtDocumentWriter(std::move(writer));
    }

    static void dropNewest(TRUVDriver2Impl& engine, std::size_t n) { engine.dropNewest(n); }
};

}  // namespace NorlWriter
