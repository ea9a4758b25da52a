#include "http/json_reader.hpp"

#include "hex.hpp"

#include "utf8.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

// One pass over the text, building the document as it goes. Containers are
// tracked on an explicit stack rather than by recursion, so that the deepest
// allowed nesting costs a small vector instead of ten thousand stack frames.

namespace wvq::http {

namespace {

using nlohmann::json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD"; // U+FFFD

// Bytes a string holds as they are: printable ASCII apart from the quote and
// the backslash. Runs of them are copied in one go.
constexpr std::array<bool, 256> kPlainStringByte = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHighSurrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t rune) {
    if (rune < 0x80) {
        out += static_cast<char>(rune);
    } else if (rune < 0x800) {
        const char bytes[] = {static_cast<char>(0xC0 | rune >> 6), static_cast<char>(0x80 | (rune & 0x3F))};
        out.append(bytes, 2);
    } else if (rune < 0x10000) {
        const char bytes[] = {static_cast<char>(0xE0 | rune >> 12), static_cast<char>(0x80 | (rune >> 6 & 0x3F)),
                              static_cast<char>(0x80 | (rune & 0x3F))};
        out.append(bytes, 3);
    } else {
        const char bytes[] = {static_cast<char>(0xF0 | rune >> 18), static_cast<char>(0x80 | (rune >> 12 & 0x3F)),
                              static_cast<char>(0x80 | (rune >> 6 & 0x3F)), static_cast<char>(0x80 | (rune & 0x3F))};
        out.append(bytes, 4);
    }
}

// Whether a number that std::from_chars found out of range is too small
// (it becomes a zero, as a Go decoder reads it) rather than too large. The
// answer is the sign of the decimal exponent of its first significant digit;
// out of range means that exponent is far from zero either way. `number` has
// already been checked against the grammar.
bool Underflows(std::string_view number) {
    std::size_t i = number.starts_with('-') ? 1 : 0;
    long long exponent = 0; // of the first significant digit, as in 0.dddd * 10^exponent
    bool significant = false;
    for (; i < number.size() && IsDigit(number[i]); ++i) {
        if (number[i] != '0') significant = true;
        if (significant) ++exponent;
    }
    if (i < number.size() && number[i] == '.') {
        for (++i; i < number.size() && IsDigit(number[i]); ++i) {
            if (number[i] != '0') significant = true;
            if (!significant) --exponent;
        }
    }
    if (!significant) return true; // zero; not expected to be out of range at all
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
        long long written = 0;
        for (; i < number.size() && IsDigit(number[i]); ++i)
            if (written < 1'000'000'000) written = written * 10 + (number[i] - '0');
        exponent += negative ? -written : written;
    }
    return exponent <= 0;
}

class Reader {
public:
    Reader(std::string_view text, std::size_t max_depth)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

    JsonDocument Read(JsonExtent extent) {
        if (std::string_view(p_, end_ - p_).starts_with(kByteOrderMark))
            return {std::nullopt, "byte order mark before the value", 1, 1};
        json value;
        if (!ReadValue(value)) return Failed();
        if (extent == JsonExtent::kWholeText) {
            SkipSpace();
            if (p_ != end_) {
                Fail(p_, "unexpected " + Describe(p_) + " after the value");
                return Failed();
            }
        }
        return {std::optional<json>(std::in_place, std::move(value)), {}};
    }

private:
    JsonDocument Failed() { return {std::nullopt, std::move(error_), line_, column_}; }

    // An open container. An array's elements are gathered in the buffer of
    // its depth and moved into it, at its exact size, when it closes.
    struct Frame {
        json* array;             // or
        json::object_t* object;  // exactly one is set
    };

    // Reads the value at the current position into `root`, with everything it
    // holds; stops right after it.
    bool ReadValue(json& root) {
        std::vector<Frame> open;
        open.reserve(64);
        json* slot = &root; // where the value being read goes
        for (;;) {
            SkipSpace();
            if (p_ == end_) return Fail(p_, "unexpected end of input; expected a value");
            switch (*p_) {
            case '{': {
                if (open.size() >= max_depth_) return Fail(p_, "exceeded max depth");
                ++p_;
                *slot = json(json::value_t::object);
                auto* object = slot->get_ptr<json::object_t*>();
                SkipSpace();
                if (p_ != end_ && *p_ == '}') {
                    ++p_;
                    break;
                }
                open.push_back({nullptr, object});
                if (!(slot = ReadMemberName(*object))) return false;
                continue;
            }
            case '[': {
                if (open.size() >= max_depth_) return Fail(p_, "exceeded max depth");
                ++p_;
                SkipSpace();
                if (p_ != end_ && *p_ == ']') {
                    ++p_;
                    *slot = json(json::value_t::array);
                    break;
                }
                if (elements_.size() <= open.size()) elements_.resize(open.size() + 1);
                open.push_back({slot, nullptr});
                slot = &elements_[open.size() - 1].emplace_back();
                continue;
            }
            case '"': {
                std::string text;
                if (!ReadString(text)) return false;
                *slot = std::move(text);
                break;
            }
            case 't':
                if (!ReadLiteral("true")) return false;
                *slot = true;
                break;
            case 'f':
                if (!ReadLiteral("false")) return false;
                *slot = false;
                break;
            case 'n':
                if (!ReadLiteral("null")) return false;
                *slot = nullptr; // a repeated key's slot holds the earlier value
                break;
            default:
                if (*p_ != '-' && !IsDigit(*p_)) return Fail(p_, "unexpected " + Describe(p_) + "; expected a value");
                if (!ReadNumber(*slot)) return false;
                break;
            }
            // A value is complete; go on in the containers it closes.
            for (;;) {
                if (open.empty()) return true;
                SkipSpace();
                const Frame& top = open.back();
                const char close = top.array ? ']' : '}';
                if (p_ != end_ && *p_ == ',') {
                    ++p_;
                    if (top.array) {
                        slot = &elements_[open.size() - 1].emplace_back();
                    } else if (!(slot = ReadMemberName(*top.object))) {
                        return false;
                    }
                    break;
                }
                if (p_ != end_ && *p_ == close) {
                    ++p_;
                    if (top.array) {
                        auto& elements = elements_[open.size() - 1];
                        *top.array = json(json::value_t::array);
                        top.array->get_ptr<json::array_t*>()->assign(std::make_move_iterator(elements.begin()),
                                                                      std::make_move_iterator(elements.end()));
                        elements.clear();
                    }
                    open.pop_back();
                    continue;
                }
                return Fail(p_, "unexpected " + Describe(p_) + "; expected ',' or '" + close + "'");
            }
        }
    }

    // Reads `"name" :` and returns the member's slot in `object`. A repeated
    // name gets the slot of the earlier one, so the last value wins.
    json* ReadMemberName(json::object_t& object) {
        SkipSpace();
        if (p_ == end_ || *p_ != '"') {
            Fail(p_, "unexpected " + Describe(p_) + "; expected a member name");
            return nullptr;
        }
        std::string name;
        if (!ReadString(name)) return nullptr;
        SkipSpace();
        if (p_ == end_ || *p_ != ':') {
            Fail(p_, "unexpected " + Describe(p_) + "; expected ':'");
            return nullptr;
        }
        ++p_;
        // Objects written by this system come back with their keys sorted,
        // so the end is the likely place. A repeated name keeps its member,
        // whose value the caller overwrites.
        return &object.emplace_hint(object.end(), std::move(name), nullptr)->second;
    }

    // At the opening quote; appends the decoded contents to `out`.
    bool ReadString(std::string& out) {
        const char* const quote = p_++;
        const char* run = p_; // start of the bytes not yet appended
        for (;;) {
            while (p_ != end_ && kPlainStringByte[static_cast<unsigned char>(*p_)]) ++p_;
            if (p_ == end_) return Fail(quote, "string not terminated");
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.append(run, p_ - run);
                ++p_;
                return true;
            }
            if (c >= 0x80) {
                const utf8::Rune rune = utf8::decode(std::string_view(p_, end_ - p_), 0);
                if (rune.width > 1) { // well-formed: stays in the run
                    p_ += rune.width;
                    continue;
                }
                out.append(run, p_ - run);
                out += kReplacementCharacter;
                run = ++p_;
                continue;
            }
            if (c == '\\') {
                out.append(run, p_ - run);
                if (!ReadEscape(out)) return false;
                run = p_;
                continue;
            }
            return Fail(p_, "control character " + Describe(p_) + " in a string");
        }
    }

    // At a backslash inside a string.
    bool ReadEscape(std::string& out) {
        const char* const backslash = p_++;
        if (p_ == end_) return Fail(backslash, "string not terminated");
        switch (*p_++) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return Fail(backslash, "invalid escape in a string");
        }
        long unit = CodeUnitAt(backslash);
        if (unit < 0) return Fail(backslash, "invalid \\u escape in a string");
        p_ = backslash + 6;
        if (IsHighSurrogate(unit)) {
            const long low = CodeUnitAt(p_);
            if (IsLowSurrogate(low)) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                p_ += 6;
            } else {
                unit = utf8::kRuneError; // what follows is read on its own
            }
        } else if (IsLowSurrogate(unit)) {
            unit = utf8::kRuneError;
        }
        AppendUtf8(out, static_cast<char32_t>(unit));
        return true;
    }

    // The UTF-16 code unit of a "\uXXXX" at `at`, or -1.
    long CodeUnitAt(const char* at) const {
        if (end_ - at < 6 || at[0] != '\\' || at[1] != 'u') return -1;
        long unit = 0;
        for (int i = 2; i < 6; ++i) {
            const int digit = HexDigitValue(at[i]);
            if (digit < 0) return -1;
            unit = unit * 16 + digit;
        }
        return unit;
    }

    bool ReadLiteral(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
            return Fail(p_, "invalid literal; expected " + std::string(word));
        p_ += word.size();
        return true;
    }

    // At '-' or a digit.
    bool ReadNumber(json& out) {
        const char* const start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !IsDigit(*p_)) return Fail(p_, "unexpected " + Describe(p_) + "; expected a digit");
        std::uint64_t magnitude = 0;
        bool too_large = false;
        if (*p_ == '0') {
            ++p_; // a leading zero is the whole integer part
        } else {
            for (; p_ != end_ && IsDigit(*p_); ++p_) {
                too_large = too_large || __builtin_mul_overflow(magnitude, 10u, &magnitude) ||
                            __builtin_add_overflow(magnitude, static_cast<unsigned>(*p_ - '0'), &magnitude);
            }
        }
        bool integer = true;
        if (p_ != end_ && *p_ == '.') {
            integer = false;
            ++p_;
            if (p_ == end_ || !IsDigit(*p_)) return Fail(p_, "unexpected " + Describe(p_) + "; expected a digit");
            while (p_ != end_ && IsDigit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !IsDigit(*p_)) return Fail(p_, "unexpected " + Describe(p_) + "; expected a digit");
            while (p_ != end_ && IsDigit(*p_)) ++p_;
        }
        if (integer && !too_large) {
            constexpr std::uint64_t kMinInt64Magnitude = std::uint64_t{1} << 63;
            if (!negative) {
                out = magnitude;
                return true;
            }
            if (magnitude == 0) {
                out = -0.0;
                return true;
            }
            if (magnitude <= kMinInt64Magnitude) {
                out = magnitude == kMinInt64Magnitude ? std::numeric_limits<std::int64_t>::min()
                                                      : -static_cast<std::int64_t>(magnitude);
                return true;
            }
        }
        double value = 0;
        const auto [end, error] = std::from_chars(start, p_, value);
        if (error == std::errc::result_out_of_range && Underflows(std::string_view(start, p_ - start))) {
            value = negative ? -0.0 : 0.0;
        } else if (error != std::errc() || end != p_) {
            return Fail(start, "number out of range");
        }
        out = value;
        return true;
    }

    void SkipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // The byte at `at` for a message.
    std::string Describe(const char* at) const {
        if (at == end_) return "end of input";
        const auto c = static_cast<unsigned char>(*at);
        if (c > 0x20 && c < 0x7F) return std::string{'\'', static_cast<char>(c), '\''};
        static constexpr char kHex[] = "0123456789ABCDEF";
        return std::string("byte 0x") + kHex[c >> 4] + kHex[c & 0xF];
    }

    // Records the error at `at` (line and column count from 1; columns in
    // bytes) and returns false.
    bool Fail(const char* at, const std::string& message) {
        std::size_t line = 1;
        const char* line_start = begin_;
        for (const char* q = begin_; q != at; ++q) {
            if (*q == '\n') {
                ++line;
                line_start = q + 1;
            }
        }
        line_ = line;
        column_ = static_cast<std::size_t>(at - line_start) + 1;
        error_ = "syntax error at line " + std::to_string(line_) + ", column " + std::to_string(column_) + ": " + message;
        return false;
    }

    const char* const begin_;
    const char* p_;
    const char* const end_;
    const std::size_t max_depth_;
    std::string error_;
    std::size_t line_ = 0;
    std::size_t column_ = 0;
    std::vector<std::vector<json>> elements_; // of the open arrays, by depth
};

} // namespace

JsonDocument ReadJson(std::string_view text, JsonExtent extent, std::size_t max_depth) {
    try {
        return Reader(text, max_depth).Read(extent);
    } catch (...) { // allocation failure
        return {std::nullopt, "out of memory"};
    }
}

} // namespace wvq::http
