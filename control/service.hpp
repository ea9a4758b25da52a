#pragma once

#include "http/message.hpp"

namespace wvq::control {

// The controller's processing of one request, in order: routing, CORS,
// the embedded web app (with the fall-back to index.html), the route
// handler, and the error replies for what none of them answers.
http::Reply HandleRequest(const http::Request& request);

} // namespace wvq::control
