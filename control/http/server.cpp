#include "http/server.hpp"

#include "http/url.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace wvq::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr int kKeepAliveSeconds = 180;
constexpr std::size_t kHeaderLimit = 1 << 20;

std::string LowerFirst(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

void TuneSocket(tcp::socket& socket) {
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    int native = socket.native_handle();
    int seconds = kKeepAliveSeconds;
    ::setsockopt(native, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
    ::setsockopt(native, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
}

// A fixed plain-text reply for requests that never reach the handler; the
// connection is closed after it.
void WriteStockReply(tcp::socket& socket, unsigned status, std::string_view reason) {
    std::string text = std::to_string(status) + " " + std::string(reason);
    std::string wire = "HTTP/1.1 " + text +
                       "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" + text;
    beast::error_code ignored;
    asio::write(socket, asio::buffer(wire), ignored);
}

// Splits the request target into the still-encoded path and query. Absolute
// targets ("http://host/x") are reduced to their path.
bool SplitTarget(std::string_view target, Request& request) {
    std::string rebuilt;
    for (std::string_view scheme : {"http://", "https://"}) {
        if (target.substr(0, scheme.size()) == scheme) {
            std::size_t slash = target.find_first_of("/?", scheme.size());
            if (slash == std::string_view::npos) target = "/";
            else if (target[slash] == '?') target = rebuilt = "/" + std::string(target.substr(slash));
            else target = target.substr(slash);
            break;
        }
    }
    std::size_t question = target.find('?');
    request.raw_path = std::string(target.substr(0, question));
    request.query = question == std::string_view::npos ? "" : std::string(target.substr(question + 1));
    if (request.raw_path.empty() && question != std::string_view::npos) request.raw_path = "/";
    if (request.raw_path != "*" && (request.raw_path.empty() || request.raw_path.front() != '/')) return false;
    auto decoded = PercentDecode(request.raw_path);
    if (!decoded) return false;
    request.path = std::move(*decoded);
    return true;
}

template <class Body>
void CopyHeaders(const Reply& reply, bhttp::response<Body>& response) {
    for (const auto& [name, value] : reply.headers) response.insert(name, value);
}

// Writes the reply; returns false when the connection is no longer usable.
bool WriteReply(tcp::socket& socket, const Reply& reply, unsigned version, bool keep_alive) {
    beast::error_code ec;
    std::string_view body = reply.body_view();
    const bool no_body_status = reply.status == 204 || reply.status == 304 || reply.status < 200;
    if (reply.head_only || no_body_status) {
        bhttp::response<bhttp::empty_body> response{static_cast<bhttp::status>(reply.status), version};
        CopyHeaders(reply, response);
        if (!no_body_status) response.set(bhttp::field::content_length, std::to_string(body.size()));
        response.keep_alive(keep_alive);
        bhttp::write(socket, response, ec);
    } else {
        bhttp::response<bhttp::span_body<const char>> response{static_cast<bhttp::status>(reply.status), version};
        CopyHeaders(reply, response);
        response.body() = beast::span<const char>(body.data(), body.size());
        response.prepare_payload();
        response.keep_alive(keep_alive);
        bhttp::write(socket, response, ec);
    }
    return !ec;
}

Reply InternalError() {
    Reply reply;
    reply.status = 500;
    reply.set_header("Content-Type", "application/json");
    reply.body = "{\"message\":\"Internal Server Error\"}\n";
    return reply;
}

void ServeConnection(tcp::socket socket, const RequestHandler& handler, std::uint64_t body_limit) {
    TuneSocket(socket);
    beast::flat_buffer buffer;
    for (;;) {
        beast::error_code ec;
        bhttp::request_parser<bhttp::string_body> parser;
        parser.header_limit(kHeaderLimit);
        parser.body_limit(body_limit);

        bhttp::read_header(socket, buffer, parser, ec);
        if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
            ec == asio::error::connection_reset || ec == asio::error::eof)
            return;
        if (ec == bhttp::error::body_limit) return WriteStockReply(socket, 413, "Request Entity Too Large");
        if (ec == bhttp::error::header_limit) return WriteStockReply(socket, 431, "Request Header Fields Too Large");
        if (ec) return WriteStockReply(socket, 400, "Bad Request");

        const auto& head = parser.get();
        if (auto length = parser.content_length(); length && *length > body_limit)
            return WriteStockReply(socket, 413, "Request Entity Too Large");
        if (head.version() >= 11 && beast::iequals(head[bhttp::field::expect], "100-continue") &&
            !parser.is_done()) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::write(socket, asio::buffer(kContinue.data(), kContinue.size()), ec);
            if (ec) return;
        }
        if (!parser.is_done()) bhttp::read(socket, buffer, parser, ec);
        if (ec == bhttp::error::body_limit) return WriteStockReply(socket, 413, "Request Entity Too Large");
        if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
            ec == asio::error::connection_reset || ec == asio::error::eof)
            return;
        if (ec) return WriteStockReply(socket, 400, "Bad Request");

        auto message = parser.release();
        Request request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        if (!SplitTarget(request.target, request)) return WriteStockReply(socket, 400, "Bad Request");
        for (const auto& field : message)
            request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        if (message.has_content_length()) {
            request.content_length = message.body().size();
        }
        request.body = std::move(message.body());

        Reply reply;
        try {
            reply = handler(request);
        } catch (...) {
            reply = InternalError();
        }
        const bool keep_alive = message.keep_alive();
        if (!WriteReply(socket, reply, message.version(), keep_alive) || !keep_alive) {
            beast::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
    }
}

bool IsTransientAcceptError(const beast::error_code& ec) {
    return ec != asio::error::bad_descriptor && ec != asio::error::invalid_argument &&
           ec != asio::error::not_socket && ec != asio::error::operation_aborted;
}

} // namespace

struct Server::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
};

Server::Server() : impl_(std::make_unique<Impl>()) {}
Server::~Server() = default;

std::optional<std::string> Server::Listen(const ServerOptions& options) {
    options_ = options;
    const std::string listen_text = "listen tcp " + options.address + ":" + std::to_string(options.port) + ": ";
    beast::error_code ec;
    tcp::endpoint endpoint;
    if (options.address.empty()) {
        endpoint = tcp::endpoint(tcp::v6(), options.port);
    } else {
        auto address = asio::ip::make_address(options.address, ec);
        if (ec) return listen_text + LowerFirst(ec.message());
        endpoint = tcp::endpoint(address, options.port);
    }
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (ec && options.address.empty()) {
        // No IPv6 on this host: all IPv4 addresses then.
        endpoint = tcp::endpoint(tcp::v4(), options.port);
        ec.clear();
        acceptor.open(endpoint.protocol(), ec);
    }
    if (ec) return listen_text + "socket: " + LowerFirst(ec.message());
    if (endpoint.protocol() == tcp::v6() && options.address.empty())
        acceptor.set_option(asio::ip::v6_only(false), ec);
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    acceptor.bind(endpoint, ec);
    if (ec) return listen_text + "bind: " + LowerFirst(ec.message());
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return listen_text + "listen: " + LowerFirst(ec.message());
    return std::nullopt;
}

std::string Server::LocalAddress() const {
    beast::error_code ec;
    auto endpoint = impl_->acceptor.local_endpoint(ec);
    if (ec) return "";
    auto address = endpoint.address();
    std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

std::string Server::Serve(RequestHandler handler) {
    auto shared_handler = std::make_shared<RequestHandler>(std::move(handler));
    const std::uint64_t body_limit = options_.body_limit;
    auto backoff = std::chrono::milliseconds(5);
    for (;;) {
        tcp::socket socket(impl_->io);
        beast::error_code ec;
        impl_->acceptor.accept(socket, ec);
        if (ec) {
            if (!IsTransientAcceptError(ec)) return "accept tcp " + LocalAddress() + ": " + LowerFirst(ec.message());
            std::this_thread::sleep_for(backoff);
            backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
            continue;
        }
        backoff = std::chrono::milliseconds(5);
        std::thread([socket = std::move(socket), shared_handler, body_limit]() mutable {
            ServeConnection(std::move(socket), *shared_handler, body_limit);
        }).detach();
    }
}

} // namespace wvq::http
