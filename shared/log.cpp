/*
 * Builds a log line from a level, a message and key-value pairs and sends it to standard error.
 * The two leveled calls go through emit, which has the complete line formatted in memory before
 * write_line sends it under a lock. While formatting, each key and value is checked on its own:
 * plain text goes in bare, the rest goes through quote. Exceptions end in emit, so a line that
 * can't be built doesn't stop the caller.
 */
#include "log.hpp"

#include "utf8.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace wvq::log {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Walks the value rune by rune and stops at the first one that calls for quotes. "a b", "k=v" and
// the empty string need them; "naïve" stays bare.
bool needs_quoting(std::string_view value) {
    if (value.empty()) return true;
    for (std::size_t pos = 0; pos < value.size();) {
        const auto byte = static_cast<unsigned char>(value[pos]);
        if (byte < 0x80) {
            // A backslash alone stays bare; it is only escaped inside quotes.
            if (byte == ' ' || byte == '=' || byte == '"' || byte < 0x20 || byte == 0x7F) return true;
            ++pos;
            continue;
        }
        const utf8::Rune rune = utf8::decode(value, pos);
        // A correctly encoded U+FFFD is quoted too, like an invalid byte.
        if (rune.value == utf8::kRuneError || !utf8::is_printable(rune.value)) return true;
        // The width is at least 1 here because pos is still inside the value, so the loop always
        // advances.
        pos += rune.width;
    }
    return false;
}

// Writes exactly `digits` digits, highest first, padded with zeros: value 7 with 2 digits gives 0
// at shift 4 and 7 at shift 0, so "07".
void append_hex(std::string& out, char32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

} // namespace

// Double-quoted with backslash escapes; printable non-ASCII stays as UTF-8.
std::string quote(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (std::size_t pos = 0; pos < value.size();) {
        const utf8::Rune rune = utf8::decode(value, pos);
        // The width tells a broken byte from a correctly encoded U+FFFD, which is three bytes wide
        // and goes on below as an ordinary rune. A lone byte 0xFF comes out as \xff.
        if (rune.value == utf8::kRuneError && rune.width == 1) {
            out += "\\x";
            append_hex(out, static_cast<unsigned char>(value[pos]), 2);
            pos += 1;
            continue;
        }
        const char32_t r = rune.value;
        // Must come before the printable test: both characters are printable and would otherwise
        // go out without their backslash.
        if (r == '"' || r == '\\') {
            out += '\\';
            out += static_cast<char>(r);
        } else if (utf8::is_printable(r)) {
            out.append(value.substr(pos, rune.width));
        } else {
            switch (r) {
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\v': out += "\\v"; break;
            default:
                if (r < 0x20 || r == 0x7F) {
                    out += "\\x";
                    append_hex(out, r, 2);
                } else if (r < 0x10000) {
                    out += "\\u";
                    append_hex(out, r, 4);
                } else {
                    out += "\\U";
                    append_hex(out, r, 8);
                }
            }
        }
        pos += rune.width;
    }
    out += '"';
    return out;
}

namespace {

// One write per line keeps lines whole for readers of the pipe; the mutex
// keeps them whole in-process too should the kernel accept a line in parts.
void write_line(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return; // nowhere left to report a failing standard error
        }
        done += static_cast<std::size_t>(n);
    }
}

// Being noexcept, it has to catch everything itself: an exception that got out would end the
// process.
void emit(std::string_view level, std::string_view message, const std::vector<Attr>& attrs) noexcept {
    try {
        write_line(format_line(std::time(nullptr), level, message, attrs));
    } catch (...) {
        // Out of memory while formatting: the line is lost, the caller goes on.
    }
}

} // namespace

std::string format_value(std::string_view value) {
    return needs_quoting(value) ? quote(value) : std::string(value);
}

std::string format_line(std::time_t when, std::string_view level, std::string_view message,
                        const std::vector<Attr>& attrs) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[64];
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 print as 2026/12.
    const int stamp_len = std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900,
                                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);

    std::string line(stamp, static_cast<std::size_t>(stamp_len));
    line += ' ';
    line += level;
    line += ' ';
    line += message;
    for (const Attr& attr : attrs) {
        line += ' ';
        line += format_value(attr.key);
        line += '=';
        line += format_value(attr.value);
    }
    // Only a message without attributes can already end in a line feed here, since format_value
    // quotes a value that holds one.
    if (line.back() != '\n') line += '\n';
    return line;
}

void error(std::string_view message, const std::vector<Attr>& attrs) { emit("ERROR", message, attrs); }

void warn(std::string_view message, const std::vector<Attr>& attrs) { emit("WARN", message, attrs); }

} // namespace wvq::log
