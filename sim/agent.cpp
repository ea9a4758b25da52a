/*
 * Decides whether a request may proceed and routes it to the function that answers it. CheckHead
 * judges the head alone and returns a reply only to refuse; ChooseBodyFile names a staging file
 * for upload bodies; Handle produces the reply. Handle doesn't repeat the user, host and origin
 * checks, so CheckHead has to come first. They share context_, whose state records the /api/
 * requests and supplies the simulated fault applied to them.
 */
#include "agent.hpp"

#include "control_routes.hpp"
#include "cors.hpp"
#include "display_routes.hpp"
#include "file_routes.hpp"
#include "http/json_reply.hpp"
#include "http/url.hpp"

#include <unistd.h>

#include <thread>

namespace wvq::sim {

namespace {

constexpr std::string_view kFilePrefix = "/api/file/";
// Starts with kFilePrefix, so a preview path matches both prefixes and has to be tested for first.
constexpr std::string_view kPreviewPrefix = "/api/file/preview/";

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

http::Reply MethodNotAllowed(const http::Request& request, const char* allow) {
    http::Reply reply = http::ErrorResponse(request, 405, "method not allowed");
    reply.set_header("Allow", allow);
    return reply;
}

// A peer whose user could not be determined has no uid and is refused like a stranger.
bool FromSameUser(const http::Request& request) { return request.peer_uid && *request.peer_uid == ::geteuid(); }

http::Reply WithCors(const http::Request& request, http::Reply reply) {
    AddCorsHeaders(request, reply);
    return reply;
}

} // namespace

std::optional<http::Reply> Agent::CheckHead(const http::Request& head) {
    if (!FromSameUser(head)) return WithCors(head, http::ErrorResponse(head, 403, "request from another user"));
    if (!HostAllowed(head)) return http::ErrorResponse(head, 403, "host not allowed");
    // A preflight passes without the origin test here; Handle gives it to Preflight.
    if (head.method == "OPTIONS") return std::nullopt;
    if (!OriginAllowed(head)) return WithCors(head, http::ErrorResponse(head, 403, "origin not allowed"));
    // An upload's path is judged from the head, so a refusal doesn't depend on the body. The
    // prefix and decoding match those in ApiRoute and must stay in step with them.
    if (head.method == "POST" && StartsWith(head.raw_path, kFilePrefix)) {
        // The prefix is matched on the raw path and only the remainder is decoded:
        // "/api/file/a%20b.txt" gives "a b.txt".
        auto relative = http::PercentDecode(std::string_view(head.raw_path).substr(kFilePrefix.size()));
        if (!relative) return WithCors(head, http::ErrorResponse(head, 400, "malformed path"));
        if (auto refusal = RefuseUploadPath(context_, head, *relative)) return WithCors(head, std::move(*refusal));
    }
    return std::nullopt;
}

http::Reply Agent::Handle(const http::Request& request) {
    // Returns before Route, so a preflight is neither recorded nor hit by a simulated fault.
    if (request.method == "OPTIONS") return Preflight(request);
    // The headers are added in this one place after routing, so error replies and simulated
    // failures get them as well.
    http::Reply reply = WithCors(request, Route(request));
    // A HEAD is answered with the head of what a GET would get, errors too.
    if (request.method == "HEAD") reply.head_only = true;
    return reply;
}

std::optional<http::BodyFile> Agent::ChooseBodyFile(const http::Request& head) {
    if (head.method != "POST" || !StartsWith(head.raw_path, kFilePrefix)) return std::nullopt;
    return UploadStagingFile(context_);
}

http::Reply Agent::Route(const http::Request& request) {
    // Control requests branch off before recording and faults, so neither applies to them.
    if (StartsWith(request.raw_path, "/_sim/")) return ControlRoute(context_, request);
    if (StartsWith(request.raw_path, "/api/")) {
        // Recorded before the fault is looked up, so a request that is then made to fail still
        // shows in the record.
        context_.state.Record(request.method, request.raw_path, request.body);
        const Fault fault = context_.state.CurrentFault();
        // Holds the calling thread for the whole delay. Delay and status combine: 500 ms with
        // status 503 waits and then fails, while status 0 waits and then answers normally.
        if (fault.delay.count() > 0) std::this_thread::sleep_for(fault.delay);
        if (fault.status != 0) return http::ErrorResponse(request, fault.status, "simulated failure");
        return ApiRoute(request);
    }
    return http::JsonReply(request, 404, nlohmann::ordered_json{{"message", "Not Found"}});
}

http::Reply Agent::ApiRoute(const http::Request& request) {
    const std::string& path = request.raw_path;
    const std::string& method = request.method;
    // These four paths must match exactly; with a trailing slash they fall through to the 404 at
    // the end.
    if (path == "/api/shellCommand")
        return method == "PATCH" ? ShellCommandRoute(context_, request) : MethodNotAllowed(request, "PATCH");
    if (path == "/api/showHTML")
        return method == "PATCH" ? ShowHtmlRoute(context_, request) : MethodNotAllowed(request, "PATCH");
    if (path == "/api/keyboardInput")
        return method == "PATCH" ? KeyboardInputRoute(context_, request) : MethodNotAllowed(request, "PATCH");
    if (path == "/api/takeScreenshot")
        return method == "PATCH" ? TakeScreenshotRoute(context_, request) : MethodNotAllowed(request, "PATCH");

    // Only a GET asks for a preview; to the other methods "preview" is just
    // the name of a folder, as the web app's paths are built.
    if (StartsWith(path, kPreviewPrefix) && method == "GET") {
        auto relative = http::PercentDecode(std::string_view(path).substr(kPreviewPrefix.size()));
        if (!relative) return http::ErrorResponse(request, 400, "malformed path");
        return PreviewRoute(context_, request, *relative);
    }
    // GET "/api/file/preview/a.png" has already gone to PreviewRoute as "a.png"; a HEAD for the
    // same path arrives here and looks up "preview/a.png".
    if (StartsWith(path, kFilePrefix)) {
        auto relative = http::PercentDecode(std::string_view(path).substr(kFilePrefix.size()));
        if (!relative) return http::ErrorResponse(request, 400, "malformed path");
        if (method == "GET" || method == "HEAD") return GetFileRoute(context_, request, *relative);
        if (method == "POST") return PostFileRoute(context_, request, *relative);
        if (method == "PATCH") return ShowFileRoute(context_, request, *relative);
        // The list repeats the methods handled just above and has to change with them.
        return MethodNotAllowed(request, "GET, HEAD, POST, PATCH");
    }
    return http::ErrorResponse(request, 404, "no such endpoint");
}

} // namespace wvq::sim
