#include "routes/ping.hpp"

#include "http/json_reply.hpp"
#include "net/probe.hpp"

#include <string>

namespace wvq::control {

namespace {

// PingResponse: "status" before "error", both always present.
http::Reply PingResponse(const http::Request& request, unsigned status, std::string_view state,
                         const std::string& error = "") {
    return http::JsonReply(request, status, nlohmann::ordered_json{{"status", state}, {"error", error}});
}

} // namespace

http::Reply pingRoute(const http::Request& request) {
    const std::string ip = request.query_param("ip");
    if (ip.empty()) return PingResponse(request, 400, "", "missing 'ip' query parameter");
    return PingResponse(request, 200, net::ProbeStatusName(net::ProbeDisplay(ip)));
}

} // namespace wvq::control
