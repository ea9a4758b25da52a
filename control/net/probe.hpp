#pragma once

#include <string>
#include <string_view>

namespace wvq::control::net {

// What a display answers: nothing, the machine without its agent, or the
// agent itself.
enum class ProbeStatus { host_offline, app_offline, app_online };

// "host_offline", "app_offline", "app_online"
std::string_view ProbeStatusName(ProbeStatus status);

// One ping (1 s), then a TCP connection to the agent's port (1 s). Blocks up
// to about two seconds; safe to call from several threads at once.
ProbeStatus ProbeDisplay(const std::string& ip);

// The display agent's port.
inline constexpr const char* kAgentPort = "1323";

} // namespace wvq::control::net
