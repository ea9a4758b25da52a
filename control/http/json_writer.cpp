/*
 * Serialises a JSON tree, or a single double, to text. The public functions wrap WriteValue and
 * FormatFinite and turn an allocation failure into an empty result. WriteValue walks the tree with
 * its own stack of open containers and appends to one string, handing strings and member names to
 * AppendString and numbers to AppendNumber, which uses the same layout as format_number. A value
 * that cannot be written ends the walk, and the partial text is dropped.
 */
#include "http/json_writer.hpp"

#include "utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <limits>
#include <vector>

namespace wvq::json {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 when
// its first byte does not begin one; such a byte is replaced on its own.
std::size_t Utf8SequenceLength(std::string_view text) {
    const utf8::Rune rune = utf8::decode(text, 0);
    // A genuine U+FFFD in the text also decodes to kRuneError, but wider than one byte, so the
    // width tells it from a bad byte.
    return rune.value == utf8::kRuneError && rune.width == 1 ? 0 : rune.width;
}

void AppendUnicodeEscape(std::string& out, unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(code >> shift) & 0xF];
}

void AppendString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            // Escaped although JSON allows them raw, so the output can stand inside HTML without
            // forming a tag or an entity.
            case '<':
            case '>':
            case '&': AppendUnicodeEscape(out, c); break;
            default:
                if (c < 0x20)
                    AppendUnicodeEscape(out, c);
                else
                    out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        if (length == 0) {
            // Only one byte is consumed, so decoding resumes at the very next byte and a valid
            // character there is kept.
            out += "\\ufffd";
            ++i;
            continue;
        }
        const std::string_view sequence = text.substr(i, length);
        // Both are valid in JSON but were line terminators in older JavaScript, where they would
        // break a string literal.
        if (sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9") // U+2028, U+2029
            AppendUnicodeEscape(out, sequence == "\xE2\x80\xA8" ? 0x2028 : 0x2029);
        else
            out += sequence;
        i += length;
    }
    out += '"';
}

// Go's float layout: shortest round-trip digits, plain decimal notation for
// magnitudes in [1e-6, 1e21), otherwise d.ddde±X without exponent padding.
std::string FormatFinite(double value) {
    // Shortest round-trip digits, as "d.ddde±XX"; then laid out again below.
    char buffer[64];
    // The result is not checked for overflow: the longest shortest-form double, such as
    // -1.7976931348623157e+308, takes 24 characters.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    std::string digits(1, text[0]);
    // "1.25e+01" gives the digits "125"; "5e-07" has no point, so e is 1 and the first digit is
    // all there is.
    if (e > 1) digits.append(text.substr(2, e - 2)); // skip "d."
    const bool negative_exponent = text[e + 1] == '-';
    int exponent = 0;
    // Starts after the sign because from_chars does not accept a '+'.
    std::from_chars(text.data() + e + 2, text.data() + text.size(), exponent);
    if (negative_exponent) exponent = -exponent;

    const double magnitude = std::fabs(value);
    // Zero is below 1e-6 too, but must take the plain path, where it comes out as "0" or "-0".
    if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += negative_exponent ? "e-" : "e+";
        out += std::to_string(std::abs(exponent)); // no leading zeros
        return out;
    }

    if (exponent < 0) {
        out += "0.";
        // 0.00123 has digits "123" and exponent -3, so two zeros go between the point and the
        // digits.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= integer_digits) {
            out += digits;
            // 1500 has digits "15" and exponent 3: four integer digits are due, so two zeros are
            // added.
            out.append(integer_digits - digits.size(), '0');
        } else {
            // 12.5 has digits "125" and exponent 1, so the point goes after the second digit.
            out.append(digits, 0, integer_digits);
            out += '.';
            out.append(digits, integer_digits);
        }
    }
    return out;
}

template <class Json>
bool AppendNumber(std::string& out, const Json& value) {
    double number = 0;
    // Must come before the is_number_integer test, which is true for unsigned values as well; a
    // value above the int64 range would turn negative there. Integers pass through double to share
    // one layout, so 9007199254740993 is written as 9007199254740992.
    if (value.is_number_unsigned())
        number = static_cast<double>(value.template get<std::uint64_t>());
    else if (value.is_number_integer())
        number = static_cast<double>(value.template get<std::int64_t>());
    else
        number = value.template get<double>();
    // JSON has no form for NaN or the infinities; false makes WriteValue give up on the whole
    // document.
    if (!std::isfinite(number)) return false;
    out += FormatFinite(number);
    return true;
}

void AppendNewline(std::string& out, bool pretty, std::size_t depth) {
    if (!pretty) return;
    out += '\n';
    out.append(2 * depth, ' ');
}

// Iterative rather than recursive, so nesting depth costs heap, not stack.
// Gives up (too_large) as soon as the text has grown past `limit`.
template <class Json>
LimitedText WriteValue(const Json& root, bool pretty, std::size_t limit) {
    // An open container and the element to write next. Both refer into `root`, which must stay
    // unchanged during the walk.
    struct Level {
        const Json* container;
        typename Json::const_iterator next;
    };
    std::string out;
    std::vector<Level> levels;

    // Writes a scalar or empty container whole; opens a non-empty container.
    const auto begin_value = [&](const Json& value) {
        switch (value.type()) {
        case nlohmann::json::value_t::null: out += "null"; return true;
        case nlohmann::json::value_t::boolean: out += value.template get<bool>() ? "true" : "false"; return true;
        case nlohmann::json::value_t::string: AppendString(out, value.template get_ref<const typename Json::string_t&>()); return true;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: return AppendNumber(out, value);
        case nlohmann::json::value_t::object:
        case nlohmann::json::value_t::array:
            // Never pushed on `levels`, so pretty output keeps the brackets together on one line.
            if (value.empty()) {
                out += value.is_object() ? "{}" : "[]";
            } else {
                out += value.is_object() ? '{' : '[';
                levels.push_back({&value, value.cbegin()});
            }
            return true;
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded: return false;
        }
        return false;
    };

    if (!begin_value(root)) return {};
    while (!levels.empty()) {
        // Checked between values, so a single long string can overshoot before the walk stops. A
        // text of exactly `limit` bytes is accepted.
        if (out.size() > limit) return {std::nullopt, true};
        Level& level = levels.back();
        // Copied because `level` is gone after pop_back, when the closing bracket is chosen.
        const bool is_object = level.container->is_object();
        if (level.next == level.container->cend()) {
            // Popped before the newline, so the closing bracket is indented like the line that
            // opened the container.
            levels.pop_back();
            AppendNewline(out, pretty, levels.size());
            out += is_object ? '}' : ']';
            continue;
        }
        if (level.next != level.container->cbegin()) out += ',';
        AppendNewline(out, pretty, levels.size());
        if (is_object) {
            AppendString(out, level.next.key());
            out += pretty ? ": " : ":";
        }
        // Refers to the tree and not to `level`, so it stays valid when `levels` grows.
        const Json& value = *level.next;
        ++level.next; // before begin_value: it may grow `levels` and move `level`
        if (!begin_value(value)) return {};
    }
    // Catches what the loop has not measured: a root that is a scalar or empty, and the last
    // closing bracket.
    if (out.size() > limit) return {std::nullopt, true};
    return {std::move(out), false};
}

// No string can be longer than this, so write() never meets too_large and can return the text
// alone.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

} // namespace

std::optional<std::string> format_number(double value) {
    // FormatFinite relies on an 'e' in the to_chars output, which "inf" and "nan" do not have.
    if (!std::isfinite(value)) return std::nullopt;
    try {
        return FormatFinite(value);
    } catch (...) { // allocation failure
        return std::nullopt;
    }
}

std::optional<std::string> write(const nlohmann::json& value, bool pretty) {
    try {
        return WriteValue(value, pretty, kNoLimit).text;
    } catch (...) { // allocation failure
        return std::nullopt;
    }
}

// Members come out in insertion order here, whereas nlohmann::json iterates them sorted by key.
std::optional<std::string> write(const nlohmann::ordered_json& value, bool pretty) {
    try {
        return WriteValue(value, pretty, kNoLimit).text;
    } catch (...) { // allocation failure
        return std::nullopt;
    }
}

LimitedText write_limited(const nlohmann::json& value, bool pretty, std::size_t limit) {
    try {
        return WriteValue(value, pretty, limit);
    } catch (...) { // allocation failure
        return {};
    }
}

} // namespace wvq::json
