#pragma once

#include "http/server_options.hpp"

#include <memory>
#include <optional>
#include <string>

namespace wvq::http {

// Listening sockets that serve each accepted connection on a thread of its
// own, with keep-alive, until the process ends. Nothing a client sends can
// end the process: whatever escapes a connection ends that connection only.
//
// The way of a request: listener (accept) → request_reader (head, guard,
// body) → the handler → reply_writer.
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
