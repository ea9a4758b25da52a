#pragma once

#include "http/json_reader.hpp"
#include "http/message.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace wvq::http {

// Reads the request body as the first JSON value it holds (see ReadJson for
// how JSON is decoded).
// Content-Length 0 binds nothing: the result is a JSON null.
// The media type (Content-Type up to ";", trimmed) must be exactly
// "application/json"; anything else, including the XML and form types, is a
// binding failure (nullopt), and so are a syntax error inside the first value
// and a body without any value, or one nested deeper than `max_depth`.
// Whatever follows the first value is ignored.
std::optional<nlohmann::json> BindJsonBody(const Request& request, std::size_t max_depth = kDefaultMaxJsonDepth);

// Field lookup with the binder's rule: keys match without regard to letter
// case; when several keys match, the last one wins. The order is the one the
// object holds (sorted by bytes), not the order of the request body. Letter
// case is folded for ASCII, plus U+212A (Kelvin sign) and U+017F (long s),
// which fold to ASCII letters. Returns nullptr when `object` is not an object
// or no key matches.
const nlohmann::json* FindField(const nlohmann::json& object, std::string_view field_name);

// A JSON text that must hold exactly one value, with only white space around
// it (a stored document, not a request body). Decoded by the same rules as
// bodies; `error` holds the reader's message when `value` is empty.
JsonDocument ParseJsonDocument(std::string_view text);

} // namespace wvq::http
