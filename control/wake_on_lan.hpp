#pragma once

#include "http/message.hpp"

namespace wvq::control {

// POST /api/wakeOnLan {"mac_address": "..."}: one magic packet by broadcast.
http::Reply wakeOnLanRoute(const http::Request& request);

} // namespace wvq::control
