#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wvq::http {

// Decodes %XX escapes. With `plus_is_space` (query components) '+' becomes a
// space. A '%' not followed by two hex digits makes the whole text invalid.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space = false);

// Lexical clean-up of a slash-separated path: repeated "/", "." and ".."
// resolved; a rooted path never climbs above "/". "" becomes ".".
std::string CleanPath(std::string_view path);

// Splits a query ("a=1&b=&c") into decoded pairs in order. Pairs whose name or
// value does not decode, or that hold a ';', are skipped.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view query);

} // namespace wvq::http
