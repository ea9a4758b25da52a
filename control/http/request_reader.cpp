/*
 * Reads one request from a connection in stages: wait for bytes, parse the head, let the guard
 * judge it, settle the body limit, then read the body into memory or a new file. The head is
 * copied into an IncomingRequest early, and the body readers complete that same object. Whatever
 * stops a stage is answered here where an answer makes sense, and the empty result tells the
 * caller to end the connection. The buffer must be kept between calls, since it can already hold
 * the start of the next request.
 */
#include "http/request_reader.hpp"

#include "http/reply_writer.hpp"
#include "http/url.hpp"

#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/file_body.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <limits>

namespace wvq::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

using Parser = bhttp::request_parser<bhttp::string_body>;

// Works on a whole message and on a head alone.
template <class Head>
void CopyRequestHead(const Head& head, Request& request) {
    request.method = std::string(head.method_string());
    request.target = std::string(head.target());
    for (const auto& field : head)
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
}

// The client closed or reset the connection, between requests or in the middle of one, so no one
// is left to read an error reply.
bool IsDisconnect(const beast::error_code& ec) {
    return ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
           ec == asio::error::connection_reset || ec == asio::error::eof;
}

// Ends a read: a stock reply for what cannot be read; nothing for a client
// that went away.
std::nullopt_t Refuse(TimedStream& socket, const beast::error_code& ec) {
    if (ec == bhttp::error::header_limit) WriteStockReply(socket, 431, "Request Header Fields Too Large");
    else if (ec == bhttp::error::body_limit || ec == bhttp::error::buffer_overflow)
        WriteStockReply(socket, 413, "Request Entity Too Large");
    else if (ec == asio::error::timed_out) WriteStockReply(socket, 408, "Request Timeout");
    else if (!IsDisconnect(ec)) WriteStockReply(socket, 400, "Bad Request");
    // Returning nullopt_t lets callers write "return Refuse(...)" and end their own read in one
    // step.
    return std::nullopt;
}

// The head as the handler will see it, without the body.
std::optional<IncomingRequest> HeadOf(const Parser& parser, const ConnectionEnds& ends) {
    const auto& head = parser.get();
    IncomingRequest incoming;
    CopyRequestHead(head, incoming.request);
    incoming.version = head.version();
    // Provisional: the body readers set it again once the message is complete.
    incoming.keep_alive = head.keep_alive();
    incoming.request.local = ends.local;
    incoming.request.peer = ends.peer;
    incoming.request.peer_uid = ends.peer_uid;
    // Fills in path and query, which the guard and the file chooser may look at; an unusable
    // target becomes a 400 in ReadRequest.
    if (!SplitTarget(incoming.request.target, incoming.request)) return std::nullopt;
    return incoming;
}

// A chooser that throws counts as one that chose no file: the body is then read into memory under
// the general limit.
std::optional<BodyFile> ChooseBodyFile(const Request& head, const BodyFileChooser& choose) {
    try {
        return choose(head);
    } catch (...) {
        return std::nullopt;
    }
}

// A result means the request is refused. Without a guard nothing is refused, while a guard that
// throws refuses with a 500 rather than letting the request through.
std::optional<Reply> AskGuard(const Request& head, const HeadGuard& guard) {
    if (!guard) return std::nullopt;
    try {
        return guard(head);
    } catch (...) {
        return InternalError();
    }
}

// The body straight into a new file chosen from the head; the handler finds
// its path in Request::body_file.
std::optional<IncomingRequest> ReadBodyIntoFile(TimedStream& socket, beast::flat_buffer& buffer, Parser& parser,
                                                IncomingRequest incoming, const BodyFile& body_file) {
    // O_EXCL makes the open fail if anything exists at the path, so an earlier file is neither
    // overwritten nor, in the cleanup below, removed.
    const int fd = ::open(body_file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        WriteStockReply(socket, 500, "Internal Server Error");
        return std::nullopt;
    }
    // Takes over the head already parsed and changes only where the body goes. This works because
    // no body byte has been parsed yet; the old parser must not be used afterwards.
    bhttp::request_parser<bhttp::file_body> file_parser{std::move(parser)};
    beast::file file;
    // From here the file object owns the descriptor, and the parser's body once it is moved there.
    file.native_handle(fd);
    beast::error_code ec;
    file_parser.get().body().reset(std::move(file), ec);
    if (!ec) bhttp::read(socket, buffer, file_parser, ec);
    // Closed on both paths, before a partial file is removed or a complete one is handed to the
    // handler.
    file_parser.get().body().close();
    if (ec) {
        ::unlink(body_file.path.c_str());
        return Refuse(socket, ec);
    }
    incoming.keep_alive = file_parser.get().keep_alive();
    if (auto length = file_parser.content_length()) incoming.request.content_length = *length;
    incoming.request.body_file = body_file.path;
    return incoming;
}

std::optional<IncomingRequest> ReadBodyInMemory(TimedStream& socket, beast::flat_buffer& buffer, Parser& parser,
                                                IncomingRequest incoming) {
    beast::error_code ec;
    // A request without a body is done after its head; reading further would be wrong for it.
    if (!parser.is_done()) bhttp::read(socket, buffer, parser, ec);
    if (ec) return Refuse(socket, ec);
    auto message = parser.release();
    incoming.keep_alive = message.keep_alive();
    // The read succeeded, so the body is exactly as long as declared. A chunked body declares no
    // length and leaves the field empty.
    if (message.has_content_length()) incoming.request.content_length = message.body().size();
    incoming.request.body = std::move(message.body());
    return incoming;
}

} // namespace

bool SplitTarget(std::string_view target, Request& request) {
    // Declared outside the loop because target may point into it until the function ends.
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
    // A bare "?x=1" is taken as a query on the root path.
    if (request.raw_path.empty() && question != std::string_view::npos) request.raw_path = "/";
    if (request.raw_path != "*" && (request.raw_path.empty() || request.raw_path.front() != '/')) return false;
    // Only the path is decoded, and only after the split, so an encoded "%3F" stays part of the
    // path instead of starting a query.
    auto decoded = PercentDecode(request.raw_path);
    if (!decoded) return false;
    request.path = std::move(*decoded);
    return true;
}

std::optional<IncomingRequest> ReadRequest(TimedStream& socket, beast::flat_buffer& buffer,
                                           const ServerOptions& options, const ConnectionEnds& ends) {
    beast::error_code ec;
    // Bytes left over from the previous read may already be the next request, so the idle wait
    // applies only to an empty buffer. A client that stays silent gets no reply.
    if (buffer.size() == 0 && !socket.WaitReadable(options.timeouts.idle, ec)) return std::nullopt;
    socket.ReadWithin(options.timeouts.head);

    Parser parser;
    parser.header_limit(kHeaderLimit);
    // With a chooser the limit is known only once the head has been read.
    parser.body_limit(options.body_file ? std::numeric_limits<std::uint64_t>::max() : options.body_limit);
    bhttp::read_header(socket, buffer, parser, ec);
    if (ec) return Refuse(socket, ec);
    // The head had one deadline as a whole; from here the body's own timeout applies.
    socket.ReadProgress(options.timeouts.body_progress);

    std::optional<IncomingRequest> incoming = HeadOf(parser, ends);
    if (!incoming) return Refuse(socket, bhttp::error::bad_target);
    // Who asks, and for what, is settled on the head alone: a refused client
    // never gets to send a body.
    if (std::optional<Reply> refusal = AskGuard(incoming->request, options.head_guard)) {
        WriteReply(socket, *refusal, incoming->version, false);
        return std::nullopt;
    }

    std::optional<BodyFile> body_file;
    // The chooser is asked only when a body is still to come.
    if (options.body_file && !parser.is_done()) body_file = ChooseBodyFile(incoming->request, options.body_file);
    const std::uint64_t body_limit = body_file ? body_file->limit : options.body_limit;
    if (options.body_file) parser.body_limit(body_limit);
    // Refused before a byte of the body is read.
    if (auto length = parser.content_length(); length && *length > body_limit)
        return Refuse(socket, bhttp::error::body_limit);
    const auto& head = parser.get();
    // Such a client holds its body back until told to go on. Answering this late means a request
    // refused by the guard or for its length never gets the go-ahead.
    if (head.version() >= 11 && beast::iequals(head[bhttp::field::expect], "100-continue") && !parser.is_done()) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::write(socket, asio::buffer(kContinue.data(), kContinue.size()), ec);
        if (ec) return std::nullopt;
    }
    return body_file ? ReadBodyIntoFile(socket, buffer, parser, std::move(*incoming), *body_file)
                     : ReadBodyInMemory(socket, buffer, parser, std::move(*incoming));
}

} // namespace wvq::http
