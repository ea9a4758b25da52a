/*
 * Checks that a request declares and carries a JSON object, and reads string members out of such
 * objects. The media type is tested before the body is parsed, so a wrongly declared body is
 * refused unparsed.
 */
#include "request_body.hpp"

#include "http/json_reply.hpp"

#include <algorithm>
#include <cctype>

namespace wvq::sim {

namespace {

std::string MediaType(const http::Request& request) {
    std::string type = request.header("Content-Type");
    // Parameters are dropped, then blanks and case: " Application/JSON ; charset=utf-8" gives
    // "application/json".
    type = type.substr(0, type.find(';'));
    const auto not_space = [](unsigned char c) { return !std::isspace(c); };
    type.erase(type.begin(), std::find_if(type.begin(), type.end(), not_space));
    type.erase(std::find_if(type.rbegin(), type.rend(), not_space).base(), type.end());
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

} // namespace

JsonBody ReadJsonObject(const http::Request& request) {
    JsonBody result;
    if (MediaType(request) != "application/json") {
        result.refusal = http::ErrorResponse(request, 415, "the body must be declared as application/json");
        return result;
    }
    // With exceptions turned off, malformed text yields a discarded value, which is no object and
    // so gets the same 400 as an array or a number.
    result.value = nlohmann::ordered_json::parse(request.body, nullptr, false);
    if (!result.value.is_object()) result.refusal = http::ErrorResponse(request, 400, "the body must be a JSON object");
    return result;
}

std::optional<std::string> StringField(const nlohmann::ordered_json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

} // namespace wvq::sim
