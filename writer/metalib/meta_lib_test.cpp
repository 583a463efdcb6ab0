/*
 * Checks the shared memory pool, the work-buffer claim, the numbered locks, the diagnostic
 * callbacks, the linked list and the one-time start of the library. Tests on the fixture get their
 * own MetaLibArea and callbacks that record errors in two global vectors, which SetUp clears. The
 * two start tests go without the fixture, because they decide themselves whether a library is
 * already running. Pool checks compare bytesInUse around a step to show what was released or kept.
 */
#include "writer/metalib/meta_lib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/writeraccess/metalib_access.h"
#include "writer/metalib/mxf_platform.h"
#include "writer/metalib/meta_checks.h"
#include "writer/metalib/meta_lib_start.h"
#include "writer/metalib/meta_ll.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/metalib/xml_free_list.h"

namespace {

constexpr const char* kMetaModule = "src\\meta_lib_test";

// Filled in step by recordError, so the same index in both vectors belongs to one reported error.
std::vector<std::string> g_errors, g_errorFiles;
std::int32_t recordError(const char* msg, std::uint32_t, std::uint32_t, std::uint32_t, const char* file, int) {
    g_errors.emplace_back(msg);
    g_errorFiles.emplace_back(file);
    return 0;
}
std::int32_t quietDebug(const char*, va_list) { return 0; }
// The negative result makes the library print the debug line itself, which lets a test capture it
// from stdout.
std::int32_t failingDebug(const char*, va_list) { return -1; }

class MetaLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The vectors outlive a test, so entries left from an earlier one would shift the indices
        // that the lock test reads.
        g_errors.clear();
        g_errorFiles.clear();
        MetaDebugCallbacks cb{nullptr, recordError, quietDebug};
        metaSetDebugCallbacks(&cb);
    }
    MetaLibArea area_;
};

TEST_F(MetaLibTest, PoolHandsOutUsableBlocksEvenForZeroBytes) {
    auto* p = static_cast<unsigned char*>(xmlMemAlloc(0));
    ASSERT_NE(p, nullptr);
    *p = 0x5A;
    // A held block reports a negative size, here 24 bytes even though none were asked for. The
    // binding test uses the same sign to show that a block survived.
    EXPECT_EQ(XMLFreeList::context(XMLFreeList::kSharedPoolIndex).blockSizeOf(p), -24);
    xmlMemFree(p);
    xmlMemFree(nullptr);  // only a debug line
    EXPECT_EQ(XMLFreeList::context(XMLFreeList::kSharedPoolIndex).stats().bytesInUse, 0u);
    EXPECT_EQ(xmlMemAlloc(1 << 21), nullptr);  // larger than the area
}

TEST_F(MetaLibTest, WorkBufferIsExclusiveAndDoesNotWait) {
    ASSERT_EQ(xmlEntryWorkBuf(), 0);
    EXPECT_EQ(xmlEntryWorkBuf(), -1);  // nested on the same thread
    // Both start at 0, the success value, so the -1 checked below must come from the calls in the
    // thread.
    std::int32_t other = 0, otherRelease = 0;
    std::thread t([&] {
        other = xmlEntryWorkBuf();
        otherRelease = xmlReleaseWorkBuf();
    });
    t.join();
    EXPECT_EQ(other, -1);
    EXPECT_EQ(otherRelease, -1);  // holds none
    // The other thread's refused release has not taken the claim away from this one.
    EXPECT_EQ(xmlGetWorkBufNo(), 0);
    EXPECT_EQ(xmlReleaseWorkBuf(), 0);
    EXPECT_EQ(xmlReleaseWorkBuf(), -1);
}

TEST_F(MetaLibTest, BindingReleasesTheLeftoversOfAnEarlierParse) {
    XMLFreeList& work = XMLFreeList::context(0);
    void* kept = xmlWorkBufAlloc();
    // Only the 5000-byte block is taken with marking off, so it is the leftover that the next
    // claim drops. Marking goes back on before the claim, and the block in kept must survive it.
    work.setPersistentMarking(0);
    work.allocate(5000);
    work.setPersistentMarking(1);
    std::uint32_t before = work.stats().bytesInUse;
    ASSERT_EQ(xmlEntryWorkBuf(), 0);
    EXPECT_LT(work.stats().bytesInUse, before);
    EXPECT_LT(work.blockSizeOf(kept), 0);
    xmlReleaseWorkBuf();
}

TEST_F(MetaLibTest, LocksRefuseBadNumbersAndFailuresAreErrors) {
    EXPECT_EQ(META_LOCK(11), 0);
    EXPECT_EQ(META_UNLOCK(11), 0);
    // Lock 11 is the last valid number, so 12 and -1 test both sides of the range.
    EXPECT_EQ(META_LOCK(12), -1);
    EXPECT_EQ(META_LOCK(-1), -1);

    // With no lock functions to call, locking fails, and the pool and the work buffer must then
    // refuse the request instead of going on unlocked.
    MetaLockCallbacks failing{nullptr, nullptr, nullptr};
    MetaLibTestAccess::setLockCallbacks(&failing);
    EXPECT_EQ(xmlMemAlloc(16), nullptr);
    EXPECT_EQ(xmlEntryWorkBuf(), -1);
    // Stops the test before the two index reads below could run past the end.
    ASSERT_GE(g_errors.size(), 2u);
    EXPECT_EQ(g_errors[0], "xmlMemAlloc MutexLock error");
    EXPECT_EQ(g_errors[1], "xmlEntryWorkBuf MutexLock error");
}

// The library's lines name the module ("src\\" and its name), never where it was built.
TEST_F(MetaLibTest, LinesNameTheModuleNotTheBuildPath) {
    // A null list is refused with an error line, which is the quickest way to get a line from that
    // module.
    metaLLDelete(nullptr, 0, nullptr);
    ASSERT_FALSE(g_errorFiles.empty());
    EXPECT_EQ(g_errorFiles.front(), "src\\meta_ll");

    MetaDebugCallbacks failing{nullptr, recordError, failingDebug};
    metaSetDebugCallbacks(&failing);
    testing::internal::CaptureStdout();
    // Freeing null only produces a debug line; as its callback fails, the text ends up in the
    // captured output.
    xmlMemFree(nullptr);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("File:src\\meta_lib Line"), std::string::npos) << printed;
    EXPECT_EQ(printed.find('/'), std::string::npos) << printed;
}

// Only the addresses serve as list entries; the values are not read.
int g_dummy[16];

TEST_F(MetaLibTest, ListInsertHonoursItsLimitAndPositions) {
    MetaLL list;
    ASSERT_EQ(metaLLInit(&list, 2), 0);
    EXPECT_EQ(metaLLInsert(&list, &g_dummy[0], 1), -2);  // size + 1
    EXPECT_EQ(metaLLInsert(&list, &g_dummy[1], 0), 0);
    EXPECT_EQ(metaLLInsert(&list, &g_dummy[0], 0), 0);   // new first entry
    EXPECT_EQ(metaLLIsFull(&list), 1);
    // Position 2 would be valid in a list of two entries, so -3 comes from the limit and not from
    // the position.
    EXPECT_EQ(metaLLInsert(&list, &g_dummy[2], 2), -3);
    EXPECT_EQ(metaLLGetSize(&list), 2);
    EXPECT_EQ(metaLLGetData(&list, 0), &g_dummy[0]);
    EXPECT_EQ(metaLLGetData(&list, 1), &g_dummy[1]);
    EXPECT_EQ(metaLLGetData(&list, 2), nullptr);
    // The list is still full here, so -2 rather than -3 shows that null data is refused before the
    // limit is looked at.
    EXPECT_EQ(metaLLInsert(&list, nullptr, 0), -2);
    EXPECT_EQ(metaLLDeleteAll(&list, nullptr), 0);

    MetaLL unlimited;
    // A limit of 0 means no limit, so the list does not report itself full even with 16 entries.
    metaLLInit(&unlimited, 0);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(metaLLInsert(&unlimited, &g_dummy[i], i), 0);
    EXPECT_EQ(metaLLIsFull(&unlimited), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(metaLLGetData(&unlimited, i), &g_dummy[i]);
    metaLLDeleteAll(&unlimited, nullptr);
    EXPECT_EQ(XMLFreeList::context(XMLFreeList::kSharedPoolIndex).stats().bytesInUse, 0u);
}

TEST_F(MetaLibTest, ListLookupWalksFromTheNearestKnownNode) {
    MetaLL list;
    metaLLInit(&list, 0);
    for (int i = 0; i < 10; ++i) metaLLInsert(&list, &g_dummy[i], i);
    // Reading entry 6 makes it the cached position. Entry 5 is then one step back from there,
    // against five from the first node and four from the last.
    metaLLGetData(&list, 6);
    MetaLLWalk walk = metaLLPlanWalk(&list, 5);
    EXPECT_EQ(walk.start, MetaLLWalk::Cached);
    EXPECT_EQ(walk.distance, -1);
    EXPECT_EQ(metaLLGetData(&list, 5), &g_dummy[5]);
    walk = metaLLPlanWalk(&list, 9);
    EXPECT_EQ(walk.start, MetaLLWalk::Last);
    EXPECT_EQ(walk.distance, 0);
    // Entry 1 is one step from the first node but four from the cached entry 5.
    walk = metaLLPlanWalk(&list, 1);
    EXPECT_EQ(walk.start, MetaLLWalk::First);
    EXPECT_EQ(walk.distance, 1);
    metaLLDeleteAll(&list, nullptr);
}

std::vector<void*> g_freed;
// Only notes the pointer, since the entries lie in a static array and must not be freed.
void recordFree(void* p) { g_freed.push_back(p); }

TEST_F(MetaLibTest, DeleteKeepsTheCachedPositionTrue) {
    MetaLL list;
    metaLLInit(&list, 0);
    for (int i = 0; i < 5; ++i) metaLLInsert(&list, &g_dummy[i], i);
    metaLLGetData(&list, 3);
    ASSERT_EQ(metaLLDelete(&list, 3, recordFree), 0);  // the cached node: its successor takes its index
    EXPECT_EQ(list.currentIndex, 3);
    EXPECT_EQ(metaLLGetData(&list, 3), &g_dummy[4]);
    // Removing an earlier entry moves the cached node from index 3 to 2, while its data stays the
    // same.
    ASSERT_EQ(metaLLDelete(&list, 0, recordFree), 0);  // before the cached node
    EXPECT_EQ(list.currentIndex, 2);
    EXPECT_EQ(metaLLGetData(&list, 2), &g_dummy[4]);
    // Three entries are left, so index 7 is refused and the callback does not run, as the next
    // check shows.
    EXPECT_EQ(metaLLDelete(&list, 7, recordFree), -2);
    EXPECT_EQ(g_freed, (std::vector<void*>{&g_dummy[3], &g_dummy[0]}));
    metaLLDeleteAll(&list, nullptr);
}

}  // namespace

namespace {

// The process's start: once for all threads, never over a library already running, and again
// after a reset, over a pool that reads zero-filled once more.
TEST(MetaLibStart, OneStartForEveryCallerAndThreads) {
    MetaLibTestAccess::reset();
    std::vector<std::thread> threads;
    bool started[8] = {};
    // Each thread writes its own bool, and the results are read only after the joins.
    for (bool& s : started) threads.emplace_back([&s] { s = getMetaLibInitializer(); });
    for (auto& t : threads) t.join();
    for (const bool s : started) EXPECT_TRUE(s);
    ASSERT_TRUE(metaLibStarted());
    void* kept = xmlMemAlloc(64);
    ASSERT_NE(kept, nullptr);
    std::memset(kept, 0xA5, 64);
    const auto inUse = XMLFreeList::context(XMLFreeList::kSharedPoolIndex).stats().bytesInUse;
    ASSERT_NE(inUse, 0u);
    EXPECT_TRUE(getMetaLibInitializer());
    // A second start would have dropped the pool's books and with them this block.
    EXPECT_EQ(XMLFreeList::context(XMLFreeList::kSharedPoolIndex).stats().bytesInUse, inUse);
    xmlMemFree(kept);

    MetaLibTestAccess::reset();
    // Both switches get the opposite of the values expected below, so a start that left them alone
    // would be noticed.
    idxSetTESK19201080Enable(1);
    idxSetTESK1280720Enable(2);
    ASSERT_TRUE(getMetaLibInitializer());
    EXPECT_EQ(XMLFreeList::context(XMLFreeList::kSharedPoolIndex).stats().bytesInUse, 0u);
    // The start sets the index's TESK switches: 1920x1080 on, 1280x720 off.
    EXPECT_EQ(idxGetTESK19201080Enable(), 2);
    EXPECT_EQ(idxGetTESK1280720Enable(), 1);
    auto* again = static_cast<unsigned char*>(xmlMemAlloc(64));
    ASSERT_NE(again, nullptr);
    xmlMemFree(again);
    // Leaves no running library behind for a test that brings its own area.
    MetaLibTestAccess::reset();
}

// A test's own area is left running; only the engine's platform record is added.
TEST(MetaLibStart, LeavesARunningLibraryAndAddsThePlatform) {
    MetaLibArea area;
    std::int32_t kind = 0, version = 0;
    std::uint8_t first[8], second[8];
    // A nonzero result shows that the area alone has no platform record, so the later success must
    // come from the start.
    ASSERT_NE(mxfGetPlatformInfo(&kind, &version, first, second), 0);
    void* kept = xmlMemAlloc(32);
    ASSERT_NE(kept, nullptr);
    const auto inUse = XMLFreeList::context(XMLFreeList::kSharedPoolIndex).stats().bytesInUse;
    EXPECT_TRUE(getMetaLibInitializer());
    EXPECT_EQ(XMLFreeList::context(XMLFreeList::kSharedPoolIndex).stats().bytesInUse, inUse);
    ASSERT_EQ(mxfGetPlatformInfo(&kind, &version, first, second), 0);
    EXPECT_EQ(version, 0x305);
    xmlMemFree(kept);
}

}  // namespace
