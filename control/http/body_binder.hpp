#pragma once

#include "http/message.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace wvq::http {

// Reads the request body as the first JSON value it holds.
// Content-Length 0 binds nothing: the result is a JSON null.
// A media type other than application/json, a syntax error or a body without
// any value is a binding failure (nullopt).
std::optional<nlohmann::json> BindJsonBody(const Request& request);

// Field lookup with the binder's rule: keys match without regard to letter
// case; when several keys match, the last one wins. Returns nullptr when no
// key matches.
const nlohmann::json* FindField(const nlohmann::json& object, std::string_view field_name);

} // namespace wvq::http
