#pragma once

#include "http/message.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace wvq::sim {

// A JSON request body that has passed its checks, or the reply refusing it:
// 415 unless the media type (Content-Type before ';') is application/json,
// 400 when the body is not one JSON object.
struct JsonBody {
    nlohmann::ordered_json value;
    std::optional<http::Reply> refusal;
};
JsonBody ReadJsonObject(const http::Request& request);

// The value of a string member, or nullopt when missing or not a string.
std::optional<std::string> StringField(const nlohmann::ordered_json& object, const char* name);

} // namespace wvq::sim
