/*
 * Serializes a Reply onto the connection in one of three ways: headers alone, headers followed by
 * a file read in chunks, or headers with a body from memory. WriteReply picks the way from the
 * status and the reply's fields, and its result tells the caller whether the connection can carry
 * on. The stock reply goes out as hand-built text, whereas InternalError only builds a Reply for
 * WriteReply to send.
 */
#include "http/reply_writer.hpp"

#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace wvq::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

// Upper bound on the file bytes held in memory per reply being written.
constexpr std::uint64_t kFileChunk = 256 * 1024;

// Also on the replies of this layer: no browser may guess another type, and
// no other page may frame an error page either.
constexpr std::string_view kSafetyHeaders =
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Content-Security-Policy: frame-ancestors 'none'\r\n";

template <class Body>
void CopyHeaders(const Reply& reply, bhttp::response<Body>& response) {
    // insert keeps repeated names as separate fields, so headers added several times with
    // add_header all go out.
    for (const auto& [name, value] : reply.headers) response.insert(name, value);
}

// Sends `length` bytes of the file from `offset`; false when the file ends
// early or the socket fails (the promised Content-Length can't be kept).
bool WriteFileSlice(TimedStream& socket, const FileSlice& slice) {
    // Small files get a buffer of just their size. A slice of 600 KiB goes out as 256, 256 and 88
    // KiB when the reads come back full.
    std::vector<char> chunk(std::min<std::uint64_t>(slice.length, kFileChunk));
    std::uint64_t offset = slice.offset;
    std::uint64_t remaining = slice.length;
    while (remaining > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, chunk.size()));
        // pread takes its own offset and leaves the descriptor's position alone, so replies
        // sharing one open file do not disturb each other.
        const ssize_t got = ::pread(slice.file->get(), chunk.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended before the slice did. The headers are already sent, so giving
        // up the connection is the only way to signal it.
        if (got <= 0) return false;
        beast::error_code ec;
        asio::write(socket, asio::buffer(chunk.data(), static_cast<std::size_t>(got)), ec);
        if (ec) return false;
        offset += static_cast<std::uint64_t>(got);
        remaining -= static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace

bool WriteReply(TimedStream& socket, const Reply& reply, unsigned version, bool keep_alive) {
    beast::error_code ec;
    std::string_view body = reply.body_view();
    // These statuses never carry a body in HTTP; a client would take body bytes for the start of
    // the next reply.
    const bool no_body_status = reply.status == 204 || reply.status == 304 || reply.status < 200;
    if (reply.head_only || no_body_status) {
        bhttp::response<bhttp::empty_body> response{static_cast<bhttp::status>(reply.status), version};
        CopyHeaders(reply, response);
        // A head-only reply announces the size the full one would have, from the file slice or the
        // text. Statuses without a body get no length from here.
        if (!no_body_status) response.set(bhttp::field::content_length, std::to_string(reply.body_size()));
        response.keep_alive(keep_alive);
        bhttp::write(socket, response, ec);
    } else if (reply.file_body) {
        bhttp::response<bhttp::empty_body> response{static_cast<bhttp::status>(reply.status), version};
        CopyHeaders(reply, response);
        // set replaces a Content-Length copied from the reply's headers, so the announced length
        // is the number of bytes WriteFileSlice will send.
        response.set(bhttp::field::content_length, std::to_string(reply.file_body->length));
        response.keep_alive(keep_alive);
        bhttp::response_serializer<bhttp::empty_body> serializer{response};
        bhttp::write_header(socket, serializer, ec);
        if (!ec) return WriteFileSlice(socket, *reply.file_body);
    } else {
        bhttp::response<bhttp::span_body<const char>> response{static_cast<bhttp::status>(reply.status), version};
        CopyHeaders(reply, response);
        // The span only points at the text, which is not copied; the reply has to stay alive until
        // the write below returns.
        response.body() = beast::span<const char>(body.data(), body.size());
        // Derives Content-Length from the span's size, so the body must be in place first.
        response.prepare_payload();
        response.keep_alive(keep_alive);
        bhttp::write(socket, response, ec);
    }
    return !ec;
}

void WriteStockReply(TimedStream& socket, unsigned status, std::string_view reason) {
    std::string text = std::to_string(status) + " " + std::string(reason);
    // No Content-Length is sent: the client learns where the text ends from the close of the
    // connection.
    std::string wire = "HTTP/1.1 " + text + "\r\nContent-Type: text/plain; charset=utf-8\r\n" +
                       std::string(kSafetyHeaders) + "Connection: close\r\n\r\n" + text;
    beast::error_code ignored;
    asio::write(socket, asio::buffer(wire), ignored);
}

Reply InternalError() {
    Reply reply;
    reply.status = 500;
    reply.set_header("Content-Type", "application/json");
    reply.set_header("X-Content-Type-Options", "nosniff");
    reply.set_header("X-Frame-Options", "DENY");
    reply.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    reply.body = "{\"message\":\"Internal Server Error\"}\n";
    return reply;
}

} // namespace wvq::http
