#pragma once

#include "http/message.hpp"
#include "http/timed_stream.hpp"

#include <string_view>

namespace wvq::http {

// Writes the reply; returns false when the connection is no longer usable.
bool WriteReply(TimedStream& socket, const Reply& reply, unsigned version, bool keep_alive);

// A fixed plain-text reply ("413 Request Entity Too Large") for requests that
// never reach the handler; the connection is closed after it.
void WriteStockReply(TimedStream& socket, unsigned status, std::string_view reason);

// The reply for a handler that threw.
Reply InternalError();

} // namespace wvq::http
