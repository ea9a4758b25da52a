#pragma once

#include "http/message.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace wvq::http {

using RequestHandler = std::function<Reply(const Request&)>;

struct ServerOptions {
    std::string address;      // "" listens on all local addresses (IPv6 and IPv4)
    unsigned short port = 0;
    std::uint64_t body_limit = 64ull * 1024 * 1024; // larger bodies get 413 unread
};

// A listening socket that serves each accepted connection on a thread of its
// own, with keep-alive, until the process ends.
class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the listener. Returns the error text, e.g.
    // "listen tcp :8080: bind: address already in use".
    std::optional<std::string> Listen(const ServerOptions& options);

    // The bound address as text, e.g. "[::]:8080".
    std::string LocalAddress() const;

    // Accepts connections until a fatal error, whose text it returns.
    std::string Serve(RequestHandler handler);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    ServerOptions options_;
};

} // namespace wvq::http
