/*
 * Guards one process-wide pair of function pointers with a mutex; callers get a copy, so create
 * and destroy come from the same set.
 */
#include "app/core_library.h"

#include <mutex>

namespace {
std::mutex g_mutex;
CoreLibrary g_library;
}  // namespace

void setCoreLibrary(const CoreLibrary& library) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_library = library;
}

CoreLibrary coreLibrary() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_library;
}
