/*
 * Starts the metadata library over one caller-supplied area and hands out its memory under
 * numbered locks. The area is split into a work buffer, which one thread at a time may claim, and
 * a shared pool for general allocations. Lock 0 guards allocation from the shared pool, and lock 1
 * guards the record of who holds the work buffer. Locking and thread identity go through
 * replaceable callbacks that stay null until initMetaLib installs the defaults, so allocating or
 * claiming before then fails.
 */
#include "writer/metalib/meta_lib.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "writer/metalib/mxf_platform.h"
#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_timecode.h"
#include "writer/metalib/meta_umid.h"
#include "platform/win32/sync.h"
#include "writer/metalib/xml_free_list.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_lib";
// Re-entrant, as the platform's mutexes are.
std::recursive_mutex g_mutex[kMetaLockCount];
// Set by defaultCreate and cleared by the test reset; lockOrUnlock refuses a number whose flag is
// not set.
bool g_created[kMetaLockCount];

// The mutexes are static objects, so creating one only marks its number as usable.
std::int32_t defaultCreate(int n, std::uint32_t, std::uint32_t, const char* file, int line) {
    if (n < 0 || n >= kMetaLockCount) {
        std::printf("error:vc_meta_com_mtx[%d]:Init line=%d, fname =%s\n", n, line, file ? file : "");
        return -1;
    }
    g_created[n] = true;
    return 0;
}

// The range check must come first, since the number then indexes both g_created and g_mutex.
// Failure is reported as -1 with the mutex untouched.
std::int32_t lockOrUnlock(bool lock, int n, std::uint32_t s1, std::uint32_t s2, const char* file, int line) {
    const char* what = lock ? "Lock" : "unlock";
    if (n < 0 || n >= kMetaLockCount) {
        std::printf("error:vc_meta_com_mtx[%d]:%s opt1=%d opt2=%d line=%d, fname =%s\n", n, what,
                    static_cast<int>(s1), static_cast<int>(s2), line, file ? file : "");
        return -1;
    }
    if (!g_created[n]) {
        std::printf("error:vc_meta_com_mtx[%d]:%s line=%d, fname =%s\n", n, what, line, file ? file : "");
        return -1;
    }
    if (lock)
        g_mutex[n].lock();
    else
        g_mutex[n].unlock();
    return 0;
}

std::int32_t defaultLock(int n, std::uint32_t s1, std::uint32_t s2, const char* file, int line) {
    return lockOrUnlock(true, n, s1, s2, file, line);
}
std::int32_t defaultUnlock(int n, std::uint32_t s1, std::uint32_t s2, const char* file, int line) {
    return lockOrUnlock(false, n, s1, s2, file, line);
}

std::int32_t osThreadId(MetaThreadId* out) {
    if (!out) return -1;
    out->os = win32::currentThreadId();
    out->zero = 0;
    return 0;
}

// While these are null, metaLock and metaUnlock return -1 rather than call through them.
MetaLockCallbacks g_locks{nullptr, nullptr, nullptr};
MetaThreadIdFn g_threadId = nullptr;

struct WorkBufEntry {
    MetaThreadId thread;
    std::int32_t number;
    bool inUse;
};
// The single claim on the work buffer, read and changed under lock 1 by xmlEntryWorkBuf and
// xmlReleaseWorkBuf.
WorkBufEntry g_entry{{0, 0}, 0, false};
std::atomic<bool> g_started{false};

bool sameThread(const MetaThreadId& a, const MetaThreadId& b) { return a.os == b.os && a.zero == b.zero; }

void lockError(const char* op, bool unlock) {
    metaDebugPrintf(kMetaModule, __LINE__, "mutex error\n");
    char text[64];
    std::snprintf(text, sizeof text, "%s %s", op, unlock ? "MutexUnlock error" : "MutexLock error");
    META_ERR(text, 0, 0, 0);
}
}  // namespace

std::int32_t metaLock(int number, const char* file, int line) {
    return g_locks.lock ? g_locks.lock(number, 0, 0, file, line) : -1;
}

std::int32_t metaUnlock(int number, const char* file, int line) {
    return g_locks.unlock ? g_locks.unlock(number, 0, 0, file, line) : -1;
}

void MetaLibTestHooks::setLockCallbacks(const MetaLockCallbacks* callbacks) {
    g_locks = callbacks ? *callbacks : MetaLockCallbacks{nullptr, nullptr, nullptr};
}

void MetaLibTestHooks::setThreadIdCallback(MetaThreadIdFn fn) { g_threadId = fn; }

void xmlMemInit(void* area, std::size_t size) {
    // An area below kMetaWorkBufferSize leaves the work buffer with size 0; a larger one still
    // gives it just 131072 bytes.
    XMLFreeList::context(0).initialize(0, area, size < kMetaWorkBufferSize ? 0 : kMetaWorkBufferSize);
}

void initMetaLib(void* area, std::size_t size, const void* engineParams) {
    // The work buffer takes the area's first bytes, the shared pool the rest: they must not overlap.
    const std::size_t work = size < kMetaWorkBufferSize ? 0 : kMetaWorkBufferSize;
    // For an area of 0x8000000 bytes the pool starts at offset 131072 and gets 134086656 bytes. An
    // area too small for the work buffer goes to the pool whole.
    XMLFreeList::context(XMLFreeList::kSharedPoolIndex)
        .initialize(XMLFreeList::kSharedPoolIndex, static_cast<unsigned char*>(area) + work, size - work);
    xmlMemInit(area, size);
    g_threadId = osThreadId;
    // Must precede the loop below, which creates the locks through this table.
    g_locks = {defaultCreate, defaultLock, defaultUnlock};
    for (int i = 0; i < kMetaLockCount; ++i) g_locks.create(i, 0, 0, kMetaModule, __LINE__);
    if (engineParams) {
        MxfPlatformParams p;
        // Copying into a local record puts no alignment demand on the caller's pointer, but sizeof
        // p bytes must be readable there.
        std::memcpy(&p, engineParams, sizeof p);
        mxfSetPlatformInfo(p.deviceKind, p.version, p.firstTag, p.secondTag);
    }
    g_entry = {{0, 0}, 0, false};
    umidGenInit();
    metaInitNamespaceVerTbl();
    // Set last, so a thread that sees true through metaLibStarted also sees the finished set-up.
    g_started = true;
}

bool metaLibStarted() { return g_started; }

// Call with no lock held and no other thread in the library: once the created flags are cleared,
// defaultUnlock returns -1 without releasing its mutex.
void MetaLibTestHooks::reset() {
    g_started = false;
    XMLFreeList::context(0).reset();
    XMLFreeList::context(XMLFreeList::kSharedPoolIndex).reset();
    g_locks = {nullptr, nullptr, nullptr};
    g_threadId = nullptr;
    for (bool& c : g_created) c = false;
    g_entry = {{0, 0}, 0, false};
    metaSetDebugCallbacks(nullptr);
    UmidTestHooks::reset();
    TimecodeTestHooks::reset();
    MxfPlatformTestHooks::reset();
}

void* xmlMemAlloc(std::size_t size) {
    if (META_LOCK(0) != 0) {
        lockError("xmlMemAlloc", false);
        return nullptr;
    }
    XMLFreeList& pool = XMLFreeList::context(XMLFreeList::kSharedPoolIndex);
    pool.setPersistentMarking(1);
    // A request for 0 bytes is raised to 1, so it is served like any other small block.
    void* p = pool.allocateNoThrow(size == 0 ? 1 : size);
    if (META_UNLOCK(0) != 0) {
        lockError("xmlMemAlloc", true);
        return nullptr;
    }
    return p;
}

// The block is always returned to the shared pool, so work buffer blocks do not belong here. Null
// is logged and otherwise ignored.
void xmlMemFree(void* block) {
    if (!block) {
        metaDebugPrintf(kMetaModule, __LINE__, "not free[xmlMemFree()]\n");
        return;
    }
    if (META_LOCK(0) != 0) {
        lockError("xmlMemFree", false);
        return;
    }
    XMLFreeList::context(XMLFreeList::kSharedPoolIndex).release(block);
    if (META_UNLOCK(0) != 0) lockError("xmlMemFree", true);
}

void xmlDumpFree() {
    metaDebugPrintf(kMetaModule, __LINE__, "--- Work Area[%d] ---\n", 0);
    // Dumped before lock 0 is taken, so the work area is still listed when that lock fails; the
    // lock covers only the shared pool's dump.
    XMLFreeList::context(0).dumpFreeBlocks();
    metaDebugPrintf(kMetaModule, __LINE__, "--- Internal Structre ---\n");
    if (META_LOCK(0) != 0) {
        lockError("xmlDumpFree", false);
        return;
    }
    XMLFreeList::context(XMLFreeList::kSharedPoolIndex).dumpFreeBlocks();
    if (META_UNLOCK(0) != 0) lockError("xmlDumpFree", true);
}

// Claims the work buffer for the calling thread, without waiting: if it is taken, even by the same
// thread, the result is -1. Each successful claim needs a matching xmlReleaseWorkBuf from that
// thread.
std::int32_t xmlEntryWorkBuf() {
    MetaThreadId me{0, 0};
    if (!g_threadId || g_threadId(&me) != 0) {
        metaDebugPrintf(kMetaModule, __LINE__, "WorkBuff Entry error\n");
        return -1;
    }
    if (META_LOCK(1) != 0) {
        lockError("xmlEntryWorkBuf", false);
        return -1;
    }
    std::int32_t result = -1;
    if (g_entry.inUse) {
        metaDebugPrintf(kMetaModule, __LINE__, "WorkBuff Entry error\n");
    } else {
        g_entry = {me, 0, true};
        // Clears out the previous holder's temporary blocks at the next claim, since releasing the
        // buffer does not free them. Pointers to such blocks must not be kept beyond that point.
        XMLFreeList::context(0).releaseTemporaryBlocks();
        result = 0;
    }
    if (META_UNLOCK(1) != 0) {
        lockError("xmlEntryWorkBuf", true);
        return -1;
    }
    return result;
}

std::int32_t xmlReleaseWorkBuf() {
    MetaThreadId me{0, 0};
    if (!g_threadId || g_threadId(&me) != 0) return -1;
    if (META_LOCK(1) != 0) {
        lockError("xmlReleaseWorkBuf", false);
        return -1;
    }
    std::int32_t result = -1;
    // Only the claiming thread can give the buffer up; a call from another thread, or with no
    // claim open, returns -1 and changes nothing. Success returns the buffer number, which is 0.
    if (g_entry.inUse && sameThread(g_entry.thread, me)) {
        result = g_entry.number;
        g_entry = {{0, 0}, 0, false};
    }
    if (META_UNLOCK(1) != 0) {
        lockError("xmlReleaseWorkBuf", true);
        return -1;
    }
    return result;
}

// The thread lookup affects only the diagnostics: when it fails, the error is logged and 0 is
// returned all the same.
std::int32_t xmlGetWorkBufNo() {
    MetaThreadId me{0, 0};
    if (!g_threadId || g_threadId(&me) != 0) {
        metaDebugPrintf(kMetaModule, __LINE__, "WorkBuff GET error\n");
        META_ERR("xmlGetWorkBufNo TID GET error", 0, 0, 0);
        return 0;
    }
    // One work buffer: a bound caller and an unbound one both get number 0.
    return 0;
}

void* xmlWorkBufAlloc() {
    XMLFreeList& pool = XMLFreeList::context(xmlGetWorkBufNo());
    int saved = pool.persistentMarking();
    // The marking belongs to the pool and applies to later allocations too, so the earlier setting
    // is saved and put back once this 12-byte block is taken. xmlMemAlloc has no need to restore
    // it, as it sets the shared pool's marking to 1 on each call.
    pool.setPersistentMarking(1);
    void* p = pool.allocateNoThrow(12);
    pool.setPersistentMarking(saved);
    return p;
}
