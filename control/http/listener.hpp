#pragma once

#include "http/connection_registry.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace wvq::http {

// Opens a listening socket on `address` ("" for all local addresses, IPv6
// and IPv4) and `port`. Returns the error text, e.g.
// "listen tcp 127.0.0.1:8080: bind: address already in use"; `missing_ipv6`
// is set when the address is an IPv6 one on a host with IPv6 turned off.
std::optional<std::string> OpenListener(boost::asio::ip::tcp::acceptor& acceptor, const std::string& address,
                                        unsigned short port, bool& missing_ipv6);

// "127.0.0.1:8080", "[::1]:8080".
std::string EndpointText(const boost::asio::ip::tcp::endpoint& endpoint);

// Accepts until a fatal error, whose text it returns. Each connection is
// admitted by the registry and handed to `serve` on a thread of its own; a
// connection that cannot be admitted or given a thread is closed, and the
// next one is tried.
using ConnectionServer = std::function<void(Connection&)>;
std::string AcceptLoop(boost::asio::ip::tcp::acceptor& acceptor, boost::asio::io_context& io,
                       const std::shared_ptr<ConnectionRegistry>& registry, ConnectionServer serve);

} // namespace wvq::http
