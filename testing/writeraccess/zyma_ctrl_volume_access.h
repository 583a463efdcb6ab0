#pragma once
// What the writer's tests see and reset in the process-wide disc control state.

#include <cstdint>
#include "writer/disc/zyma_ctrl_volume.h"

struct ZymaCtrlVolumeTestAccess {
    // Over every volume root.
    static int openCounter() { return ZymaCtrlVolume::openCounter(); }
    static int privilegedCounter() { return ZymaCtrlVolume::privilegedCounter(); }
    static std::uint32_t executionState() { return ZymaCtrlVolume::executionState(); }
    // Every count, medium and mode back to a fresh process's.
    static void reset() { ZymaCtrlVolume::resetForTest(); }
};
