/*
 * Turns a Range header into start and length pairs that lie inside a file of the given size.
 * ParseRange checks the unit, then walks the comma-separated list once, with Trim stripping the
 * blanks around each piece and ParseCount converting the digits. A syntax error found on the way
 * rejects the whole header, even after good ranges, while a range past the end is only left out.
 * The status is settled after the walk, from what was collected.
 */
#include "http/byte_range.hpp"

#include <charconv>
#include <optional>

namespace wvq::http {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> ParseCount(std::string_view text) {
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops without an error at the first byte that is no digit, so "12x" is caught
    // only by comparing the end pointer.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return value;
}

} // namespace

RangeRequest ParseRange(std::string_view header, std::uint64_t size) {
    RangeRequest result;
    if (header.empty()) return result;
    constexpr std::string_view prefix = "bytes=";
    if (header.substr(0, prefix.size()) != prefix) return {RangeStatus::invalid, {}};

    bool no_overlap = false;
    std::string_view parts = header.substr(prefix.size());
    while (true) {
        std::size_t comma = parts.find(',');
        std::string_view part = Trim(parts.substr(0, comma));
        // Empty list items are skipped: "bytes=0-1,,4-5" gives two ranges.
        if (!part.empty()) {
            std::size_t dash = part.find('-');
            if (dash == std::string_view::npos) return {RangeStatus::invalid, {}};
            std::string_view first = Trim(part.substr(0, dash));
            std::string_view last = Trim(part.substr(dash + 1));
            ByteRange range;
            bool beyond_end = false;
            if (first.empty()) {
                // "-N": the last N bytes.
                auto count = ParseCount(last);
                if (!count) return {RangeStatus::invalid, {}};
                std::uint64_t n = std::min(*count, size);
                // n is also zero for an empty file, whatever N is.
                if (n == 0) no_overlap = beyond_end = true; // "-0" asks for nothing
                range.start = size - n;
                range.length = n;
            } else {
                auto start = ParseCount(first);
                if (!start) return {RangeStatus::invalid, {}};
                // Passing this test also proves size > 0, so size - 1 below cannot wrap.
                if (*start >= size) {
                    no_overlap = beyond_end = true;
                } else {
                    range.start = *start;
                    if (last.empty()) {
                        range.length = size - range.start;
                    } else {
                        auto end = ParseCount(last);
                        if (!end || *end < range.start) return {RangeStatus::invalid, {}};
                        // The last position is inclusive and clipped to the file: "500-1999" of
                        // 1000 bytes gives 999 - 500 + 1 = 500.
                        range.length = std::min(*end, size - 1) - range.start + 1;
                    }
                }
            }
            if (!beyond_end) result.ranges.push_back(range);
        }
        if (comma == std::string_view::npos) break;
        parts.remove_prefix(comma + 1);
    }
    if (result.ranges.empty()) {
        return no_overlap ? RangeRequest{RangeStatus::no_overlap, {}} : RangeRequest{};
    }
    std::uint64_t total = 0;
    for (const auto& range : result.ranges) total += range.length;
    // For 100 bytes, "0-79,20-99" adds up to 160 and yields the whole file.
    if (total > size) return {};
    result.status = RangeStatus::ranges;
    return result;
}

} // namespace wvq::http
