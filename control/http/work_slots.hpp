#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace wvq::http {

// A fixed number of places for slow work. Those who find every place taken
// wait in line, and may give up their turn.
class WorkSlots {
public:
    explicit WorkSlots(std::size_t count) : free_(count) {}
    WorkSlots(const WorkSlots&) = delete;
    WorkSlots& operator=(const WorkSlots&) = delete;

    // Waits for a free place; false when `give_up` said so first (it is asked
    // every `interval` while waiting).
    bool Acquire(const std::function<bool()>& give_up, std::chrono::milliseconds interval) {
        std::unique_lock lock(mutex_);
        while (free_ == 0) {
            if (give_up()) return false;
            freed_.wait_for(lock, interval);
        }
        --free_;
        return true;
    }

    void Release() {
        {
            std::lock_guard lock(mutex_);
            ++free_;
        }
        freed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t free_;
};

} // namespace wvq::http
