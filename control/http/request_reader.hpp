#pragma once

#include "http/server_options.hpp"
#include "http/timed_stream.hpp"

#include <boost/beast/core/flat_buffer.hpp>

#include <optional>

namespace wvq::http {

// A request as read from the connection, with what the reply must follow.
struct IncomingRequest {
    Request request;
    unsigned version = 11;
    bool keep_alive = false;
};

// A read buffer of the right bound for ReadRequest: whatever a client sends,
// a connection holds no more than kReadBufferLimit of it unparsed.
inline boost::beast::flat_buffer MakeReadBuffer() { return boost::beast::flat_buffer(kReadBufferLimit); }

// Reads the next request of the connection: the head, the options' head
// guard, then the body. Requests that cannot be read, or that the guard
// refuses, are answered here; nothing is returned then, nor when the client
// has closed the connection or stayed silent, and the connection ends.
std::optional<IncomingRequest> ReadRequest(TimedStream& socket, boost::beast::flat_buffer& buffer,
                                           const ServerOptions& options, const ConnectionEnds& ends);

// Splits the request target into the still-encoded path and query. Absolute
// targets ("http://host/x") are reduced to their path. False for a target
// that is neither "*" nor begins with '/', or that does not decode.
bool SplitTarget(std::string_view target, Request& request);

} // namespace wvq::http
