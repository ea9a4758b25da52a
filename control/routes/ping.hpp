#pragma once

#include "http/message.hpp"

namespace wvq::control {

// GET /api/ping?ip=ADDRESS: is the display offline, up without its agent, or
// up with its agent accepting connections?
http::Reply pingRoute(const http::Request& request);

} // namespace wvq::control
