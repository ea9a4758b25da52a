#pragma once

#include <chrono>
#include <string>

// The controller's own HTTP client for the display agents (port 1323), for
// what it does without the page: closing a group at the end of its hours.
namespace wvq::control::agents {

struct AgentReply {
    bool ok = false;     // a 2xx status came back
    unsigned status = 0; // 0 when no reply came
    std::string error;   // why not, when !ok
};

struct AgentTimeouts {
    std::chrono::milliseconds connect{1000};
    std::chrono::milliseconds total{5000}; // the whole request, connecting included
};

// The page's "PC herunterfahren": the agent runs the desktop's halt command.
AgentReply Shutdown(const std::string& ip, AgentTimeouts timeouts = {});

// The page's Blackout: an empty paragraph on the screen.
AgentReply Blackout(const std::string& ip, AgentTimeouts timeouts = {});

// Exposed for tests: PATCH `path` with a JSON body to the agent at `ip`:`port`.
AgentReply PatchJson(const std::string& ip, unsigned short port, const std::string& path, const std::string& body,
                     AgentTimeouts timeouts);

inline constexpr const char* kShutdownCommand = "xfce4-session-logout --halt";
inline constexpr const char* kBlackoutHtml = "<p></p>";

} // namespace wvq::control::agents
