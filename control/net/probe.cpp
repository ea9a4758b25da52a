#include "net/probe.hpp"

#include "command_runner.hpp"
#include "tcp_dial.hpp"

#include <chrono>

namespace wvq::control::net {

namespace {

constexpr std::chrono::milliseconds kConnectBudget{1000};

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
    const CommandResponse ping = RunShellCommand({"ping", {"-c", "1", "-w", "1", "--", ip}});
    if (ping.ExitCode != 0) return ProbeStatus::host_offline;

    // The port is appended without brackets, so an IPv6 literal does not form
    // a valid target and such a host is at best "app_offline".
    if (!DialTcp(ip + ":" + kAgentPort, kConnectBudget)) return ProbeStatus::app_offline;
    return ProbeStatus::app_online;
}

} // namespace wvq::control::net
