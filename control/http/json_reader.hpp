#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace wvq::http {

// A decoded JSON text; `error` holds the reader's message (with the line and
// column of the fault) when `value` is empty.
struct JsonDocument {
    std::optional<nlohmann::json> value;
    std::string error;
    // Where the fault is (from 1; the column in bytes); 0 when it has no place.
    std::size_t line = 0;
    std::size_t column = 0;
};

enum class JsonExtent {
    kWholeText,  // exactly one value, with only white space around it
    kFirstValue, // the first value; whatever follows it is not looked at
};

// Reads strict JSON the way the clients of this system expect from a
// Go-style decoder, which differs from nlohmann's defaults in a few places:
// - inside strings, each byte that does not belong to a well-formed UTF-8
//   sequence becomes U+FFFD instead of failing the text;
// - a \u escape of a lone UTF-16 surrogate becomes U+FFFD; a high and a low
//   surrogate escape in a row make one character;
// - "-0" is a negative zero (a double), not the integer 0;
// - a leading byte order mark is refused, not skipped;
// - nesting deeper than `max_depth` levels is refused.
// Integers that fit int64 (negative) or uint64 (otherwise) stay integers; all
// other numbers are doubles, and a number beyond the double range is an
// error. Of repeated keys in an object the last one wins.
// Never throws; running out of memory is reported as an error.
inline constexpr std::size_t kDefaultMaxJsonDepth = 10000;
JsonDocument ReadJson(std::string_view text, JsonExtent extent, std::size_t max_depth = kDefaultMaxJsonDepth);

} // namespace wvq::http
