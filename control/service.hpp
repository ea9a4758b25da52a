#pragma once

#include "http/message.hpp"

#include <optional>

namespace wvq::control {

// The controller's processing of one request, in order: routing, CORS,
// the embedded web app (with the fall-back to index.html), the route
// handler, and the error replies for what none of them answers.
http::Reply HandleRequest(const http::Request& request);

// For ServerOptions::head_guard: the 403 of HandleRequest for a request that
// may not reach the routes, told from its head before any body is read.
std::optional<http::Reply> CheckHead(const http::Request& head);

// For ServerOptions::slow_request: the probes, which wait on the network.
bool IsSlowRequest(const http::Request& request);

} // namespace wvq::control
