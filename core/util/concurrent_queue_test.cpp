/*
 * Exercises the blocking queue from one thread and from several: what close leaves readable, how a
 * waiting pop ends, how runs of elements go in and out, and whether contention drops or repeats a
 * value. Where waiting is part of the check, the consumer runs in std::async and its future shows
 * whether it has returned.
 */
#include "core/util/concurrent_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using Queue = util::concurrent_queue<std::string>;

TEST(ConcurrentQueue, ClosedQueueHandsOutWhatIsLeftThenThrows) {
    Queue q;
    q.push("a");
    q.push("b");
    q.close();
    // The refused push must leave the queued items alone: the pops below still get a, then b.
    EXPECT_THROW(q.push("c"), util::concurrent_queue_closed_exception);
    std::string v;
    q.pop(v);
    EXPECT_EQ("a", v);
    q.pop(v);
    EXPECT_EQ("b", v);
    try {
        q.pop(v);
        FAIL() << "pop on a closed empty queue returned";
    } catch (const std::exception& e) {
        EXPECT_STREQ("concurrent queue closed", e.what());
    }
}

TEST(ConcurrentQueue, CloseWakesABlockedPop) {
    Queue q;
    auto popped = std::async(std::launch::async, [&q] {
        std::string v;
        try {
            q.pop(v);
        } catch (const util::concurrent_queue_closed_exception&) {
            // True only when pop threw; a pop that returned a value gives false.
            return true;
        }
        return false;
    });
    // The pop must still be waiting before close.
    EXPECT_EQ(std::future_status::timeout, popped.wait_for(std::chrono::milliseconds(50)));
    // close makes the waiting pop's predicate hold with nothing queued, so pop throws instead of
    // returning.
    q.close();
    ASSERT_EQ(std::future_status::ready, popped.wait_for(std::chrono::seconds(10)));
    EXPECT_TRUE(popped.get());
}

TEST(ConcurrentQueue, ClearAndDrain) {
    util::concurrent_queue<int> q;
    for (int i = 0; i < 5; ++i) q.push(i);
    std::vector<int> seen;
    // drain holds the queue's lock while the lambda runs, so the lambda touches only seen.
    q.drain([&seen](int v) { seen.push_back(v); });
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), seen);
    EXPECT_EQ(0u, q.size());
    q.push(7);
    q.push(8);
    EXPECT_EQ(2u, q.size());
    q.clear();
    EXPECT_EQ(0u, q.size());
    q.push(9);  // still open after clear
    EXPECT_EQ(1u, q.size());
}

TEST(ConcurrentQueue, RunsGoInAndOutWholeAndInOrder) {
    util::concurrent_queue<int> q;
    auto taken = std::async(std::launch::async, [&q] {
        int out[4] = {};
        const std::size_t n = q.pop_some(out, 4);  // waits for the run, then takes at most 4
        return std::vector<int>(out, out + n);
    });
    EXPECT_EQ(std::future_status::timeout, taken.wait_for(std::chrono::milliseconds(50)));
    const int run[] = {1, 2, 3, 4, 5, 6};
    q.push_all(run, 6);
    ASSERT_EQ(std::future_status::ready, taken.wait_for(std::chrono::seconds(10)));
    // Six went in and the limit was four, so 5 and 6 stay queued; the next call returns those two
    // at once instead of waiting for four.
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), taken.get());
    int rest[4] = {};
    EXPECT_EQ(2u, q.pop_some(rest, 4));
    EXPECT_EQ(5, rest[0]);
    EXPECT_EQ(6, rest[1]);
    q.close();
    EXPECT_THROW(q.pop_some(rest, 4), util::concurrent_queue_closed_exception);
    EXPECT_THROW(q.push_all(run, 1), util::concurrent_queue_closed_exception);
}

TEST(ConcurrentQueue, ProducersAndConsumersLoseNothing) {
    util::concurrent_queue<int> q;
    constexpr int producers = 4;
    constexpr int consumers = 3;
    constexpr int perProducer = 20000;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each consumer appends to its own vector without a lock
    // and the outer one never reallocates.
    std::vector<std::vector<int>> received(consumers);
    for (int c = 0; c < consumers; ++c) {
        threads.emplace_back([&q, &received, c] {
            int v = 0;
            try {
                for (;;) {
                    q.pop(v);
                    received[c].push_back(v);
                }
            } catch (const util::concurrent_queue_closed_exception&) {
            }
        });
    }
    std::vector<std::thread> pushers;
    for (int p = 0; p < producers; ++p) {
        pushers.emplace_back([&q, p] {
            // Values are unique and carry their producer: 45000 is number 5000 of producer 2,
            // recovered below as v / perProducer.
            for (int i = 0; i < perProducer; ++i) q.push(p * perProducer + i);
        });
    }
    for (auto& t : pushers) t.join();
    // Must follow the joins: a push after close throws, and an exception leaving a thread function
    // ends the program. The consumers still empty the queue before their pop throws.
    q.close();
    for (auto& t : threads) t.join();

    std::vector<int> count(producers * perProducer, 0);
    for (const auto& list : received) {
        // Each producer's values reach any one consumer in the order pushed.
        std::vector<int> last(producers, -1);
        for (int v : list) {
            ++count[v];
            // last starts at -1 so that the very first value, 0, passes this strict comparison.
            EXPECT_LT(last[v / perProducer], v);
            last[v / perProducer] = v;
        }
    }
    for (int n : count) ASSERT_EQ(1, n);
}
