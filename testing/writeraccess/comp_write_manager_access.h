#pragma once
// What the writer's tests change in a component's write manager: a smaller annulus.

#include <cstdint>
#include "writer/component/comp_write_manager.h"

namespace AnnulusFileIO {

struct ComponentWriteManagerTestAccess {
    static void setAnnulusSize(ComponentWriteManager& manager, std::uint64_t bytes) { manager.m_annulusSize = bytes; }
};

}  // namespace AnnulusFileIO
