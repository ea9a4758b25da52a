#pragma once

#include "http/message.hpp"

#include <string_view>

namespace wvq::control {

enum class RouteKind { handler, not_found, method_not_allowed };

struct RouteOutcome {
    RouteKind kind = RouteKind::not_found;
    http::Handler handler = nullptr;
    std::string_view allow; // the path's Allow list when it is a route
};

// Looks up the /api route table. Paths match exactly, as received on the wire
// (still percent-encoded), so "/api/ping/" or "/api/%70ing" are not routes.
RouteOutcome FindRoute(std::string_view method, std::string_view raw_path);

// "OPTIONS, GET" and the like; "" when the path is not a route.
std::string_view AllowList(std::string_view raw_path);

} // namespace wvq::control
