#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// The controller's own HTTP client for the display agents (port 1323), for
// what it does without the page: closing a group at the end of its hours.
// Every outbound request of the controller goes through `Request`, so each
// reply is read within fixed limits of memory and time whatever the peer
// sends: whatever answers on a display's address is not trusted.
namespace wvq::control::agents {

struct AgentReply {
    bool ok = false;     // a 2xx status came back
    unsigned status = 0; // 0 when no reply came
    std::string error;   // why not, when !ok
    std::string body;    // the reply's body, at most `AgentLimits::body` bytes
};

struct AgentTimeouts {
    std::chrono::milliseconds connect{1000};
    std::chrono::milliseconds total{5000}; // the whole request, connecting included, even while bytes keep coming
};

// What a reply may take: its head (status line, fields, and each chunk-size,
// chunk-extension or trailer line) and its body.
struct AgentLimits {
    std::size_t head = 64 * 1024;
    std::size_t body = 1024 * 1024;
};

struct AgentRequest {
    std::string ip;
    unsigned short port = 1323;
    std::string method = "PATCH";
    std::string path;
    std::string json_body; // sent as application/json when not empty
    AgentTimeouts timeouts{};
    AgentLimits limits{};
};

// Sends `request` and reads its reply within its limits; a reply beyond them
// is a failure ("reply too large"), as is one that outlasts `timeouts.total`.
AgentReply Request(const AgentRequest& request);

// The page's "PC herunterfahren": the agent runs the desktop's halt command.
AgentReply Shutdown(const std::string& ip, AgentTimeouts timeouts = {});

// The page's Blackout: an empty paragraph on the screen.
AgentReply Blackout(const std::string& ip, AgentTimeouts timeouts = {});

// Exposed for tests: PATCH `path` with a JSON body to the agent at `ip`:`port`,
// with the limits of the closing commands.
AgentReply PatchJson(const std::string& ip, unsigned short port, const std::string& path, const std::string& body,
                     AgentTimeouts timeouts);

inline constexpr const char* kShutdownCommand = "xfce4-session-logout --halt";
inline constexpr const char* kBlackoutHtml = "<p></p>";
// A 2xx whose body is not the agent's JSON object: something else answers
// on the display's address, and nothing says the command ran.
inline constexpr const char* kUnexpectedReply = "unexpected reply";
inline constexpr const char* kReplyTooLarge = "reply too large";

} // namespace wvq::control::agents
