#include "ping.hpp"

#include "command_runner.hpp"
#include "http/json_reply.hpp"
#include "tcp_dial.hpp"

#include <chrono>
#include <string>

namespace wvq::control {

namespace {

// The display agent's port.
constexpr const char* kAgentPort = "1323";
constexpr std::chrono::milliseconds kConnectBudget{1000};
// ping waits one second for its answer once it has the address, but looks up
// a name first for as long as the resolver takes: the run is cut short a
// little after that second, name lookup included. A host whose answer could
// still come counts as offline either way.
constexpr std::chrono::milliseconds kPingBudget{1100};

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
    const CommandResponse ping = RunShellCommand({"ping", {"-c", "1", "-w", "1", "--", ip}, kPingBudget});
    if (ping.ExitCode != 0) return PingResponse(request, 200, "host_offline");

    // The port is appended without brackets, so an IPv6 literal does not form
    // a valid target and such a host is at best "app_offline".
    if (!DialTcp(ip + ":" + kAgentPort, kConnectBudget)) return PingResponse(request, 200, "app_offline");
    return PingResponse(request, 200, "app_online");
}

} // namespace wvq::control
