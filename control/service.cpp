#include "service.hpp"

#include "embed.hpp"
#include "http/json_reply.hpp"
#include "http/url.hpp"
#include "access/request_guard.hpp"
#include "routes/routes.hpp"
#include "routes/static_files.hpp"

namespace wvq::control {

namespace {

constexpr std::string_view kPreflightMethods = "GET,HEAD,PUT,PATCH,POST,DELETE";

// Replies for what no handler answers: {"message": text}, status alone for HEAD.
http::Reply ErrorReply(const http::Request& request, http::Reply reply, unsigned status, std::string_view message,
                       std::string_view allow = {}) {
    if (!allow.empty()) reply.set_header("Allow", std::string(allow));
    if (request.method == "HEAD") {
        reply.status = status;
        reply.body.clear();
        reply.use_borrowed = false;
        return reply;
    }
    return http::JsonReply(request, status, nlohmann::ordered_json{{"message", message}}, std::move(reply));
}

// A handler's reply keeps the headers decided before it ran (CORS) in front.
http::Reply RunHandler(const http::Request& request, http::Handler handler, http::Reply before) {
    http::Reply reply = handler(request);
    before.headers.insert(before.headers.end(), reply.headers.begin(), reply.headers.end());
    reply.headers = std::move(before.headers);
    return reply;
}

// What the routing outcome gives when no file answers the path.
http::Reply FollowRoute(const http::Request& request, const RouteOutcome& outcome, http::Reply reply) {
    switch (outcome.kind) {
    case RouteKind::handler:
        return RunHandler(request, outcome.handler, std::move(reply));
    case RouteKind::method_not_allowed:
        return ErrorReply(request, std::move(reply), 405, "Method Not Allowed", outcome.allow);
    case RouteKind::not_found:
        break;
    }
    return ErrorReply(request, std::move(reply), 404, "Not Found");
}

} // namespace

http::Reply HandleRequest(const http::Request& request) {
    const RouteOutcome outcome = FindRoute(request.method, request.raw_path);

    http::Reply reply;
    reply.add_header("Vary", "Origin");
    // No browser may guess a type other than the one sent, and no other page
    // may frame the control window.
    reply.add_header("X-Content-Type-Options", "nosniff");
    reply.add_header("X-Frame-Options", "DENY");
    reply.add_header("Content-Security-Policy", "frame-ancestors 'none'");
    if (!RequestAllowed(request)) return ErrorReply(request, std::move(reply), 403, "Forbidden");

    // CORS: the app's own origins, which RequestAllowed let through.
    const bool preflight = request.method == "OPTIONS";
    if (preflight) {
        if (auto allow = AllowList(request.raw_path); !allow.empty()) reply.set_header("Allow", std::string(allow));
    }
    if (!request.header("Origin").empty()) {
        reply.set_header("Access-Control-Allow-Origin", "*");
        if (preflight) {
            reply.add_header("Vary", "Access-Control-Request-Method");
            reply.add_header("Vary", "Access-Control-Request-Headers");
            reply.set_header("Access-Control-Allow-Methods", std::string(kPreflightMethods));
            if (auto asked = request.header("Access-Control-Request-Headers"); !asked.empty())
                reply.set_header("Access-Control-Allow-Headers", asked);
        }
    }
    if (preflight) {
        reply.status = 204;
        return reply;
    }

    // The embedded web app. The path is decoded once more on purpose, so a
    // doubly encoded name still finds its file.
    auto decoded = http::PercentDecode(request.path);
    if (!decoded) return ErrorReply(request, std::move(reply), 500, "Internal Server Error");
    std::string name = http::CleanPath("/" + *decoded).substr(1);
    if (auto file = embed::find_file(name)) return ServeFile(request, name, *file, std::move(reply));
    if (embed::is_directory(name)) {
        std::string index = name.empty() ? "index.html" : name + "/index.html";
        if (auto file = embed::find_file(index)) return ServeFile(request, index, *file, std::move(reply));
        return FollowRoute(request, outcome, std::move(reply));
    }
    if (outcome.kind == RouteKind::not_found) {
        if (auto index = embed::find_file("index.html")) return ServeFile(request, "index.html", *index, std::move(reply));
    }
    return FollowRoute(request, outcome, std::move(reply));
}

std::optional<http::Reply> CheckHead(const http::Request& head) {
    if (RequestAllowed(head)) return std::nullopt;
    return HandleRequest(head);
}

bool IsSlowRequest(const http::Request& request) { return request.raw_path == "/api/ping"; }

} // namespace wvq::control
