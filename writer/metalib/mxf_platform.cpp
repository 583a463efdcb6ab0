/*
 * Keeps one process-wide record of device kind, version and two 8-byte tags, written by
 * mxfSetPlatformInfo and copied out by mxfGetPlatformInfo, both under lock 11. Until a record has
 * been stored, reading gives -1. In both calls -2 means the lock failed and nothing was copied, -3
 * that the unlock failed after the copying.
 */
#include "writer/metalib/mxf_platform.h"

#include <cstring>

#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"

namespace {
// The engine module its lock failures are logged under.
constexpr const char* kMehfModule = "src\\mxf_common_misc";
constexpr const char* kMetaModule = kMehfModule;

struct PlatformInfo {
    bool stored;
    std::int32_t deviceKind, version;
    std::uint8_t first[8], second[8];
};
PlatformInfo g_platform{};

}  // namespace

std::int32_t mxfSetPlatformInfo(std::int32_t deviceKind, std::int32_t version, const std::uint8_t* firstTag,
                                const std::uint8_t* secondTag) {
    if (META_LOCK(11) != 0) {
        metaErrorLog("MetaErr", 11, 0, 0, kMehfModule, __LINE__);
        return -2;
    }
    g_platform.stored = true;
    g_platform.deviceKind = deviceKind;
    g_platform.version = version;
    // Cleared first so that a null tag is stored as zeros and does not leave the previous tag
    // behind.
    std::memset(g_platform.first, 0, 8);
    std::memset(g_platform.second, 0, 8);
    if (firstTag) std::memcpy(g_platform.first, firstTag, 8);
    if (secondTag) std::memcpy(g_platform.second, secondTag, 8);
    if (META_UNLOCK(11) != 0) {
        metaErrorLog("MetaErr", 11, 1, 0, kMehfModule, __LINE__);
        return -3;
    }
    return 0;
}

// Null outputs are skipped, and with nothing stored the outputs stay untouched.
std::int32_t mxfGetPlatformInfo(std::int32_t* deviceKind, std::int32_t* version, std::uint8_t* firstTag,
                                std::uint8_t* secondTag) {
    if (META_LOCK(11) != 0) {
        metaErrorLog("MetaErr", 11, 0, 0, kMehfModule, __LINE__);
        return -2;
    }
    // Copied under the lock, because the return value is chosen after the unlock.
    const bool stored = g_platform.stored;
    if (stored) {
        if (deviceKind) *deviceKind = g_platform.deviceKind;
        if (version) *version = g_platform.version;
        if (firstTag) std::memcpy(firstTag, g_platform.first, 8);
        if (secondTag) std::memcpy(secondTag, g_platform.second, 8);
    }
    if (META_UNLOCK(11) != 0) {
        metaErrorLog("MetaErr", 11, 1, 0, kMehfModule, __LINE__);
        return -3;
    }
    return stored ? 0 : -1;
}

void MxfPlatformTestHooks::reset() { g_platform = PlatformInfo{}; }
