/*
 * Calls ProbeDisplays with probes that use no network and checks the order of the answers, the
 * limit on probes running at once, and what a throwing probe yields. One CountingProbe serves all
 * the threads of a test, so its counters are atomic and a mutex guards its set. Lambdas pass it by
 * reference because its atomics and mutex cannot be copied.
 */
#include "net/batch_probe.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
using wvq::control::net::kMaxBatchProbesAtOnce;
using wvq::control::net::ProbeDisplays;
using wvq::control::net::ProbeStatus;

// Gives "10.0", "10.1" and so on: labels rather than full addresses, whose last digit decides
// CountingProbe's answer.
std::vector<std::string> Addresses(std::size_t count, const std::string& prefix = "10.") {
    std::vector<std::string> ips;
    for (std::size_t i = 0; i < count; ++i) ips.push_back(prefix + std::to_string(i));
    return ips;
}

// Counts probes running at once; each holds its place for `hold`.
struct CountingProbe {
    explicit CountingProbe(std::chrono::milliseconds hold_for) : hold(hold_for) {}
    std::chrono::milliseconds hold;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::mutex mutex;
    std::multiset<std::string> seen;

    ProbeStatus operator()(const std::string& ip) {
        const int now = ++running;
        // Raises `most` to `now` unless it is already as high. With now 5 and most 3, another
        // thread may store 7 first: the exchange fails, reloads `before` as 7, and the loop ends
        // with 7 kept.
        for (int before = most; now > before && !most.compare_exchange_weak(before, now);) {
        }
        {
            std::lock_guard lock(mutex);
            seen.insert(ip);
        }
        // Sleeps after the lock is released, since holding it would force the probes to run one by
        // one.
        std::this_thread::sleep_for(hold);
        --running;
        // Depends on the last character alone, so asking again gives the same answer: '0' is code
        // 48, remainder 0, app_online; '1' gives app_offline, '2' host_offline, '3' app_online
        // again.
        return ip.back() % 3 == 0 ? ProbeStatus::app_online
               : ip.back() % 3 == 1 ? ProbeStatus::app_offline
                                    : ProbeStatus::host_offline;
    }
};

TEST(ProbeDisplays, AnswersEveryAddressOnceInTheOrderGiven) {
    CountingProbe counter{1ms};
    const auto ips = Addresses(300);
    const auto statuses = ProbeDisplays(ips, [&](const std::string& ip) { return counter(ip); });
    ASSERT_EQ(statuses.size(), ips.size());
    // Neighbouring addresses mostly differ in status, so answers stored in order of completion
    // would show up here.
    for (std::size_t i = 0; i < ips.size(); ++i) EXPECT_EQ(statuses[i], counter(ips[i])) << ips[i];
    EXPECT_EQ(counter.seen.size(), ips.size() * 2); // each once in the batch, once above
    EXPECT_TRUE(ProbeDisplays({}).empty());
}

// Silent hosts hold their place a whole second each: side by side, bounded.
TEST(ProbeDisplays, RunsSideBySideButNeverMoreThanTheBoundAcrossBatches) {
    CountingProbe counter{100ms};
    auto probe = [&](const std::string& ip) { return counter(ip); };
    const auto started = std::chrono::steady_clock::now();
    std::thread other([&] { ProbeDisplays(Addresses(200, "a"), probe); });
    ProbeDisplays(Addresses(200, "b"), probe);
    other.join();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Tests for equality: the bound must be reached as well as kept. A separate limit for each
    // batch could let the two together reach twice this number.
    EXPECT_EQ(counter.most.load(), static_cast<int>(kMaxBatchProbesAtOnce));
    EXPECT_EQ(counter.seen.size(), 400u);
    // 400 probes of 0.1 s, 64 at a time: 7 rounds, far from 40 s one by one.
    EXPECT_GE(elapsed, 600ms);
    EXPECT_LT(elapsed, 3s);
}

TEST(ProbeDisplays, AProbeThatThrowsFoundNothing) {
    const auto statuses = ProbeDisplays({"x", "y"}, [](const std::string& ip) {
        if (ip == "x") throw std::runtime_error("no memory");
        return ProbeStatus::app_online;
    });
    // The exception must neither leave ProbeDisplays nor disturb the other address; "x" counts as
    // host_offline.
    EXPECT_EQ(statuses, (std::vector{ProbeStatus::host_offline, ProbeStatus::app_online}));
}

} // namespace
