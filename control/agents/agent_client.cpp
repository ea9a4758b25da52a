#include "agents/agent_client.hpp"

#include "http/timed_stream.hpp"
#include "os_error.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace wvq::control::agents {

namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr unsigned short kAgentPort = 1323;

// A connected socket within `limit`, or the error text.
std::string Connect(tcp::socket& socket, const tcp::endpoint& endpoint, std::chrono::milliseconds limit) {
    boost::system::error_code ec;
    socket.open(endpoint.protocol(), ec);
    if (ec) return "socket: " + ec.message();
    socket.non_blocking(true, ec);
    socket.connect(endpoint, ec);
    if (!ec) return "";
    if (ec != asio::error::in_progress && ec != asio::error::would_block) return "connect: " + ec.message();
    pollfd entry{socket.native_handle(), POLLOUT, 0};
    int ready;
    do ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    while (ready < 0 && errno == EINTR);
    if (ready == 0) return "connect: timed out";
    int error = 0;
    socklen_t length = sizeof error;
    if (ready < 0 || ::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return "connect: " + ErrnoText(errno);
    if (error != 0) return "connect: " + ErrnoText(error);
    return "";
}

} // namespace

AgentReply PatchJson(const std::string& ip, unsigned short port, const std::string& path, const std::string& body,
                     AgentTimeouts timeouts) {
    const auto deadline = Clock::now() + timeouts.total;
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(ip, ec);
    if (ec) return {false, 0, "invalid address " + ip};
    asio::io_context io;
    tcp::socket socket(io);
    const tcp::endpoint endpoint(address, port);
    if (auto error = Connect(socket, endpoint, std::min(timeouts.connect, timeouts.total)); !error.empty())
        return {false, 0, error};

    http::TimedStream stream(std::move(socket));
    const auto left = [&] { return std::max(Clock::duration::zero(), deadline - Clock::now()); };
    stream.WriteProgress(left());
    stream.ReadWithin(left());
    bhttp::request<bhttp::string_body> request{bhttp::verb::patch, path, 11};
    const std::string host = address.is_v6() ? "[" + ip + "]" : ip;
    request.set(bhttp::field::host, host + ":" + std::to_string(port));
    request.set(bhttp::field::content_type, "application/json");
    request.keep_alive(false);
    request.body() = body;
    request.prepare_payload();
    bhttp::write(stream, request, ec);
    if (ec) return {false, 0, "write: " + ec.message()};
    boost::beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(1024 * 1024);
    bhttp::read(stream, buffer, parser, ec);
    if (ec) return {false, 0, "read: " + ec.message()};
    const unsigned status = parser.get().result_int();
    if (status < 200 || status > 299) return {false, status, "status " + std::to_string(status)};
    return {true, status, ""};
}

AgentReply Shutdown(const std::string& ip, AgentTimeouts timeouts) {
    return PatchJson(ip, kAgentPort, "/api/shellCommand", nlohmann::json{{"command", kShutdownCommand}}.dump(),
                     timeouts);
}

AgentReply Blackout(const std::string& ip, AgentTimeouts timeouts) {
    return PatchJson(ip, kAgentPort, "/api/showHTML", nlohmann::json{{"html", kBlackoutHtml}}.dump(), timeouts);
}

} // namespace wvq::control::agents
