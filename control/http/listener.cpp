/*
 * Opens a listening TCP socket and runs the blocking accept loop that feeds it to connection
 * threads. OpenListener works through Open, which goes through socket, options, bind and listen in
 * that order and returns a short error text, to which OpenListener adds the address. AcceptLoop
 * then expects that open acceptor, passes accepted sockets through the registry and starts a
 * detached thread for an admitted one. It leaves the loop only when accepting fails for good.
 */
#include "http/listener.hpp"

#include <boost/asio/ip/v6_only.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <thread>

namespace wvq::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// Lets system messages continue a sentence: "Address already in use" becomes "address already in
// use". The unsigned char cast keeps std::tolower defined for negative char values.
std::string LowerFirst(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// These four errors mean the listening descriptor itself is unusable, so a retry would fail
// forever. Other errors concern one connection or a passing shortage and are worth another try.
bool IsTransientAcceptError(const error_code& ec) {
    return ec != asio::error::bad_descriptor && ec != asio::error::invalid_argument &&
           ec != asio::error::not_socket && ec != asio::error::operation_aborted;
}

// Programs we start (the browser, ping) must not hold the port or a client's
// connection, also when another thread starts one right now.
void OpenCloseOnExec(tcp::acceptor& acceptor, const tcp& protocol, error_code& ec) {
    const int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
    if (fd < 0) {
        ec.assign(errno, boost::system::system_category());
        return;
    }
    // The acceptor owns the descriptor only once assign succeeds; after a failure it is still ours
    // to close.
    acceptor.assign(protocol, fd, ec);
    if (ec) ::close(fd);
}

// Opens one listener; the error text lacks the "listen tcp ADDRESS: " prefix.
std::optional<std::string> Open(tcp::acceptor& acceptor, const std::string& address_text, unsigned short port,
                                error_code& ec) {
    tcp::endpoint endpoint;
    if (address_text.empty()) {
        endpoint = tcp::endpoint(tcp::v6(), port);
    } else {
        auto address = asio::ip::make_address(address_text, ec);
        if (ec) return LowerFirst(ec.message());
        endpoint = tcp::endpoint(address, port);
    }
    OpenCloseOnExec(acceptor, endpoint.protocol(), ec);
    if (ec && address_text.empty()) {
        // No IPv6 on this host: all IPv4 addresses then.
        endpoint = tcp::endpoint(tcp::v4(), port);
        ec.clear();
        OpenCloseOnExec(acceptor, endpoint.protocol(), ec);
    }
    if (ec) return "socket: " + LowerFirst(ec.message());
    // With no address the option is false, so one IPv6 socket also takes IPv4 clients; for an
    // address such as "::1" it is true and the socket stays IPv6 only.
    if (endpoint.protocol() == tcp::v6()) acceptor.set_option(asio::ip::v6_only(!address_text.empty()), ec);
    // Must come before bind to have effect: it lets a restarted server take the port while old
    // connections still linger in TIME_WAIT.
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    acceptor.bind(endpoint, ec);
    if (ec) return "bind: " + LowerFirst(ec.message());
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return "listen: " + LowerFirst(ec.message());
    return std::nullopt;
}

} // namespace

std::optional<std::string> OpenListener(tcp::acceptor& acceptor, const std::string& address, unsigned short port,
                                        bool& missing_ipv6) {
    // Open reports its cause twice: as text for the message and in this code, which the IPv6 test
    // below compares.
    error_code ec;
    auto error = Open(acceptor, address, port, ec);
    // The port is a separate argument, so a colon can only come from an IPv6 address; the message
    // then needs brackets, as in "[::1]:8080".
    const bool is_ipv6 = address.find(':') != std::string::npos;
    // A host with IPv6 turned off has no ::1 to listen on.
    missing_ipv6 = error && is_ipv6 &&
                   (ec == asio::error::address_family_not_supported || ec == boost::system::errc::address_not_available);
    if (!error) return std::nullopt;
    return "listen tcp " + (is_ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port) + ": " + *error;
}

std::string EndpointText(const tcp::endpoint& endpoint) {
    auto address = endpoint.address();
    std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

std::string AcceptLoop(tcp::acceptor& acceptor, asio::io_context& io, const std::shared_ptr<ConnectionRegistry>& registry,
                       ConnectionServer serve) {
    error_code ignored;
    // The raw descriptor from accept4 carries no protocol, yet assign needs one; accepted sockets
    // share the listener's.
    const tcp protocol = acceptor.local_endpoint(ignored).protocol();
    auto backoff = std::chrono::milliseconds(5);
    for (;;) {
        error_code ec;
        // Blocks this thread until a client connects. The flag marks the descriptor close-on-exec
        // in the same call, leaving no gap in which another thread could start a program that
        // inherits it.
        const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) ec.assign(errno, boost::system::system_category());
        if (ec) {
            if (!IsTransientAcceptError(ec))
                return "accept tcp " + EndpointText(acceptor.local_endpoint(ignored)) + ": " + LowerFirst(ec.message());
            // Out of descriptors, most likely: give the open connections time to end.
            std::this_thread::sleep_for(backoff);
            // The waits run 5, 10, 20 and so on up to 640 ms, then stay at 1000 ms; the next
            // successful accept starts again from 5.
            backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
            continue;
        }
        backoff = std::chrono::milliseconds(5);
        tcp::socket socket(io);
        socket.assign(protocol, fd, ec);
        if (ec) {
            ::close(fd);
            continue;
        }
        std::shared_ptr<Connection> connection = registry->Admit(std::move(socket));
        if (!connection) continue;
        // The lambda's shared pointer keeps the connection alive for as long as the detached
        // thread serves it.
        try {
            std::thread([connection, serve] { serve(*connection); }).detach();
        } catch (const std::system_error&) {
            // The system has no thread to spare: this connection goes (closed
            // with the last owner, here), the listener stays.
        }
    }
}

} // namespace wvq::http
