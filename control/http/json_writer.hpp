#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// JSON output with the exact rules of the wire and storage formats:
// "<", ">", "&", U+2028 and U+2029 escaped; invalid UTF-8 bytes written as
// \ufffd; numbers as doubles in their shortest round-trip form (exponent form
// from 1e21 up and below 1e-6); pretty form indented by two spaces, "{}" / "[]"
// for empty containers and no trailing line feed.
namespace wvq::json {

// Object keys come out in the order the value holds them: nlohmann::json
// keeps them sorted by bytes (free-form maps), ordered_json keeps them in
// insertion order (records with declared field order).
//
// nullopt when the value has no JSON text: a NaN or infinite number, binary
// data or a discarded value. Nesting depth is not limited (no recursion).
std::optional<std::string> write(const nlohmann::json& value, bool pretty);
std::optional<std::string> write(const nlohmann::ordered_json& value, bool pretty);

// write() for a text of at most `limit` bytes: writing stops as soon as the
// text grows past it, so a small value that would make a huge text never
// takes the memory; `too_large` says so.
struct LimitedText {
    std::optional<std::string> text;
    bool too_large = false;
};
LimitedText write_limited(const nlohmann::json& value, bool pretty, std::size_t limit);

// Shortest text that reads back to the same double; nullopt for NaN and
// infinities, which JSON cannot express.
std::optional<std::string> format_number(double value);

} // namespace wvq::json
