/*
 * Derives a tag from a file's bytes and checks it against the comma-separated lists of the
 * If-Match and If-None-Match headers. Tags are compared as whole text including their quotes, so a
 * client has to send back exactly what EntityTag produced.
 */
#include "storage/storage_revision.hpp"

#include <cstdint>
#include <cstdio>

namespace wvq::control {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

} // namespace

std::string EntityTag(std::string_view file_bytes) {
    // FNV-1a over the bytes and their length: cheap, and a change that an
    // operator or a second window makes is never missed by chance in practice.
    std::uint64_t hash = 14695981039346656037ull;
    // Unsigned, so that bytes from 0x80 up are not sign-extended into the upper bits of the hash.
    for (unsigned char byte : file_bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    char text[40];
    // At most 2 quotes, 16 hash digits, a dash, 16 length digits and the final null, 36 of the 40
    // characters. An empty file gives "cbf29ce484222325-0", quotes included.
    std::snprintf(text, sizeof text, "\"%016llx-%zx\"", static_cast<unsigned long long>(hash), file_bytes.size());
    return text;
}

bool IfMatchAllows(std::string_view if_match, const std::optional<std::string>& current) {
    if_match = Trim(if_match);
    if (if_match.empty()) return true;
    // Stands between the two tests on purpose: a write without the header may create the document,
    // while "*" fails when there is none.
    if (!current) return false;
    if (if_match == "*") return true;
    while (!if_match.empty()) {
        const std::size_t comma = if_match.find(',');
        const std::string_view tag = Trim(if_match.substr(0, comma));
        if (tag == *current) return true;
        if (comma == std::string_view::npos) break;
        // Steps past the comma; after a trailing comma nothing is left and the loop ends without a
        // match.
        if_match.remove_prefix(comma + 1);
    }
    return false;
}

bool IfNoneMatchHits(std::string_view if_none_match, const std::string& current) {
    if_none_match = Trim(if_none_match);
    if (if_none_match == "*") return true;
    while (!if_none_match.empty()) {
        const std::size_t comma = if_none_match.find(',');
        std::string_view tag = Trim(if_none_match.substr(0, comma));
        if (tag.starts_with("W/")) tag.remove_prefix(2);
        // The empty check skips gaps such as the one in "a,,b".
        if (!tag.empty() && tag == current) return true;
        if (comma == std::string_view::npos) break;
        if_none_match.remove_prefix(comma + 1);
    }
    return false;
}

} // namespace wvq::control
