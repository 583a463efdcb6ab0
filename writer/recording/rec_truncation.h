#pragma once
// How the engine cut the clip that ended last, kept for the clip writer's Close.

#include <atomic>
#include <cstdint>

enum NORL_TRUNCATE_STATUS : std::uint32_t {
    NORL_TRUNCATE_NONE = 0,
    NORL_TRUNCATE_ANNULUS = 1,
    NORL_TRUNCATE_DURATION = 2,
    NORL_TRUNCATE_AUDIO = 3,
};

namespace NorlWriter {

std::atomic<std::uint32_t>& truncateStatus();
// The engine's truncation status of the clip that ended last; Close hands it out and resets it.
void setTruncateStatus(NORL_TRUNCATE_STATUS status);

}  // namespace NorlWriter
