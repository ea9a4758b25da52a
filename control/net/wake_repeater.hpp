#pragma once

#include "net/wake_sender.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace wvq::control::net {

// The repeats of wakes already sent once (the first packet is often lost
// while a network card wakes its link): one worker thread for all of them,
// whatever the number of wakes, and a queue of bounded length, so a flood of
// wake requests costs neither threads nor unbounded memory.
class WakeRepeater {
public:
    using Send = std::function<void(const std::vector<std::uint8_t>& packet, const std::vector<WakeTarget>& targets)>;

    WakeRepeater(std::size_t capacity, std::chrono::milliseconds pause, int repeats, Send send);
    ~WakeRepeater();
    WakeRepeater(const WakeRepeater&) = delete;
    WakeRepeater& operator=(const WakeRepeater&) = delete;

    // A place in the queue, taken before the first round is sent so that a
    // refused wake sends nothing; given back when dropped unfilled.
    class Place {
    public:
        Place(Place&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        Place& operator=(Place&&) = delete;
        ~Place();
        // Queues the repeats of this wake, `pause` apart from now.
        void Fill(std::vector<std::uint8_t> packet, std::vector<WakeTarget> targets) &&;

    private:
        friend class WakeRepeater;
        explicit Place(WakeRepeater* owner) : owner_(owner) {}
        WakeRepeater* owner_;
    };

    // nullopt when the queue is full.
    std::optional<Place> Reserve();

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::vector<std::uint8_t> packet;
        std::vector<WakeTarget> targets;
        Clock::time_point due;
        int rounds_left;
    };
    void Run();

    const std::size_t capacity_;
    const std::chrono::milliseconds pause_;
    const int repeats_;
    const Send send_;
    std::mutex mutex_;
    std::condition_variable woken_;
    // Each entry is queued at its last send plus `pause`, so the queue stays
    // in the order of its due times.
    std::deque<Entry> queue_;
    std::size_t taken_ = 0; // places reserved or queued
    bool stopping_ = false;
    std::thread worker_;
};

// The process's one repeater of wakes: 256 places, kWakeRepeats rounds 0.5 s apart.
WakeRepeater& SharedWakeRepeater();

} // namespace wvq::control::net
