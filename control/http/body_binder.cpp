#include "http/body_binder.hpp"

#include <array>

namespace wvq::http {

namespace {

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

std::optional<nlohmann::json> BindJsonBody(const Request& request, std::size_t max_depth) {
    try {
        if (request.content_length == 0u) return std::optional<nlohmann::json>(std::in_place); // null
        // The XML and form media types are refused too: no client of this
        // server sends them, and the records bound here are JSON-only.
        const std::string content_type = request.header("Content-Type");
        std::string_view media_type(content_type);
        media_type = TrimSpace(media_type.substr(0, media_type.find(';')));
        if (media_type != "application/json") return std::nullopt;
        return ReadJson(request.body, JsonExtent::kFirstValue, max_depth).value;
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

JsonDocument ParseJsonDocument(std::string_view text) { return ReadJson(text, JsonExtent::kWholeText); }

} // namespace wvq::http
