/*
 * Lets tests read and steer the simulated display through its shared state. ControlRoute matches
 * the path first and the method second, so an unknown path gets 404 and a known one with the wrong
 * method 405. Changes made here act on later requests through AgentState.
 */
#include "control_routes.hpp"

#include "http/json_reply.hpp"
#include "request_body.hpp"

namespace wvq::sim {

using nlohmann::ordered_json;

namespace {

// Ten minutes, or 600000 ms; the error text below repeats the number and must change with it.
constexpr std::int64_t kMaxDelayMs = 10 * 60 * 1000;

std::optional<std::int64_t> IntegerField(const ordered_json& object, const char* name) {
    auto it = object.find(name);
    // A missing field, a string and 1.0 all give nullopt, so callers answer each with the same
    // 400.
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

http::Reply SetFault(AgentContext& context, const http::Request& request) {
    JsonBody body = ReadJsonObject(request);
    if (body.refusal) return std::move(*body.refusal);
    auto delay = IntegerField(body.value, "delay_ms");
    auto status = IntegerField(body.value, "status");
    // Both fields are checked before the state is touched, so a refused request leaves the current
    // fault in force.
    if (!delay || *delay < 0 || *delay > kMaxDelayMs)
        return http::ErrorResponse(request, 400, "\"delay_ms\" must be an integer from 0 to 600000");
    // 0 means no forced status; 503 passes, while 100 is refused because it is no final answer.
    if (!status || (*status != 0 && (*status < 200 || *status > 599)))
        return http::ErrorResponse(request, 400, "\"status\" must be 0 or an HTTP status from 200 to 599");
    context.state.SetFault(Fault{std::chrono::milliseconds(*delay), static_cast<unsigned>(*status)});
    return http::JsonReply(request, 200, ordered_json::object());
}

http::Reply MethodNotAllowed(const http::Request& request, const char* allow) {
    http::Reply reply = http::ErrorResponse(request, 405, "method not allowed");
    reply.set_header("Allow", allow);
    return reply;
}

} // namespace

http::Reply ControlRoute(AgentContext& context, const http::Request& request) {
    const std::string& path = request.raw_path;
    const std::string& method = request.method;
    if (path == "/_sim/log") {
        if (method != "GET") return MethodNotAllowed(request, "GET");
        return http::JsonReply(request, 200, context.state.Log());
    }
    if (path == "/_sim/state") {
        if (method != "GET") return MethodNotAllowed(request, "GET");
        return http::JsonReply(request, 200, context.state.Describe());
    }
    if (path == "/_sim/reset") {
        if (method != "POST") return MethodNotAllowed(request, "POST");
        // Empties the log only: the fault, the screen, the keys and the halt mark stay as they
        // are.
        context.state.ClearLog();
        return http::JsonReply(request, 200, ordered_json::object());
    }
    if (path == "/_sim/fault") {
        if (method != "POST") return MethodNotAllowed(request, "POST");
        return SetFault(context, request);
    }
    return http::ErrorResponse(request, 404, "no such control");
}

} // namespace wvq::sim
