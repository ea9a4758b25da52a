#include "http/server.hpp"

#include "http/connection_registry.hpp"
#include "http/timed_stream.hpp"
#include "http/url.hpp"
#include "open_file_limit.hpp"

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
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace wvq::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr int kKeepAliveSeconds = 180;
// Well below the 64 KB at which Beast refuses a single field by throwing; a
// longer head gets 431.
constexpr std::size_t kHeaderLimit = 16 * 1024;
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
void WriteStockReply(TimedStream& socket, unsigned status, std::string_view reason) {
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
bool WriteFileSlice(TimedStream& socket, const FileSlice& slice) {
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
bool WriteReply(TimedStream& socket, const Reply& reply, unsigned version, bool keep_alive) {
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

// The two ends of a connection, as every request on it names them.
struct ConnectionEnds {
    Endpoint local;
    Endpoint peer;
};

std::optional<BodyFile> ChooseBodyFile(const bhttp::request_header<>& head, const BodyFileChooser& choose,
                                       const ConnectionEnds& ends) {
    Request request;
    CopyRequestHead(head, request);
    request.local = ends.local;
    request.peer = ends.peer;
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
std::nullopt_t RefuseBody(TimedStream& socket, const beast::error_code& ec) {
    if (ec == bhttp::error::body_limit) WriteStockReply(socket, 413, "Request Entity Too Large");
    else if (ec == asio::error::timed_out) WriteStockReply(socket, 408, "Request Timeout");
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
std::optional<IncomingRequest> ReadBodyIntoFile(TimedStream& socket, beast::flat_buffer& buffer,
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

std::optional<IncomingRequest> ReadBodyInMemory(TimedStream& socket, beast::flat_buffer& buffer,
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
// client has closed the connection or stayed silent, and the connection ends.
std::optional<IncomingRequest> ReadRequest(TimedStream& socket, beast::flat_buffer& buffer,
                                           const ServerOptions& options, const ConnectionEnds& ends) {
    beast::error_code ec;
    if (buffer.size() == 0 && !socket.WaitReadable(options.timeouts.idle, ec)) return std::nullopt;
    socket.ReadWithin(options.timeouts.head);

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
    socket.ReadProgress(options.timeouts.body_progress);

    const auto& head = parser.get();
    std::optional<BodyFile> body_file;
    if (options.body_file && !parser.is_done()) body_file = ChooseBodyFile(head, options.body_file, ends);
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

Endpoint EndpointOf(const tcp::endpoint& endpoint) {
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return {address.to_string(), endpoint.port()};
}

// Read, handle, write, until the client or the reply ends the connection.
void RunConnection(Connection& connection, const RequestHandler& handler, const ServerOptions& options,
                   std::uint64_t& reply_start) {
    TimedStream& socket = connection.stream;
    TuneSocket(socket.socket());
    socket.WriteProgress(options.timeouts.send_progress);
    beast::error_code ec;
    const ConnectionEnds ends{EndpointOf(socket.socket().local_endpoint(ec)),
                              EndpointOf(socket.socket().remote_endpoint(ec))};
    beast::flat_buffer buffer;
    for (;;) {
        reply_start = socket.bytes_written();
        std::optional<IncomingRequest> incoming = ReadRequest(socket, buffer, options, ends);
        if (!incoming) return;
        Request& request = incoming->request;
        request.local = ends.local;
        request.peer = ends.peer;

        Reply reply;
        connection.SetAnswering(true);
        try {
            reply = handler(request);
        } catch (...) {
            reply = InternalError();
        }
        connection.SetAnswering(false);
        if (!request.body_file.empty()) ::unlink(request.body_file.c_str());
        const bool written = WriteReply(socket, reply, incoming->version, incoming->keep_alive);
        if (reply.on_sent) {
            try {
                reply.on_sent();
            } catch (...) {
            }
        }
        if (!written || !incoming->keep_alive) return;
    }
}

// Whatever escapes (a parser's length_error, bad_alloc) ends this connection
// alone: with a 500 when the reply has not begun, then the connection closes.
void ServeConnection(Connection& connection, const RequestHandler& handler, const ServerOptions& options) {
    std::uint64_t reply_start = 0;
    try {
        RunConnection(connection, handler, options, reply_start);
    } catch (...) {
        try {
            if (connection.stream.bytes_written() == reply_start)
                WriteStockReply(connection.stream, 500, "Internal Server Error");
        } catch (...) {
        }
    }
    beast::error_code ignored;
    connection.stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

bool IsTransientAcceptError(const beast::error_code& ec) {
    return ec != asio::error::bad_descriptor && ec != asio::error::invalid_argument &&
           ec != asio::error::not_socket && ec != asio::error::operation_aborted;
}

// Programs we start (the browser, ping) must not hold the port or a client's
// connection, also when another thread starts one right now.
void OpenCloseOnExec(tcp::acceptor& acceptor, const tcp& protocol, beast::error_code& ec) {
    const int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
    if (fd < 0) {
        ec.assign(errno, boost::system::system_category());
        return;
    }
    acceptor.assign(protocol, fd, ec);
    if (ec) ::close(fd);
}

// Opens one listener; the error text lacks the "listen tcp ADDRESS: " prefix.
std::optional<std::string> OpenListener(tcp::acceptor& acceptor, const std::string& address_text,
                                        unsigned short port, beast::error_code& ec) {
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
    if (endpoint.protocol() == tcp::v6()) acceptor.set_option(asio::ip::v6_only(!address_text.empty()), ec);
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    acceptor.bind(endpoint, ec);
    if (ec) return "bind: " + LowerFirst(ec.message());
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return "listen: " + LowerFirst(ec.message());
    return std::nullopt;
}

// A host with IPv6 turned off has no ::1 to listen on.
bool IsMissingIpv6(const std::string& address_text, const beast::error_code& ec) {
    return address_text.find(':') != std::string::npos &&
           (ec == asio::error::address_family_not_supported || ec == boost::system::errc::address_not_available);
}

std::string EndpointText(const tcp::endpoint& endpoint) {
    auto address = endpoint.address();
    std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

// Everything the connection threads share, alive as long as any of them.
struct Shared {
    RequestHandler handler;
    ServerOptions options;
    std::shared_ptr<ConnectionRegistry> registry;
};

// Accepts until a fatal error, whose text it returns. A connection that cannot
// be admitted or given a thread is closed; the next one is tried.
std::string AcceptLoop(tcp::acceptor& acceptor, asio::io_context& io, const std::shared_ptr<const Shared>& shared) {
    beast::error_code ignored;
    const tcp protocol = acceptor.local_endpoint(ignored).protocol();
    auto backoff = std::chrono::milliseconds(5);
    for (;;) {
        beast::error_code ec;
        const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) ec.assign(errno, boost::system::system_category());
        if (ec) {
            if (!IsTransientAcceptError(ec)) {
                beast::error_code ignored;
                return "accept tcp " + EndpointText(acceptor.local_endpoint(ignored)) + ": " + LowerFirst(ec.message());
            }
            // Out of descriptors, most likely: give the open connections time to end.
            std::this_thread::sleep_for(backoff);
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
        std::shared_ptr<Connection> connection = shared->registry->Admit(std::move(socket));
        if (!connection) continue;
        try {
            std::thread([connection, shared] {
                ServeConnection(*connection, shared->handler, shared->options);
            }).detach();
        } catch (const std::system_error&) {
            // The system has no thread to spare: this connection goes (closed
            // with the last owner, here), the listener stays.
        }
    }
}

} // namespace

struct Server::Impl {
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
};

Server::Server() : impl_(std::make_unique<Impl>()) {}
Server::~Server() = default;

std::optional<std::string> Server::Listen(const ServerOptions& options) {
    options_ = options;
    for (const std::string& address : options.addresses) {
        auto acceptor = std::make_unique<tcp::acceptor>(impl_->io);
        beast::error_code ec;
        auto error = OpenListener(*acceptor, address, options.port, ec);
        if (!error) {
            impl_->acceptors.push_back(std::move(acceptor));
            continue;
        }
        if (IsMissingIpv6(address, ec) && options.addresses.size() > 1) continue;
        return "listen tcp " + (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" +
               std::to_string(options.port) + ": " + *error;
    }
    if (impl_->acceptors.empty()) return "listen tcp :" + std::to_string(options.port) + ": no address to listen on";
    return std::nullopt;
}

std::string Server::LocalAddress() const {
    std::string text;
    for (const auto& acceptor : impl_->acceptors) {
        beast::error_code ec;
        auto endpoint = acceptor->local_endpoint(ec);
        if (ec) continue;
        if (!text.empty()) text += ", ";
        text += EndpointText(endpoint);
    }
    return text;
}

std::string Server::Serve(RequestHandler handler) {
    // Each connection holds a descriptor, and handlers start programs that
    // need some of their own.
    const std::size_t limit =
        std::max<std::size_t>(16, std::min<std::size_t>(options_.max_connections, OpenFileLimit() / 2));
    auto shared = std::make_shared<const Shared>(
        Shared{std::move(handler), options_, std::make_shared<ConnectionRegistry>(limit)});

    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::string> error;
    };
    auto outcome = std::make_shared<Outcome>();
    for (auto& acceptor : impl_->acceptors) {
        try {
            std::thread([acceptor = acceptor.get(), io = &impl_->io, shared, outcome] {
                std::string error = AcceptLoop(*acceptor, *io, shared);
                std::lock_guard lock(outcome->mutex);
                if (!outcome->error) outcome->error = std::move(error);
                outcome->done.notify_all();
            }).detach();
        } catch (const std::system_error& error) {
            return std::string("accept tcp ") + LocalAddress() + ": " + LowerFirst(error.what());
        }
    }
    std::unique_lock lock(outcome->mutex);
    outcome->done.wait(lock, [&] { return outcome->error.has_value(); });
    return *outcome->error;
}

} // namespace wvq::http
