/*
 * Sends the repeats of wake packets from one worker thread. Reserve counts a place, Fill turns it
 * into a queue entry, and Run sends the front entry once it is due, then puts it back at the end
 * or frees its place. mutex_ guards queue_, taken_ and stopping_. A Place points to its repeater,
 * so it must not outlive it.
 */
#include "net/wake_repeater.hpp"

namespace wvq::control::net {

namespace {

// A page waking a hundred displays half a second apart keeps two or three
// places busy; a fleet's morning with many groups opening at once, a few
// dozen.
constexpr std::size_t kSharedCapacity = 256;
constexpr std::chrono::milliseconds kRepeatPause{500};

} // namespace

WakeRepeater::WakeRepeater(std::size_t capacity, std::chrono::milliseconds pause, int repeats, Send send)
    : capacity_(capacity), pause_(pause), repeats_(repeats), send_(std::move(send)),
      worker_([this] { Run(); }) {}

// Repeats still queued are dropped; a send already under way is waited for.
WakeRepeater::~WakeRepeater() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    woken_.notify_all();
    worker_.join();
}

WakeRepeater::Place::~Place() {
    if (owner_ == nullptr) return;
    std::lock_guard lock(owner_->mutex_);
    --owner_->taken_;
}

void WakeRepeater::Place::Fill(std::vector<std::uint8_t> packet, std::vector<WakeTarget> targets) && {
    // Clearing owner_ keeps the destructor from giving the place back: it now belongs to the entry
    // until its last round.
    WakeRepeater* owner = std::exchange(owner_, nullptr);
    {
        std::lock_guard lock(owner->mutex_);
        owner->queue_.push_back({std::move(packet), std::move(targets), Clock::now() + owner->pause_, owner->repeats_});
    }
    owner->woken_.notify_all();
}

std::optional<WakeRepeater::Place> WakeRepeater::Reserve() {
    std::lock_guard lock(mutex_);
    // taken_ is compared, not the queue's length, which misses unfilled places and the entry being
    // sent.
    if (taken_ >= capacity_) return std::nullopt;
    ++taken_;
    return Place(this);
}

void WakeRepeater::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (queue_.empty()) {
            woken_.wait(lock);
            continue;
        }
        if (Clock::now() < queue_.front().due) {
            woken_.wait_until(lock, queue_.front().due);
            continue;
        }
        Entry entry = std::move(queue_.front());
        queue_.pop_front();
        // Sending without the lock lets Reserve and Fill go on meanwhile.
        lock.unlock();
        send_(entry.packet, entry.targets);
        lock.lock();
        if (--entry.rounds_left > 0) {
            entry.due = Clock::now() + pause_;
            queue_.push_back(std::move(entry));
        } else {
            --taken_;
        }
    }
}

WakeRepeater& SharedWakeRepeater() {
    // Never destroyed: a repeat may still be due while the process ends.
    static WakeRepeater* repeater = new WakeRepeater(
        kSharedCapacity, kRepeatPause, kWakeRepeats,
        [](const std::vector<std::uint8_t>& packet, const std::vector<WakeTarget>& targets) {
            SendWakeRound(packet, targets);
        });
    return *repeater;
}

} // namespace wvq::control::net
