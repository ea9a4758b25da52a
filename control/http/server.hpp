#pragma once

#include "http/message.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wvq::http {

using RequestHandler = std::function<Reply(const Request&)>;

// A file to receive a request body instead of memory.
struct BodyFile {
    std::string path;        // created new (an existing file is never reused)
    std::uint64_t limit = 0; // larger bodies get 413, like body_limit
};

// Asked with the head of a request that carries a body (`body` still empty);
// nullopt keeps the body in memory.
using BodyFileChooser = std::function<std::optional<BodyFile>(const Request& head)>;

// How long a client may keep a connection thread waiting. A connection that
// runs out of time is closed; a request caught halfway gets 408 first.
struct ServerTimeouts {
    std::chrono::milliseconds idle{20'000};          // for the first byte of the next request
    std::chrono::milliseconds head{20'000};          // from that byte to the end of the head
    std::chrono::milliseconds body_progress{30'000}; // between two pieces of a body
    std::chrono::milliseconds send_progress{30'000}; // between two pieces of a reply
};

struct ServerOptions {
    // One listener each. "" listens on all local addresses (IPv6 and IPv4).
    // An IPv6 address is skipped when the host has IPv6 turned off and
    // another listener opens.
    std::vector<std::string> addresses;
    unsigned short port = 0;
    std::uint64_t body_limit = 64ull * 1024 * 1024; // larger bodies get 413 unread
    BodyFileChooser body_file = {}; // empty: every body in memory
    // Open connections at most (and at most half the open-file limit); a new
    // one beyond takes the place of the connection quiet for longest that is
    // not being answered, or is closed when every one is being answered.
    std::size_t max_connections = 1000;
    ServerTimeouts timeouts = {};
};

// Listening sockets that serve each accepted connection on a thread of its
// own, with keep-alive, until the process ends. Nothing a client sends can
// end the process: whatever escapes a connection ends that connection only.
class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the listeners. Returns the error text, e.g.
    // "listen tcp :8080: bind: address already in use".
    std::optional<std::string> Listen(const ServerOptions& options);

    // The bound addresses as text, e.g. "127.0.0.1:8080, [::1]:8080".
    std::string LocalAddress() const;

    // Accepts connections until a fatal error, whose text it returns.
    std::string Serve(RequestHandler handler);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    ServerOptions options_;
};

} // namespace wvq::http
