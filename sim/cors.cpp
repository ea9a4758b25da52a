/*
 * Decides from the Origin and Host headers which requests are acceptable, and writes the headers
 * that let the controller's page read replies. The checks only return a verdict; refusing the
 * request is up to the caller.
 */
#include "cors.hpp"

#include <boost/asio/ip/address.hpp>

namespace wvq::sim {

namespace {

constexpr std::string_view kAllowedMethods = "GET,HEAD,PUT,PATCH,POST,DELETE";

// An exact comparison: another port, or https instead of http, is a different origin.
bool FromController(const http::Request& request) { return request.header("Origin") == kControllerOrigin; }

} // namespace

bool OriginAllowed(const http::Request& request) {
    return !request.has_header("Origin") || FromController(request);
}

bool HostAllowed(const http::Request& request) {
    std::string host = request.header("Host");
    // A missing Host header passes, as does an empty one.
    if (host.empty()) return true;
    if (host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos) return false;
        // "[::1]:1323" has its bracket at index 4, so three characters from index 1 give "::1".
        host = host.substr(1, close - 1);
    } else if (const std::size_t colon = host.find(':'); colon != std::string::npos) {
        host.resize(colon);
    }
    if (host == "localhost") return true;
    boost::system::error_code ec;
    boost::asio::ip::make_address(host, ec);
    return !ec;
}

http::Reply Preflight(const http::Request& request) {
    http::Reply reply;
    reply.status = 204;
    // Set before the origin is tested, because the answer differs by origin and a cache must not
    // reuse one for another.
    reply.add_header("Vary", "Origin");
    if (!FromController(request)) return reply;
    reply.set_header("Access-Control-Allow-Origin", std::string(kControllerOrigin));
    reply.set_header("Access-Control-Allow-Methods", std::string(kAllowedMethods));
    reply.set_header("Access-Control-Allow-Headers", "content-type");
    if (request.header("Access-Control-Request-Private-Network") == "true")
        reply.set_header("Access-Control-Allow-Private-Network", "true");
    return reply;
}

void AddCorsHeaders(const http::Request& request, http::Reply& reply) {
    reply.add_header("Vary", "Origin");
    if (FromController(request)) reply.set_header("Access-Control-Allow-Origin", std::string(kControllerOrigin));
}

} // namespace wvq::sim
