/*
 * Checks the locks, events and message queue with real threads. Short sleeps let another thread
 * reach its wait before the test looks at it, and atomics carry the results back. The two worker
 * classes override threadFunction, one to take messages until a given pointer arrives and one to
 * report its thread id. A guard set for all tests bounds waits that would otherwise be endless.
 */
#include "writer/base/Util.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <sys/syscall.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A hung wait fails the test rather than the CI run.
struct WaitGuard : ::testing::Environment {
    void SetUp() override { win32::setInfiniteWaitGuard(10000); }
};
// Runs during static initialisation, before any test starts. GoogleTest takes ownership of the
// object, so it is not deleted here.
const auto* const g_guard = ::testing::AddGlobalTestEnvironment(new WaitGuard);

TEST(UtilSync, CriticalSectionIsReentrantAndIgnoresTimeout) {
    Util::CriticalSection cs;
    ASSERT_TRUE(cs.lock(0));
    ASSERT_TRUE(cs.lock(0));  // re-entry on the owning thread
    std::atomic<bool> entered{false};
    std::thread other([&] {
        EXPECT_TRUE(cs.lock(0));  // time-out 0 still waits for the owner
        entered = true;
        cs.unlock();
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(entered);
    // Two locks need two unlocks, so the other thread is still kept out after this one.
    cs.unlock();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(entered);
    cs.unlock();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(UtilSync, AutoAndManualResetEvents) {
    Util::Event autoReset;  // default: auto-reset, not signalled
    EXPECT_FALSE(autoReset.lock(0));
    autoReset.setEvent();
    EXPECT_TRUE(autoReset.lock(0));
    EXPECT_FALSE(autoReset.lock(0));

    // Starts signalled and stays so through both waits, until it is reset.
    Util::Event manual(true, true);
    EXPECT_TRUE(manual.lock(0));
    EXPECT_TRUE(manual.lock(0));
    manual.resetEvent();
    EXPECT_FALSE(manual.lock(10));
}

TEST(UtilSync, PulseWakesOnlyCurrentWaiters) {
    for (bool manualReset : {true, false}) {
        SCOPED_TRACE(manualReset ? "manual" : "auto");
        Util::Event event(false, manualReset);
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&] {
                if (event.lock(1000)) ++woken;
            });
        // A pulse reaches only threads that are already waiting, so all three need time to get
        // there.
        std::this_thread::sleep_for(100ms);
        event.pulseEvent();
        EXPECT_FALSE(event.lock(0));  // a pulse leaves nothing behind for later waiters
        std::this_thread::sleep_for(100ms);
        // Manual reset releases all three waiters, auto-reset just one. The other two run into
        // their 1000 ms time-out, and the check after the joins shows that they were not woken
        // late.
        EXPECT_EQ(woken.load(), manualReset ? 3 : 1);
        for (auto& t : waiters) t.join();
        EXPECT_EQ(woken.load(), manualReset ? 3 : 1);
    }
}

TEST(UtilSync, PulseWithoutWaitersIsLost) {
    Util::Event event(false, true);
    event.pulseEvent();
    EXPECT_FALSE(event.lock(0));
}

class Worker : public Util::ThreadManager {
public:
    std::atomic<int> taken{0};
    std::atomic<bool> release{false};
    using ThreadManager::ThreadManager;

protected:
    std::uint32_t threadFunction(void* data) override {
        void* message = nullptr;
        // Until release is set, the worker holds its first message without counting it. The
        // message equal to data ends the loop with 7, after it has been counted.
        while (waitMessage(message, Util::kInfinite)) {
            while (!release) std::this_thread::sleep_for(1ms);
            ++taken;
            if (message == data) return 7;
        }
        return 1;
    }
};

TEST(UtilThreadManager, QueueMaximumBlocksThirdPostUntilTake) {
    Util::ThreadManager queue;
    queue.setQueueMax(2);
    int a = 0, b = 0, c = 0;
    ASSERT_TRUE(queue.postThreadMessage(&a));
    ASSERT_TRUE(queue.postThreadMessage(&b));
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        EXPECT_TRUE(queue.postThreadMessage(&c));
        posted = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(posted);
    void* out = nullptr;
    // Peeking leaves the message in place and makes no room; only the waitMessage below lets the
    // third post through.
    ASSERT_TRUE(queue.peekMessage(out));
    EXPECT_EQ(out, &a);
    ASSERT_TRUE(queue.waitMessage(out, 0));
    EXPECT_EQ(out, &a);
    // Joining first makes sure that c is queued before the takes below, which do not wait.
    poster.join();
    EXPECT_TRUE(posted);
    for (void* expected : {static_cast<void*>(&b), static_cast<void*>(&c)}) {
        ASSERT_TRUE(queue.waitMessage(out, 0));
        EXPECT_EQ(out, expected);
    }
    EXPECT_FALSE(queue.waitMessage(out, 0));  // empty: fails at once
    EXPECT_FALSE(queue.peekMessage(out));
}

// The id a manager gives is the system's id of its thread, the one the metadata library binds
// its work buffer to.
class IdWorker : public Util::ThreadManager {
public:
    std::atomic<std::uint32_t> seen{0};

protected:
    std::uint32_t threadFunction(void*) override {
        seen = static_cast<std::uint32_t>(::syscall(SYS_gettid));
        return 0;
    }
};

TEST(UtilThreadManager, ThreadIdIsTheSystemsThreadId) {
    IdWorker first, second;
    ASSERT_TRUE(first.beginThread(nullptr, 0, nullptr, 0));
    ASSERT_TRUE(second.beginThread(nullptr, 0, nullptr, 0));
    ASSERT_TRUE(first.waitForEndThread(5000));
    ASSERT_TRUE(second.waitForEndThread(5000));
    // Compared after both threads have ended, so a manager has to keep its id past the join.
    EXPECT_EQ(first.threadId(), first.seen.load());
    EXPECT_EQ(second.threadId(), second.seen.load());
    EXPECT_NE(first.threadId(), second.threadId());
    EXPECT_NE(first.threadId(), static_cast<std::uint32_t>(::syscall(SYS_gettid)));
}

TEST(UtilThreadManager, WorkerRunsAndEnds) {
    Worker worker;
    int stop = 0, other = 0;
    ASSERT_TRUE(worker.beginThread(nullptr, 0, &stop, 0));
    // A second start is refused while the first thread is still running.
    EXPECT_FALSE(worker.beginThread(nullptr, 0, &stop, 0));
    ASSERT_TRUE(worker.postThreadMessage(&other));
    ASSERT_TRUE(worker.postThreadMessage(&stop));
    // The worker is held at its first message, so the join runs out of time.
    EXPECT_FALSE(worker.waitForEndThread(50));
    worker.release = true;
    ASSERT_TRUE(worker.waitForEndThread(5000));
    // Both messages were taken: other first, then stop, which ended the loop.
    EXPECT_EQ(worker.taken.load(), 2);
}

}  // namespace
