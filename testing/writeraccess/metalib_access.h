#pragma once
// What the writer's tests change in the metadata library: its lock and thread-identity callbacks,
// and a fresh library, whole or only its timecode reports or platform parameters.

#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_timecode.h"
#include "writer/metalib/mxf_platform.h"

struct MetaLibTestAccess {
    // Null sets none: every lock then fails.
    static void setLockCallbacks(const MetaLockCallbacks* callbacks) { MetaLibTestHooks::setLockCallbacks(callbacks); }
    static void setThreadIdCallback(MetaThreadIdFn fn) { MetaLibTestHooks::setThreadIdCallback(fn); }
    // Forgets all library state, the UMID generator's, the timecode reports and the platform
    // parameters with it.
    static void reset() { MetaLibTestHooks::reset(); }
    static void resetTimecode() { TimecodeTestHooks::reset(); }
    static void resetPlatformInfo() { MxfPlatformTestHooks::reset(); }
};
