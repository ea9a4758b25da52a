/*
 * Decodes and tidies URL text, purely as strings. ParseQuery cuts a query at its separators first
 * and runs PercentDecode on the pieces afterwards. CleanPath works on literal slashes and dots and
 * decodes nothing, so escapes that should count as such must be decoded before the call.
 */
#include "http/url.hpp"

#include "hex.hpp"

namespace wvq::http {

std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: for "%4", i + 2 equals the size of 2, so the
            // whole text is refused.
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = HexDigitValue(text[i + 1]);
            int lo = HexDigitValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string CleanPath(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t climbs = 0; // leading ".." kept for relative paths
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string_view::npos) next = path.size();
        std::string_view part = path.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // "a/../../b" drops "a", then counts one climb and ends as "../b". In "/../b" there is
            // nothing to drop and the path is rooted, so the result is "/b".
            if (!parts.empty()) parts.pop_back();
            else if (!rooted) ++climbs;
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    if (rooted) {
        out = "/";
    } else {
        for (std::size_t i = 0; i < climbs; ++i) out += (i == 0 ? ".." : "/..");
    }
    for (std::string_view part : parts) {
        if (!out.empty() && out.back() != '/') out += '/';
        out += part;
    }
    // Only a relative path can end up empty here, as "a/.." does; a rooted one has at least its
    // "/".
    return out.empty() ? "." : out;
}

std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t pos = 0;
    while (pos <= query.size() && !query.empty()) {
        std::size_t amp = query.find('&', pos);
        if (amp == std::string_view::npos) amp = query.size();
        std::string_view item = query.substr(pos, amp - pos);
        pos = amp + 1;
        if (!item.empty() && item.find(';') == std::string_view::npos) {
            // Only the first '=' divides, so "a=b=c" gives the value "b=c", and "c" alone gets an
            // empty value. Decoding comes after the cuts, which keeps "a=1%262" one pair with the
            // value "1&2".
            std::size_t eq = item.find('=');
            std::string_view raw_name = item.substr(0, eq);
            std::string_view raw_value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
            auto name = PercentDecode(raw_name, true);
            auto value = PercentDecode(raw_value, true);
            if (name && value) pairs.emplace_back(std::move(*name), std::move(*value));
        }
        if (amp == query.size()) break;
    }
    return pairs;
}

} // namespace wvq::http
