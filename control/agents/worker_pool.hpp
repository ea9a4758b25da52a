#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wvq::control::agents {

// The threads that the per-display steps of the controller's own work run
// on: an opening's wake and probes, a closing's command to each display.
// Each step is short (one request or probe within its deadline) and queues
// the next at the time it is due, so waiting between steps holds no thread,
// and a fleet of hundreds of displays needs no thread per display.
class WorkerPool {
public:
    using Clock = std::chrono::steady_clock;
    using Step = std::function<void()>;

    // At most `workers` threads, started as steps come; at most `capacity`
    // steps waiting.
    WorkerPool(std::size_t workers, std::size_t capacity);
    // Stops the workers; steps still waiting are dropped.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `step` to run at `due` or soon after, in the order of due
    // times. The reason when it cannot be taken: the queue is full, or not
    // a single worker thread could be started.
    std::optional<std::string> Post(Clock::time_point due, Step step);

private:
    void Run();

    const std::size_t max_workers_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable woken_;
    std::multimap<Clock::time_point, Step> queue_; // equal times keep their order
    std::vector<std::thread> workers_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

// The process's pool: 16 workers, shared by all transitions.
WorkerPool& SharedWorkers();

} // namespace wvq::control::agents
