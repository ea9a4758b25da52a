#pragma once

#include "net/probe.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace wvq::control::net {

// Probes of batches running at once, across every batch of the process: each
// starts a ping process with its pipes, and a fleet's batch must not take
// every descriptor and core from the rest of the controller.
inline constexpr std::size_t kMaxBatchProbesAtOnce = 64;

using Probe = std::function<ProbeStatus(const std::string& ip)>;

// Probes every address side by side (ProbeDisplay's rules and time limits for
// each) and returns their answers in the order of `ips` once all have ended.
// A silent host costs its probe's second, so a batch lasts about its slowest
// probe as long as it holds no more than kMaxBatchProbesAtOnce silent hosts,
// and a second more for each further such count.
std::vector<ProbeStatus> ProbeDisplays(const std::vector<std::string>& ips, const Probe& probe = ProbeDisplay);

} // namespace wvq::control::net
