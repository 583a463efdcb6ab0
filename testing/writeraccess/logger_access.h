#pragma once
// What the writer's tests change in the process-wide logger: a fresh one.

#include "writer/base/NorlLogger.h"

namespace NorlLogger {

struct LoggerTestAccess {
    // The next log call creates the logger anew from the settings.
    static void reset() { LoggerTestHooks::reset(); }
    static std::string familyLockPath() { return LoggerTestHooks::familyLockPath(); }
    static bool lastConfigurationLocked() { return LoggerTestHooks::lastConfigurationLocked(); }
};

}  // namespace NorlLogger
