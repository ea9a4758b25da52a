#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

namespace wvq::control {

// "host:port" split by the rules of Go's net.SplitHostPort: a host holding a
// ':' must be in brackets, so an IPv6 literal with ":1323" appended bare does
// not split. nullopt when the text does not split.
struct HostPort {
    std::string host;
    std::string port;
};
std::optional<HostPort> SplitHostPort(std::string_view address);

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// Turns a host name and a numeric port into addresses; may block as long as
// the system resolver does.
using NameLookup = std::vector<SocketAddress> (*)(const std::string& host, const std::string& port);
std::vector<SocketAddress> SystemLookup(const std::string& host, const std::string& port);

// True when a TCP connection to `address` ("host:port") is accepted within
// `budget`, name resolution included. The connection is closed at once
// without sending anything. A resolver that hangs cannot hold the call past
// the budget: a host name is resolved on a worker thread that is abandoned
// when time runs out.
// An IP literal is used as it is; `lookup` serves host names only.
bool DialTcp(std::string_view address, std::chrono::milliseconds budget, NameLookup lookup = SystemLookup);

} // namespace wvq::control
