#include "agents/worker_pool.hpp"

#include <system_error>

namespace wvq::control::agents {

namespace {

constexpr std::size_t kSharedWorkers = 16;
// A step waits per display at most: a fleet of thousands of displays fits.
constexpr std::size_t kSharedCapacity = 20'000;

} // namespace

WorkerPool::WorkerPool(std::size_t workers, std::size_t capacity) : max_workers_(workers), capacity_(capacity) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    woken_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

std::optional<std::string> WorkerPool::Post(Clock::time_point due, Step step) {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= capacity_) return "too many steps waiting (" + std::to_string(capacity_) + ")";
    if (idle_ == 0 && workers_.size() < max_workers_) {
        try {
            workers_.emplace_back([this] { Run(); });
        } catch (const std::system_error& error) {
            // The workers there are take the step in turn; with none, nobody would.
            if (workers_.empty()) return std::string("no worker thread: ") + error.what();
        }
    }
    queue_.emplace(due, std::move(step));
    woken_.notify_one();
    return std::nullopt;
}

void WorkerPool::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (queue_.empty() || queue_.begin()->first > Clock::now()) {
            ++idle_;
            if (queue_.empty()) woken_.wait(lock);
            else woken_.wait_until(lock, queue_.begin()->first);
            --idle_;
            continue;
        }
        Step step = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        lock.unlock();
        try {
            step();
        } catch (...) {
            // A step that fails takes only itself down, not the worker.
        }
        lock.lock();
    }
}

WorkerPool& SharedWorkers() {
    // Never destroyed: workers may be inside a step while the process ends.
    static WorkerPool* pool = new WorkerPool(kSharedWorkers, kSharedCapacity);
    return *pool;
}

} // namespace wvq::control::agents
