#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Leveled key=value log lines on standard error:
//   2026/12/14 04:39:09 ERROR Failed to open browser window error="..."
namespace wvq::log {

struct Attr {
    std::string key;
    std::string value;
};

// Writes one whole line (a single write call, never interleaved with lines of
// other threads). Never throws.
void error(std::string_view message, const std::vector<Attr>& attrs = {});
void warn(std::string_view message, const std::vector<Attr>& attrs = {});

// Formatting, exposed for tests. `when` is rendered in local time. The result
// ends with exactly one line feed unless the text already ends with one.
std::string format_line(std::time_t when, std::string_view level, std::string_view message,
                        const std::vector<Attr>& attrs);
// A value bare, or quoted with escapes when it is empty or holds a space,
// '=', '"' or a character that is not printable (control characters, invalid
// UTF-8, non-ASCII spaces, format and unassigned code points).
std::string format_value(std::string_view value);
// Always double-quoted with the same escapes, for error texts that name a
// value (like `exec: "name": ...`).
std::string quote(std::string_view value);

} // namespace wvq::log
