#include "net/batch_probe.hpp"

#include <algorithm>
#include <atomic>
#include <semaphore>
#include <system_error>
#include <thread>

namespace wvq::control::net {

namespace {

std::counting_semaphore<kMaxBatchProbesAtOnce>& ProbePlaces() {
    static std::counting_semaphore<kMaxBatchProbesAtOnce> places(kMaxBatchProbesAtOnce);
    return places;
}

// One probe in one of the shared places. A probe that throws (no memory for
// its process) found nothing, like one whose ping did not start.
ProbeStatus ProbeInPlace(const Probe& probe, const std::string& ip) {
    ProbePlaces().acquire();
    ProbeStatus status = ProbeStatus::host_offline;
    try {
        status = probe(ip);
    } catch (...) {
    }
    ProbePlaces().release();
    return status;
}

} // namespace

std::vector<ProbeStatus> ProbeDisplays(const std::vector<std::string>& ips, const Probe& probe) {
    std::vector<ProbeStatus> results(ips.size(), ProbeStatus::host_offline);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t index = next++; index < ips.size(); index = next++) results[index] = ProbeInPlace(probe, ips[index]);
    };
    // The calling thread works too, so a batch ends even when no further
    // thread can be started.
    std::vector<std::thread> workers;
    const std::size_t wanted = std::min(ips.size(), kMaxBatchProbesAtOnce);
    for (std::size_t i = 1; i < wanted; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& worker : workers) worker.join();
    return results;
}

} // namespace wvq::control::net
