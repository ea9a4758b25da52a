/*
 * Looks up and edits the headers and query parameters of HTTP messages. Headers are kept as a
 * plain list in order, so lookups scan it and ignore letter case, while query names must match
 * exactly after decoding.
 */
#include "http/message.hpp"

#include "http/url.hpp"

#include <algorithm>
#include <cctype>

namespace wvq::http {

// The size check comes first because std::equal is given no end for b and would otherwise read
// past it.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (EqualsIgnoreCase(key, name)) return value;
    return {};
}

bool Request::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& field) { return EqualsIgnoreCase(field.first, name); });
}

std::string Request::query_param(std::string_view name) const {
    // The query is parsed anew on every call; nothing is cached in the request.
    for (auto& [key, value] : ParseQuery(query))
        if (key == name) return value;
    return {};
}

// Tells "?a=" from a query without "a", for which query_param returns "" both times.
bool Request::has_query_param(std::string_view name) const {
    for (const auto& pair : ParseQuery(query))
        if (pair.first == name) return true;
    return false;
}

void Reply::set_header(std::string name, std::string value) {
    // Removes all fields of that name, however spelled, so exactly one remains, now at the end of
    // the list. The name is compared before it is moved from.
    std::erase_if(headers, [&](const auto& field) { return EqualsIgnoreCase(field.first, name); });
    headers.emplace_back(std::move(name), std::move(value));
}

void Reply::add_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
}

bool Reply::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& field) { return EqualsIgnoreCase(field.first, name); });
}

} // namespace wvq::http
