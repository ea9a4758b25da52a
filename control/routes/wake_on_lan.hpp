#pragma once

#include "http/message.hpp"

#include <string_view>

namespace wvq::control {

// The 400 description of a body that does not bind to the request record.
inline constexpr std::string_view BadRequestDescription =
    "Request uses invalid JSON syntax or does not follow request schema.";

// POST /api/wakeOnLan {"mac_address": "...", "wake_address": "..."}: magic
// packets on every interface that can carry them, and to the wake address.
http::Reply wakeOnLanRoute(const http::Request& request);

} // namespace wvq::control
