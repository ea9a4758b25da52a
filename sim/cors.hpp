#pragma once

#include "http/message.hpp"

#include <string_view>

namespace wvq::sim {

// The controller's page is the only web page that may use the agent.
inline constexpr std::string_view kControllerOrigin = "http://localhost:8080";

// True without an Origin header (tools, tests, navigations) or with the
// controller's; any other page is refused outright, so that not even the
// "simple" requests a browser sends without asking first reach a handler.
bool OriginAllowed(const http::Request& request);

// The Host header names an address or localhost, never a DNS name: a page
// that rebinds its own name to this address gets nothing.
bool HostAllowed(const http::Request& request);

// The answer to an OPTIONS request: 204, with the allow headers only for the
// controller's origin.
http::Reply Preflight(const http::Request& request);

// Vary: Origin on every reply; Access-Control-Allow-Origin for the controller.
void AddCorsHeaders(const http::Request& request, http::Reply& reply);

} // namespace wvq::sim
