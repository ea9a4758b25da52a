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
// The closing commands read only whether the body is a JSON object; the halt
// command's output is never shown, so a small body is enough.
constexpr AgentLimits kCommandLimits{16 * 1024, 64 * 1024};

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

bool TooLarge(const boost::system::error_code& ec) {
    return ec == bhttp::error::header_limit || ec == bhttp::error::body_limit ||
           ec == bhttp::error::buffer_overflow;
}

// A command's reply: the agent answers a JSON object; anything else on 2xx
// is not taken for success.
AgentReply CommandReply(AgentReply reply) {
    if (!reply.ok) return reply;
    const auto parsed = nlohmann::json::parse(reply.body, nullptr, false);
    if (!parsed.is_object()) return {false, reply.status, kUnexpectedReply, std::move(reply.body)};
    return reply;
}

} // namespace

AgentReply Request(const AgentRequest& request) {
    const auto deadline = Clock::now() + request.timeouts.total;
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(request.ip, ec);
    if (ec) return {false, 0, "invalid address " + request.ip, ""};
    asio::io_context io;
    tcp::socket socket(io);
    const tcp::endpoint endpoint(address, request.port);
    if (auto error = Connect(socket, endpoint, std::min(request.timeouts.connect, request.timeouts.total));
        !error.empty())
        return {false, 0, error, ""};

    http::TimedStream stream(std::move(socket));
    const auto left = [&] { return std::max(Clock::duration::zero(), deadline - Clock::now()); };
    stream.WriteProgress(left());
    // A fixed end: the stream refuses to read past it even while bytes keep coming.
    stream.ReadWithin(left());
    bhttp::request<bhttp::string_body> message{bhttp::string_to_verb(request.method), request.path, 11};
    const std::string host = address.is_v6() ? "[" + request.ip + "]" : request.ip;
    message.set(bhttp::field::host, host + ":" + std::to_string(request.port));
    if (!request.json_body.empty()) message.set(bhttp::field::content_type, "application/json");
    message.keep_alive(false);
    message.body() = request.json_body;
    message.prepare_payload();
    bhttp::write(stream, message, ec);
    if (ec) return {false, 0, "write: " + ec.message(), ""};

    // The buffer holds what is not yet parsed: the head, then one chunk-size,
    // extension or trailer line at a time. Its cap bounds those lines; the
    // parser's limits bound the head's fields and the body.
    boost::beast::flat_buffer buffer(request.limits.head);
    bhttp::response_parser<bhttp::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(request.limits.head, UINT32_MAX)));
    parser.body_limit(request.limits.body);
    bhttp::read_header(stream, buffer, parser, ec);
    // Beast reports a Content-Length beyond the body limit on the head but
    // would go on reading that body on the next read: it stops here.
    if (!ec && parser.content_length() && *parser.content_length() > request.limits.body) ec = bhttp::error::body_limit;
    if (!ec) bhttp::read(stream, buffer, parser, ec);
    if (TooLarge(ec)) return {false, 0, std::string("read: ") + kReplyTooLarge, ""};
    if (ec) return {false, 0, "read: " + ec.message(), ""};
    const unsigned status = parser.get().result_int();
    if (status < 200 || status > 299) return {false, status, "status " + std::to_string(status), ""};
    return {true, status, "", std::move(parser.get().body())};
}

AgentReply PatchJson(const std::string& ip, unsigned short port, const std::string& path, const std::string& body,
                     AgentTimeouts timeouts) {
    return CommandReply(Request({ip, port, "PATCH", path, body, timeouts, kCommandLimits}));
}

AgentReply Shutdown(const std::string& ip, AgentTimeouts timeouts) {
    return PatchJson(ip, kAgentPort, "/api/shellCommand", nlohmann::json{{"command", kShutdownCommand}}.dump(),
                     timeouts);
}

AgentReply Blackout(const std::string& ip, AgentTimeouts timeouts) {
    return PatchJson(ip, kAgentPort, "/api/showHTML", nlohmann::json{{"html", kBlackoutHtml}}.dump(), timeouts);
}

} // namespace wvq::control::agents
