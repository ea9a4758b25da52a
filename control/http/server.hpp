#pragma once

#include "http/message.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

struct ServerOptions {
    std::string address;      // "" listens on all local addresses (IPv6 and IPv4)
    unsigned short port = 0;
    std::uint64_t body_limit = 64ull * 1024 * 1024; // larger bodies get 413 unread
    BodyFileChooser body_file = {}; // empty: every body in memory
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
