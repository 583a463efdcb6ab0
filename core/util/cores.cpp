/*
 * Counts the processors in the caller's affinity mask on Linux; elsewhere, or if that fails, takes
 * the hardware thread count, with 0 (unknown) becoming 1.
 */
#include "util/cores.h"

#include <thread>
#if defined(__linux__)
#include <sched.h>
#endif

namespace util {

unsigned usableCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

}  // namespace util
