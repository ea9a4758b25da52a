/*
 * Checks a WorkerPool from outside: steps are posted with a due time, and shared counters or lists
 * record when and how they ran. Post answers with nothing when it takes a step and with a reason
 * when it refuses, hence the ASSERT_FALSE around accepted posts. Steps run on other threads, so
 * results are atomic or locked and the tests poll for them with Eventually.
 */
#include "agents/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using wvq::control::agents::WorkerPool;
using Clock = WorkerPool::Clock;

// Waits up to two seconds for `done`.
template <class Done>
bool Eventually(Done done) {
    for (int waited = 0; waited < 400 && !done(); ++waited) std::this_thread::sleep_for(5ms);
    return done();
}

TEST(WorkerPool, ManyStepsRunOnAtMostItsWorkers) {
    WorkerPool pool(4, 1000);
    std::atomic<int> running{0}, most{0}, finished{0};
    for (int i = 0; i < 200; ++i) {
        ASSERT_FALSE(pool.Post(Clock::now(), [&] {
            const int now = ++running;
            // Raises most to now without a lock. A failed exchange reloads seen, and the loop ends
            // once another step has stored a value as high.
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(1ms);
            --running;
            ++finished;
        }));
    }
    EXPECT_TRUE(Eventually([&] { return finished == 200; }));
    EXPECT_LE(most, 4);
    // Each step sleeps for 1 ms, so steps overlap; a highest count of 1 would mean they ran one by
    // one.
    EXPECT_GE(most, 2);
}

TEST(WorkerPool, StepsRunByTheirDueTimeNotBefore) {
    WorkerPool pool(2, 100);
    std::mutex mutex;
    std::vector<int> order;
    const auto start = Clock::now();
    std::vector<Clock::duration> ran_after(3);
    // Posted out of order with due times of 80, 0 and 40 ms, so the order of posting cannot pass
    // for the order of running.
    for (const int index : {2, 0, 1}) {
        ASSERT_FALSE(pool.Post(start + index * 40ms, [&, index] {
            std::lock_guard lock(mutex);
            order.push_back(index);
            ran_after[static_cast<std::size_t>(index)] = Clock::now() - start;
        }));
    }
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(mutex);
        return order.size() == 3;
    }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    // Only the lower bound is checked, so a slow machine does not fail the test.
    for (int index = 0; index < 3; ++index) EXPECT_GE(ran_after[static_cast<std::size_t>(index)], index * 40ms);
}

TEST(WorkerPool, AFullQueueRefusesWithItsReason) {
    WorkerPool pool(1, 2);
    const auto later = Clock::now() + 10s; // nothing runs during the test
    EXPECT_FALSE(pool.Post(later, [] {}));
    EXPECT_FALSE(pool.Post(later, [] {}));
    const auto refused = pool.Post(later, [] {});
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("too many steps waiting"), std::string::npos) << *refused;
}

TEST(WorkerPool, AStepThatThrowsLeavesTheWorkerRunning) {
    // With a single worker, the second step can run only if that worker outlived the exception.
    WorkerPool pool(1, 10);
    std::atomic<bool> after{false};
    ASSERT_FALSE(pool.Post(Clock::now(), [] { throw std::runtime_error("step failed"); }));
    ASSERT_FALSE(pool.Post(Clock::now(), [&] { after = true; }));
    EXPECT_TRUE(Eventually([&] { return after.load(); }));
}

} // namespace
