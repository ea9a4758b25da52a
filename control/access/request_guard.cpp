#include "access/request_guard.hpp"

#include <algorithm>
#include <unistd.h>

namespace wvq::control {

namespace {

// The page on localhost:8080 calls 127.0.0.1:8080/api, which browsers label
// "cross-site"; such calls always carry the page's Origin.
bool FromAnotherSiteWithoutOrigin(const http::Request& request) {
    if (request.raw_path.rfind("/api/", 0) != 0 || request.has_header("Origin")) return false;
    const std::string site = request.header("Sec-Fetch-Site");
    return site == "cross-site" || site == "same-site";
}

} // namespace

bool RequestAllowed(const http::Request& request) {
    if (!request.peer_uid || *request.peer_uid != ::geteuid()) return false;
    if (FromAnotherSiteWithoutOrigin(request)) return false;
    const std::string host = request.header("Host");
    if (std::none_of(kAllowedHosts.begin(), kAllowedHosts.end(),
                     [&](std::string_view allowed) { return http::EqualsIgnoreCase(host, allowed); }))
        return false;
    // An Origin is compared exactly: browsers send it in lower case.
    if (!request.has_header("Origin")) return true;
    const std::string origin = request.header("Origin");
    return std::find(kAllowedOrigins.begin(), kAllowedOrigins.end(), origin) != kAllowedOrigins.end();
}

} // namespace wvq::control
