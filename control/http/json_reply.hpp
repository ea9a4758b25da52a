#pragma once

#include "http/message.hpp"

#include <nlohmann/json.hpp>

namespace wvq::http {

// A JSON reply: Content-Type application/json unless `reply` already has
// one, the value compact (or indented when the query names "pretty") and one
// line feed. Headers already set on `reply` are kept.
Reply JsonReply(const Request& request, unsigned status, const nlohmann::json& value, Reply reply = {});
Reply JsonReply(const Request& request, unsigned status, const nlohmann::ordered_json& value, Reply reply = {});

// {"description": text}, the body of every failure of an /api handler.
Reply ErrorResponse(const Request& request, unsigned status, std::string_view description);

} // namespace wvq::http
