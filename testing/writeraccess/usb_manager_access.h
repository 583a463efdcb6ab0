#pragma once
// What the writer's tests reset in the free-space managers: the write positions kept across them.

#include "writer/volume/usb_manager.h"

namespace AnnulusFileIO {

struct USBManagerTestAccess {
    static void resetPositions() { USBManager::resetPositionsForTest(); }
};

}  // namespace AnnulusFileIO
