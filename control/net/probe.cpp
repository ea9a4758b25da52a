#include "net/probe.hpp"

#include "command_runner.hpp"
#include "net/tcp_dial.hpp"

#include <algorithm>
#include <chrono>

namespace wvq::control::net {

namespace {

constexpr std::chrono::milliseconds kConnectBudget{1000};
// A probe takes about two seconds at most, one for ping and one for the
// connection. ping waits one second for its answer once it has the address,
// but first looks up a name for as long as the resolver takes (ten seconds
// for a name whose server never answers), so the whole probe, name lookups
// included, is held to this. ping gets most of it, as it may start slowly on
// a busy machine; the connection gets what is left, at most its second.
constexpr std::chrono::milliseconds kProbeBudget{2100};
constexpr std::chrono::milliseconds kPingBudget{1900};

} // namespace

std::string_view ProbeStatusName(ProbeStatus status) {
    switch (status) {
    case ProbeStatus::host_offline:
        return "host_offline";
    case ProbeStatus::app_offline:
        return "app_offline";
    case ProbeStatus::app_online:
        return "app_online";
    }
    return "host_offline";
}

ProbeStatus ProbeDisplay(const std::string& ip) {
    // "--" keeps an address that begins with '-' from being read as an option.
    const auto deadline = std::chrono::steady_clock::now() + kProbeBudget;
    const CommandResponse ping = RunShellCommand({"ping", {"-c", "1", "-w", "1", "--", ip}, kPingBudget});
    if (ping.ExitCode != 0) return ProbeStatus::host_offline;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const auto connect_budget = std::clamp(left, std::chrono::milliseconds(0), kConnectBudget);

    // The port is appended without brackets, so an IPv6 literal does not form
    // a valid target and such a host is at best "app_offline".
    if (!DialTcp(ip + ":" + kAgentPort, connect_budget)) return ProbeStatus::app_offline;
    return ProbeStatus::app_online;
}

} // namespace wvq::control::net
