#pragma once
// What the writer's tests force in the picture bookkeeping: a fresh book, the outcome every clip
// reports, and the duration state of the clip being recorded.

#include <cstdint>
#include "writer/metafiles/pict_manager.h"

struct PictureManagerTestAccess {
    static void reset() { PictureManager::resetForTest(); }
    // Until reset with -1.
    static void setResultStatus(std::int32_t status) { PictureManager::setResultStatusForTest(status); }
    static void setDurationState(PictureManager& book, std::int32_t status) { book.setDurationStateForTest(status); }
};
