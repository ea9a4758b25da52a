#include "request_guard.hpp"

#include <algorithm>

namespace wvq::control {

bool RequestAllowed(const http::Request& request) {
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
