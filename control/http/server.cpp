#include "http/server.hpp"

#include "http/url.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/file_body.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

namespace wvq::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr int kKeepAliveSeconds = 180;
constexpr std::size_t kHeaderLimit = 1 << 20;
constexpr std::uint64_t kFileChunk = 256 * 1024;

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

// Sends `length` bytes of the file from `offset`; false when the file ends
// early or the socket fails (the promised Content-Length can't be kept).
bool WriteFileSlice(tcp::socket& socket, const FileSlice& slice) {
    std::vector<char> chunk(std::min<std::uint64_t>(slice.length, kFileChunk));
    std::uint64_t offset = slice.offset;
    std::uint64_t remaining = slice.length;
    while (remaining > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, chunk.size()));
        const ssize_t got = ::pread(slice.file->get(), chunk.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        beast::error_code ec;
        asio::write(socket, asio::buffer(chunk.data(), static_cast<std::size_t>(got)), ec);
        if (ec) return false;
        offset += static_cast<std::uint64_t>(got);
        remaining -= static_cast<std::uint64_t>(got);
    }
    return true;
}

// Writes the reply; returns false when the connection is no longer usable.
bool WriteReply(tcp::socket& socket, const Reply& reply, unsigned version, bool keep_alive) {
    beast::error_code ec;
    std::string_view body = reply.body_view();
    const bool no_body_status = reply.status == 204 || reply.status == 304 || reply.status < 200;
    if (reply.head_only || no_body_status) {
        bhttp::response<bhttp::empty_body> response{static_cast<bhttp::status>(reply.status), version};
        CopyHeaders(reply, response);
        if (!no_body_status) response.set(bhttp::field::content_length, std::to_string(reply.body_size()));
        response.keep_alive(keep_alive);
        bhttp::write(socket, response, ec);
    } else if (reply.file_body) {
        bhttp::response<bhttp::empty_body> response{static_cast<bhttp::status>(reply.status), version};
        CopyHeaders(reply, response);
        response.set(bhttp::field::content_length, std::to_string(reply.file_body->length));
        response.keep_alive(keep_alive);
        bhttp::response_serializer<bhttp::empty_body> serializer{response};
        bhttp::write_header(socket, serializer, ec);
        if (!ec) return WriteFileSlice(socket, *reply.file_body);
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

// Works on a whole message and on a head alone.
template <class Head>
void CopyRequestHead(const Head& head, Request& request) {
    request.method = std::string(head.method_string());
    request.target = std::string(head.target());
    for (const auto& field : head)
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
}

std::optional<BodyFile> ChooseBodyFile(const bhttp::request_header<>& head, const BodyFileChooser& choose) {
    Request request;
    CopyRequestHead(head, request);
    if (!SplitTarget(request.target, request)) return std::nullopt;
    try {
        return choose(request);
    } catch (...) {
        return std::nullopt;
    }
}

bool IsDisconnect(const beast::error_code& ec) {
    return ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
           ec == asio::error::connection_reset || ec == asio::error::eof;
}

// A request as read from the connection, with what the reply must follow.
struct IncomingRequest {
    Request request;
    unsigned version = 11;
    bool keep_alive = false;
};

// Ends the body read: a stock reply for what cannot be read; nothing for a
// client that went away.
std::nullopt_t RefuseBody(tcp::socket& socket, const beast::error_code& ec) {
    if (ec == bhttp::error::body_limit) WriteStockReply(socket, 413, "Request Entity Too Large");
    else if (!IsDisconnect(ec)) WriteStockReply(socket, 400, "Bad Request");
    return std::nullopt;
}

template <class Message>
bool FillRequest(const Message& message, IncomingRequest& incoming) {
    CopyRequestHead(message, incoming.request);
    incoming.version = message.version();
    incoming.keep_alive = message.keep_alive();
    return SplitTarget(incoming.request.target, incoming.request);
}

// The body straight into a new file chosen from the head; the handler finds
// its path in Request::body_file.
std::optional<IncomingRequest> ReadBodyIntoFile(tcp::socket& socket, beast::flat_buffer& buffer,
                                                bhttp::request_parser<bhttp::string_body>& parser,
                                                const BodyFile& body_file) {
    const int fd = ::open(body_file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        WriteStockReply(socket, 500, "Internal Server Error");
        return std::nullopt;
    }
    bhttp::request_parser<bhttp::file_body> file_parser{std::move(parser)};
    beast::file file;
    file.native_handle(fd);
    beast::error_code ec;
    file_parser.get().body().reset(std::move(file), ec);
    if (!ec) bhttp::read(socket, buffer, file_parser, ec);
    file_parser.get().body().close();
    IncomingRequest incoming;
    if (!ec && !FillRequest(file_parser.get(), incoming)) ec = bhttp::error::bad_target;
    if (ec) {
        ::unlink(body_file.path.c_str());
        return RefuseBody(socket, ec);
    }
    if (auto length = file_parser.content_length()) incoming.request.content_length = *length;
    incoming.request.body_file = body_file.path;
    return incoming;
}

std::optional<IncomingRequest> ReadBodyInMemory(tcp::socket& socket, beast::flat_buffer& buffer,
                                                bhttp::request_parser<bhttp::string_body>& parser) {
    beast::error_code ec;
    if (!parser.is_done()) bhttp::read(socket, buffer, parser, ec);
    if (ec) return RefuseBody(socket, ec);
    auto message = parser.release();
    IncomingRequest incoming;
    if (!FillRequest(message, incoming)) return RefuseBody(socket, bhttp::error::bad_target);
    if (message.has_content_length()) incoming.request.content_length = message.body().size();
    incoming.request.body = std::move(message.body());
    return incoming;
}

// Reads the next request of the connection. Requests that cannot be read are
// answered here with a stock reply; nothing is returned then, nor when the
// client has closed the connection, and the connection ends.
std::optional<IncomingRequest> ReadRequest(tcp::socket& socket, beast::flat_buffer& buffer,
                                           const ServerOptions& options) {
    beast::error_code ec;
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(kHeaderLimit);
    // With a chooser the limit is known only once the head has been read.
    parser.body_limit(options.body_file ? std::numeric_limits<std::uint64_t>::max() : options.body_limit);

    bhttp::read_header(socket, buffer, parser, ec);
    if (ec == bhttp::error::header_limit) {
        WriteStockReply(socket, 431, "Request Header Fields Too Large");
        return std::nullopt;
    }
    if (ec) return RefuseBody(socket, ec);

    const auto& head = parser.get();
    std::optional<BodyFile> body_file;
    if (options.body_file && !parser.is_done()) body_file = ChooseBodyFile(head, options.body_file);
    const std::uint64_t body_limit = body_file ? body_file->limit : options.body_limit;
    if (options.body_file) parser.body_limit(body_limit);
    // Refused before a byte of the body is read.
    if (auto length = parser.content_length(); length && *length > body_limit)
        return RefuseBody(socket, bhttp::error::body_limit);
    if (head.version() >= 11 && beast::iequals(head[bhttp::field::expect], "100-continue") && !parser.is_done()) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::write(socket, asio::buffer(kContinue.data(), kContinue.size()), ec);
        if (ec) return std::nullopt;
    }
    return body_file ? ReadBodyIntoFile(socket, buffer, parser, *body_file)
                     : ReadBodyInMemory(socket, buffer, parser);
}

// Read, handle, write, until the client or the reply ends the connection.
void ServeConnection(tcp::socket socket, const RequestHandler& handler, const ServerOptions& options) {
    TuneSocket(socket);
    beast::flat_buffer buffer;
    for (;;) {
        std::optional<IncomingRequest> incoming = ReadRequest(socket, buffer, options);
        if (!incoming) return;
        const Request& request = incoming->request;

        Reply reply;
        try {
            reply = handler(request);
        } catch (...) {
            reply = InternalError();
        }
        if (!request.body_file.empty()) ::unlink(request.body_file.c_str());
        const bool written = WriteReply(socket, reply, incoming->version, incoming->keep_alive);
        if (reply.on_sent) {
            try {
                reply.on_sent();
            } catch (...) {
            }
        }
        if (!written || !incoming->keep_alive) {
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
    ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC); // programs we start must not hold the port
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
    auto options = std::make_shared<const ServerOptions>(options_);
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
        ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
        std::thread([socket = std::move(socket), shared_handler, options]() mutable {
            ServeConnection(std::move(socket), *shared_handler, *options);
        }).detach();
    }
}

} // namespace wvq::http
