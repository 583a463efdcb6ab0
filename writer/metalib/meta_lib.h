#pragma once
// Start of the metadata library, its twelve locks, its memory and its single parser work buffer.

#include <cstddef>
#include <cstdint>

#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_result.h"

constexpr int kMetaLockCount = 12;
constexpr std::size_t kMetaWorkBufferSize = 131072;

using MetaLockFn = std::int32_t (*)(int number, std::uint32_t spare1, std::uint32_t spare2, const char* file,
                                    int line);
struct MetaLockCallbacks {
    MetaLockFn create;
    MetaLockFn lock;
    MetaLockFn unlock;
};

struct MetaThreadId {
    std::uint32_t os;
    std::uint32_t zero;
};
using MetaThreadIdFn = std::int32_t (*)(MetaThreadId* out);

// The area must stay zero-filled and alive for the process; engineParams, when given, is the
// header/footer engine's 24-byte platform parameter record (MxfPlatformParams) and is stored there.
void initMetaLib(void* area, std::size_t size, const void* engineParams);
// True from initMetaLib until the next test reset.
bool metaLibStarted();
void xmlMemInit(void* area, std::size_t size);

std::int32_t metaLock(int number, const char* file, int line);
std::int32_t metaUnlock(int number, const char* file, int line);
#define META_LOCK(n) metaLock((n), kMetaModule, __LINE__)
#define META_UNLOCK(n) metaUnlock((n), kMetaModule, __LINE__)

void* xmlMemAlloc(std::size_t size);
void xmlMemFree(void* block);
void xmlDumpFree();
std::int32_t xmlEntryWorkBuf();
std::int32_t xmlReleaseWorkBuf();
std::int32_t xmlGetWorkBufNo();
void* xmlWorkBufAlloc();

// Tests only, through testing/writeraccess/metalib_access.h.
class MetaLibTestHooks {
    friend struct MetaLibTestAccess;
    // Replace the lock or thread-identity callbacks.
    static void setLockCallbacks(const MetaLockCallbacks* callbacks);
    static void setThreadIdCallback(MetaThreadIdFn fn);
    // Forgets all library state.
    static void reset();
};
