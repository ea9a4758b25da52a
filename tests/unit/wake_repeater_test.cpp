/*
 * Counts the sends of a WakeRepeater to check that each filled place is sent twice, that a full
 * repeater refuses, and that unused places come back.
 */
#include "net/wake_repeater.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using wvq::control::net::WakeRepeater;
using wvq::control::net::WakeTarget;

struct Counting {
    std::atomic<int> sent{0};
    // Declared after sent, which the callback increments, so that the counter is built first and
    // destroyed last.
    WakeRepeater repeater;
    explicit Counting(std::size_t capacity)
        : repeater(capacity, 20ms, 2, [this](const std::vector<std::uint8_t>&, const std::vector<WakeTarget>&) {
              ++sent;
          }) {}
    bool WaitForSent(int count) {
        for (int waited = 0; waited < 200 && sent < count; ++waited) std::this_thread::sleep_for(5ms);
        return sent == count;
    }
};

TEST(WakeRepeater, SendsEachWakeItsRepeatsAndRefusesWhenFull) {
    Counting counting(3);
    for (int i = 0; i < 3; ++i) {
        auto place = counting.repeater.Reserve();
        ASSERT_TRUE(place.has_value());
        std::move(*place).Fill({0xff}, {});
    }
    EXPECT_FALSE(counting.repeater.Reserve().has_value());
    // Three wakes with two repeats each make six sends.
    EXPECT_TRUE(counting.WaitForSent(6));
    // Done with their repeats, the wakes leave their places.
    for (int waited = 0; waited < 100 && !counting.repeater.Reserve(); ++waited) std::this_thread::sleep_for(5ms);
    // The place won in the loop's condition was a temporary and is already given back, so one is
    // free here.
    EXPECT_TRUE(counting.repeater.Reserve().has_value());
}

TEST(WakeRepeater, APlaceDroppedUnfilledIsGivenBack) {
    Counting counting(1);
    {
        auto place = counting.repeater.Reserve();
        ASSERT_TRUE(place.has_value());
        EXPECT_FALSE(counting.repeater.Reserve().has_value());
    }
    EXPECT_TRUE(counting.repeater.Reserve().has_value());
    // Three times the 20 ms interval, long enough for a send to show if the dropped place still
    // caused one.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(counting.sent, 0);
}

} // namespace
