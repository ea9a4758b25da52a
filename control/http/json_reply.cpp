/*
 * Builds replies with a JSON body: both JsonReply overloads share one template, and ErrorResponse
 * goes through the ordered one.
 */
#include "http/json_reply.hpp"

#include "http/json_writer.hpp"

namespace wvq::http {

namespace {

template <class Json>
Reply MakeJsonReply(const Request& request, unsigned status, const Json& value, Reply reply) {
    if (!reply.has_header("Content-Type")) reply.set_header("Content-Type", "application/json");
    // There is no text when the value has no JSON form, such as an infinite double, or when memory
    // runs out. The requested status then gives way to 500 with a fixed body that needs no
    // serialising.
    auto text = json::write(value, request.has_query_param("pretty"));
    reply.status = text ? status : 500;
    reply.body = text ? std::move(*text) : R"({"message":"Internal Server Error"})";
    reply.body.push_back('\n');
    reply.use_borrowed = false;
    return reply;
}

} // namespace

Reply JsonReply(const Request& request, unsigned status, const nlohmann::json& value, Reply reply) {
    return MakeJsonReply(request, status, value, std::move(reply));
}

Reply JsonReply(const Request& request, unsigned status, const nlohmann::ordered_json& value, Reply reply) {
    return MakeJsonReply(request, status, value, std::move(reply));
}

Reply ErrorResponse(const Request& request, unsigned status, std::string_view description) {
    return JsonReply(request, status, nlohmann::ordered_json{{"description", description}});
}

} // namespace wvq::http
