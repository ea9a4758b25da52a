#pragma once

#include "http/message.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Asked with the head of every request, before a byte of its body is read
// and before "100 Continue" is sent. A reply refuses the request: it is sent
// and the connection closes, the body unread.
using HeadGuard = std::function<std::optional<Reply>(const Request& head)>;

// Tells requests whose handler may take long (it waits on the network) from
// the quick ones.
using SlowRequest = std::function<bool(const Request&)>;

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
    HeadGuard head_guard = {};      // empty: every head may go on
    // At most `max_slow_running` slow requests are handled at once; the rest
    // wait their turn, and while they wait their connections count as quiet
    // (one may be closed to make room), so quick requests are always served.
    SlowRequest slow_request = {};
    std::size_t max_slow_running = 128;
    // Open connections at most (and at most half the open-file limit); a new
    // one beyond takes the place of the connection quiet for longest that is
    // not being answered, or is closed when every one is being answered.
    std::size_t max_connections = 1000;
    ServerTimeouts timeouts = {};
};

// A request head longer than this gets 431. Well below the 64 KB at which
// Beast refuses a single field by throwing.
inline constexpr std::size_t kHeaderLimit = 16 * 1024;
// The most a connection buffers of what it has read but not yet parsed: a
// whole head, plus a margin for a chunk-size line with its extensions or a
// trailer, none of which may grow without end (413 beyond).
inline constexpr std::size_t kReadBufferLimit = kHeaderLimit + 8 * 1024;

// The two ends of a connection, as every request on it names them.
struct ConnectionEnds {
    Endpoint local;
    Endpoint peer;
    std::optional<unsigned> peer_uid;
};

} // namespace wvq::http
