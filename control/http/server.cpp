#include "http/server.hpp"

#include "http/connection_registry.hpp"
#include "http/listener.hpp"
#include "http/reply_writer.hpp"
#include "http/request_reader.hpp"
#include "http/timed_stream.hpp"
#include "http/work_slots.hpp"
#include "open_file_limit.hpp"
#include "peer_user.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace wvq::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr int kKeepAliveSeconds = 180;
// After the last reply, what the client still sends is read and dropped for a
// while: closing with unread bytes resets the connection, and the client
// could lose the reply (a refusal sent before its body was read) with it.
constexpr std::chrono::milliseconds kDrainTime{1000};
// Bounded by the time above; the byte limit only keeps a fast local client
// from making it a busy loop (a client on loopback sends hundreds of MB a
// second, and one that keeps sending until it reads the reply must get it).
constexpr std::size_t kDrainBytes = 512 * 1024 * 1024;
// How often a request waiting for a slot looks whether its connection was
// closed to make room.
constexpr std::chrono::milliseconds kSlotPoll{100};

void TuneSocket(tcp::socket& socket) {
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    int native = socket.native_handle();
    int seconds = kKeepAliveSeconds;
    ::setsockopt(native, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
    ::setsockopt(native, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
}

Endpoint EndpointOf(const tcp::endpoint& endpoint) {
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return {address.to_string(), endpoint.port()};
}

// Both ends and the client's user, taken once from the fresh connection.
ConnectionEnds EndsOf(tcp::socket& socket) {
    beast::error_code ec;
    ConnectionEnds ends{EndpointOf(socket.local_endpoint(ec)), EndpointOf(socket.remote_endpoint(ec)), std::nullopt};
    if (auto uid = FindPeerUser(socket.native_handle()).uid) ends.peer_uid = *uid;
    return ends;
}

// Everything the connection threads share, alive as long as any of them.
struct Shared {
    RequestHandler handler;
    ServerOptions options;
    std::shared_ptr<ConnectionRegistry> registry;
    std::unique_ptr<WorkSlots> slow_slots;
};

Reply Handle(const Shared& shared, const Request& request) {
    try {
        return shared.handler(request);
    } catch (...) {
        return InternalError();
    }
}

// Runs the handler; a slow request first waits for its turn, as a quiet
// connection. Nothing when the connection was closed while it waited.
std::optional<Reply> Answer(Connection& connection, const Shared& shared, const Request& request) {
    const bool slow = shared.options.slow_request && shared.options.slow_request(request);
    if (slow && !shared.slow_slots->Acquire([&] { return connection.stream.interrupted(); }, kSlotPoll))
        return std::nullopt;
    connection.SetAnswering(true);
    Reply reply = Handle(shared, request);
    connection.SetAnswering(false);
    if (slow) shared.slow_slots->Release();
    return reply;
}

// Read, handle, write, until the client or the reply ends the connection.
void RunConnection(Connection& connection, const Shared& shared, std::uint64_t& reply_start) {
    TimedStream& socket = connection.stream;
    TuneSocket(socket.socket());
    socket.WriteProgress(shared.options.timeouts.send_progress);
    const ConnectionEnds ends = EndsOf(socket.socket());
    beast::flat_buffer buffer = MakeReadBuffer();
    for (;;) {
        reply_start = socket.bytes_written();
        std::optional<IncomingRequest> incoming = ReadRequest(socket, buffer, shared.options, ends);
        if (!incoming) return;
        const Request& request = incoming->request;
        std::optional<Reply> reply = Answer(connection, shared, request);
        if (!request.body_file.empty()) ::unlink(request.body_file.c_str());
        if (!reply) return;
        const bool written = WriteReply(socket, *reply, incoming->version, incoming->keep_alive);
        if (reply->on_sent) {
            try {
                reply->on_sent();
            } catch (...) {
            }
        }
        if (!written || !incoming->keep_alive) return;
    }
}

void DrainBriefly(TimedStream& stream) {
    stream.ReadWithin(kDrainTime);
    char scratch[16 * 1024];
    std::size_t drained = 0;
    beast::error_code ec;
    while (drained < kDrainBytes) {
        const std::size_t got = stream.read_some(asio::buffer(scratch), ec);
        if (ec || got == 0) return;
        drained += got;
    }
}

// Whatever escapes (a parser's length_error, bad_alloc) ends this connection
// alone: with a 500 when the reply has not begun, then the connection closes.
void ServeConnection(Connection& connection, const Shared& shared) {
    std::uint64_t reply_start = 0;
    try {
        RunConnection(connection, shared, reply_start);
    } catch (...) {
        try {
            if (connection.stream.bytes_written() == reply_start)
                WriteStockReply(connection.stream, 500, "Internal Server Error");
        } catch (...) {
        }
    }
    beast::error_code ignored;
    connection.stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    DrainBriefly(connection.stream);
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
        bool missing_ipv6 = false;
        auto error = OpenListener(*acceptor, address, options.port, missing_ipv6);
        if (!error) {
            impl_->acceptors.push_back(std::move(acceptor));
            continue;
        }
        if (missing_ipv6 && options.addresses.size() > 1) continue;
        return error;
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
    // Slow requests never hold more than an eighth of the connections: the
    // rest stays for quick ones (waiting slow ones give way to them), and each
    // slow one starts a program, with pipes, that needs descriptors too.
    const std::size_t slow_slots = std::max<std::size_t>(1, std::min(options_.max_slow_running, limit / 8));
    auto shared = std::make_shared<const Shared>(Shared{std::move(handler), options_,
                                                        std::make_shared<ConnectionRegistry>(limit),
                                                        std::make_unique<WorkSlots>(slow_slots)});

    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::string> error;
    };
    auto outcome = std::make_shared<Outcome>();
    for (auto& acceptor : impl_->acceptors) {
        try {
            std::thread([acceptor = acceptor.get(), io = &impl_->io, shared, outcome] {
                std::string error = AcceptLoop(*acceptor, *io, shared->registry,
                                               [shared](Connection& connection) { ServeConnection(connection, *shared); });
                std::lock_guard lock(outcome->mutex);
                if (!outcome->error) outcome->error = std::move(error);
                outcome->done.notify_all();
            }).detach();
        } catch (const std::system_error& error) {
            return std::string("accept tcp ") + LocalAddress() + ": " + error.what();
        }
    }
    std::unique_lock lock(outcome->mutex);
    outcome->done.wait(lock, [&] { return outcome->error.has_value(); });
    return *outcome->error;
}

} // namespace wvq::http
