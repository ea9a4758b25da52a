#include "http/body_binder.hpp"

#include "utf8.hpp"

#include <array>
#include <utility>
#include <vector>

// JSON is decoded as the HTTP clients of this system expect from a Go-style
// decoder, which differs from nlohmann's defaults in a few places:
// - bytes that are not valid UTF-8 become U+FFFD instead of failing the parse
//   (inside strings; elsewhere they are syntax errors either way);
// - a \u escape of a lone UTF-16 surrogate becomes U+FFFD instead of failing;
// - "-0" keeps its sign (nlohmann would read it as the integer 0);
// - a leading byte order mark is a syntax error, not skipped;
// - nesting deeper than 10000 levels is refused.
// The first three are done by rewriting the text before nlohmann reads it.

namespace wvq::http {

namespace {

constexpr std::size_t kMaxNestingDepth = 10000;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD"; // U+FFFD

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 when
// its first byte does not begin one; such a byte is replaced on its own.
std::size_t Utf8SequenceLength(std::string_view text) {
    const utf8::Rune rune = utf8::decode(text, 0);
    return rune.value == utf8::kRuneError && rune.width == 1 ? 0 : rune.width;
}

// The UTF-16 code unit of "\uXXXX" at the start of `text`, or -1.
long EscapedCodeUnit(std::string_view text) {
    if (text.size() < 6 || text[0] != '\\' || text[1] != 'u') return -1;
    long unit = 0;
    for (char c : text.substr(2, 4)) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool IsHighSurrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// "-0" as a whole number (not "-0.5", "-0e1" or an exponent's "e-0").
bool IsNegativeZero(std::string_view text, std::size_t i) {
    if (text.substr(i, 2) != "-0") return false;
    if (i > 0 && (text[i - 1] == 'e' || text[i - 1] == 'E')) return false;
    if (i + 2 == text.size()) return true;
    const char next = text[i + 2];
    return next != '.' && next != 'e' && next != 'E';
}

// Rewrites the cases listed at the top of the file so that nlohmann's reader
// yields what the expected decoder yields. Only string contents and the
// spelling of -0 change; a text that is invalid stays invalid.
std::string NormalizeJsonText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8SequenceLength(text.substr(i));
            if (length == 0) {
                out += kReplacementCharacter;
                ++i;
            } else {
                out += text.substr(i, length);
                i += length;
            }
            continue;
        }
        if (in_string && c == '\\') {
            const long unit = EscapedCodeUnit(text.substr(i));
            if (IsHighSurrogate(unit) && IsLowSurrogate(EscapedCodeUnit(text.substr(i + 6)))) {
                out += text.substr(i, 12); // a proper pair
                i += 12;
            } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
                out += "\\ufffd"; // a following escape is looked at on its own
                i += 6;
            } else {
                out += '\\'; // keep the escaped byte with it, so \" does not end the string
                ++i;
                if (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) out += text[i++];
            }
            continue;
        }
        if (c == '"') {
            in_string = !in_string;
        } else if (!in_string && IsNegativeZero(text, i)) {
            // As a float nlohmann keeps the sign. The space stops a following
            // digit ("-01") from joining the number; that digit was already
            // a syntax error or trailing text.
            out += "-0.0 ";
            i += 2;
            continue;
        }
        out += static_cast<char>(c);
        ++i;
    }
    return out;
}

// Builds the document from nlohmann's parse events, with a depth limit and
// without exceptions.
class DomBuilder final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit DomBuilder(nlohmann::json& root) : root_(root) {}

    bool null() override { return Add(nullptr) != nullptr; }
    bool boolean(bool value) override { return Add(value) != nullptr; }
    bool number_integer(number_integer_t value) override { return Add(value) != nullptr; }
    bool number_unsigned(number_unsigned_t value) override { return Add(value) != nullptr; }
    bool number_float(number_float_t value, const string_t&) override { return Add(value) != nullptr; }
    bool string(string_t& value) override { return Add(std::move(value)) != nullptr; }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return Open(nlohmann::json::object()); }
    bool key(string_t& name) override {
        pending_member_ = &(*open_.back())[name]; // a repeated key: the last value wins
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(nlohmann::json::array()); }
    bool end_array() override { return Close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        error_ = error.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    // Pointers into parents stay valid: a container's parent gains no other
    // member while the container is open.
    template <class Value>
    nlohmann::json* Add(Value&& value) {
        if (open_.empty()) {
            root_ = std::forward<Value>(value);
            return &root_;
        }
        nlohmann::json& parent = *open_.back();
        if (parent.is_array()) {
            parent.emplace_back(std::forward<Value>(value));
            return &parent.back();
        }
        *pending_member_ = std::forward<Value>(value);
        return pending_member_;
    }

    bool Open(nlohmann::json empty) {
        if (open_.size() >= kMaxNestingDepth) {
            error_ = "exceeded max depth";
            return false;
        }
        open_.push_back(Add(std::move(empty)));
        return true;
    }

    bool Close() {
        open_.pop_back();
        return true;
    }

    nlohmann::json& root_;
    std::vector<nlohmann::json*> open_;
    nlohmann::json* pending_member_ = nullptr;
    std::string error_;
};

// Whether NormalizeJsonText could change anything: a byte beyond ASCII, an
// escape that may be a surrogate, or a "-0". Most documents hold none, and
// this scan costs a fraction of the rewrite.
bool MayNeedNormalizing(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) return true;
        if (c == '-' && i + 1 < text.size() && text[i + 1] == '0') return true;
        if (c == '\\' && i + 2 < text.size() && text[i + 1] == 'u' && (text[i + 2] == 'd' || text[i + 2] == 'D'))
            return true;
    }
    return false;
}

// `whole_text`: the value must be all of the text apart from white space;
// otherwise reading stops after the first value.
JsonDocument Decode(std::string_view text, bool whole_text) {
    if (text.starts_with(kByteOrderMark)) return {std::nullopt, "byte order mark before the value"};
    std::string normalized;
    if (MayNeedNormalizing(text)) {
        normalized = NormalizeJsonText(text);
        text = normalized;
    }
    nlohmann::json value;
    DomBuilder builder(value);
    const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                                  nlohmann::json::input_format_t::json, whole_text,
                                                  /*ignore_comments=*/false);
    if (!parsed) return {std::nullopt, builder.error().empty() ? "invalid JSON" : builder.error()};
    return {std::optional<nlohmann::json>(std::in_place, std::move(value)), {}};
}

// Unicode white space (as Go's unicode.IsSpace sees it), ASCII first.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",                        // U+0085, U+00A0, U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", // U+2000..
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",                 // ..U+200A
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",                 // U+2028, U+2029, U+202F
    "\xE2\x81\x9F", "\xE3\x80\x80",                                 // U+205F, U+3000
};

std::size_t LeadingSpace(std::string_view text) {
    for (auto space : kWhiteSpace)
        if (text.starts_with(space)) return space.size();
    return 0;
}

std::size_t TrailingSpace(std::string_view text) {
    for (auto space : kWhiteSpace)
        if (text.ends_with(space)) return space.size();
    return 0;
}

std::string_view TrimSpace(std::string_view text) {
    while (std::size_t n = LeadingSpace(text)) text.remove_prefix(n);
    while (std::size_t n = TrailingSpace(text)) text.remove_suffix(n);
    return text;
}

// Folds letter case the way field names are compared: ASCII letters, and the
// two non-ASCII characters whose case folding reaches an ASCII letter.
std::string FoldFieldName(std::string_view name) {
    std::string folded;
    folded.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        if (name.substr(i).starts_with("\xE2\x84\xAA")) { // U+212A KELVIN SIGN
            folded += 'K';
            i += 3;
        } else if (name.substr(i).starts_with("\xC5\xBF")) { // U+017F LATIN SMALL LETTER LONG S
            folded += 'S';
            i += 2;
        } else {
            const char c = name[i++];
            folded += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    return folded;
}

} // namespace

std::optional<nlohmann::json> BindJsonBody(const Request& request) {
    try {
        if (request.content_length == 0u) return std::optional<nlohmann::json>(std::in_place); // null
        // The XML and form media types are refused too: no client of this
        // server sends them, and the records bound here are JSON-only.
        const std::string content_type = request.header("Content-Type");
        std::string_view media_type(content_type);
        media_type = TrimSpace(media_type.substr(0, media_type.find(';')));
        if (media_type != "application/json") return std::nullopt;
        return Decode(request.body, /*whole_text=*/false).value;
    } catch (...) { // allocation failure
        return std::nullopt;
    }
}

const nlohmann::json* FindField(const nlohmann::json& object, std::string_view field_name) {
    if (!object.is_object()) return nullptr;
    try {
        const std::string wanted = FoldFieldName(field_name);
        const nlohmann::json* found = nullptr;
        for (auto member = object.cbegin(); member != object.cend(); ++member)
            if (FoldFieldName(member.key()) == wanted) found = &member.value();
        return found;
    } catch (...) { // allocation failure
        return nullptr;
    }
}

JsonDocument ParseJsonDocument(std::string_view text) {
    try {
        return Decode(text, /*whole_text=*/true);
    } catch (...) { // allocation failure
        return {std::nullopt, "out of memory"};
    }
}

} // namespace wvq::http
