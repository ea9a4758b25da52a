#include "ping.hpp"

#include "command_runner.hpp"
#include "http/json_reply.hpp"
#include "tcp_dial.hpp"

#include <algorithm>
#include <chrono>
#include <string>

namespace wvq::control {

namespace {

// The display agent's port.
constexpr const char* kAgentPort = "1323";
constexpr std::chrono::milliseconds kConnectBudget{1000};
// A probe takes about two seconds at most, one for ping and one for the
// connection. ping waits one second for its answer once it has the address,
// but first looks up a name for as long as the resolver takes (ten seconds
// for a name whose server never answers), so the whole probe, name lookups
// included, is held to this. ping gets most of it, as it may start slowly on
// a busy machine; the connection gets what is left, at most its second.
constexpr std::chrono::milliseconds kProbeBudget{2100};
constexpr std::chrono::milliseconds kPingBudget{1900};

// PingResponse: "status" before "error", both always present.
http::Reply PingResponse(const http::Request& request, unsigned status, const std::string& state,
                         const std::string& error = "") {
    return http::JsonReply(request, status, nlohmann::ordered_json{{"status", state}, {"error", error}});
}

} // namespace

http::Reply pingRoute(const http::Request& request) {
    const std::string ip = request.query_param("ip");
    if (ip.empty()) return PingResponse(request, 400, "", "missing 'ip' query parameter");

    // "--" keeps an address that begins with '-' from being read as an option.
    const auto deadline = std::chrono::steady_clock::now() + kProbeBudget;
    const CommandResponse ping = RunShellCommand({"ping", {"-c", "1", "-w", "1", "--", ip}, kPingBudget});
    if (ping.ExitCode != 0) return PingResponse(request, 200, "host_offline");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const auto connect_budget = std::clamp(left, std::chrono::milliseconds(0), kConnectBudget);

    // The port is appended without brackets, so an IPv6 literal does not form
    // a valid target and such a host is at best "app_offline".
    if (!DialTcp(ip + ":" + kAgentPort, connect_budget)) return PingResponse(request, 200, "app_offline");
    return PingResponse(request, 200, "app_online");
}

} // namespace wvq::control
