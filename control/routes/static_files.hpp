#pragma once

#include "http/message.hpp"

#include <string_view>

namespace wvq::control {

// Content type by file extension; the web app holds only a handful of kinds.
std::string_view ContentTypeFor(std::string_view name);

// Answers with a file held in memory: byte ranges, HEAD without body.
// `reply` carries the headers already decided (CORS) and is completed here.
// The body is borrowed, never copied, except for multi-range replies.
http::Reply ServeFile(const http::Request& request, std::string_view name, std::string_view content,
                      http::Reply reply);

} // namespace wvq::control
