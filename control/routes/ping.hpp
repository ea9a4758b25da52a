#pragma once

#include "http/message.hpp"

#include <cstddef>
#include <string_view>

namespace wvq::control {

// GET /api/ping?ip=ADDRESS: is the display offline, up without its agent, or
// up with its agent accepting connections?
http::Reply pingRoute(const http::Request& request);

// Most distinct addresses one batch may name: a fleet of a thousand in one
// request, with room to spare.
inline constexpr std::size_t kMaxBatchAddresses = 1024;

inline constexpr std::string_view kInvalidIpAddress = "Invalid IP address";
inline constexpr std::string_view kTooManyIpAddresses = "Too many IP addresses";

// POST /api/ping {"ips": [ADDRESS, ...]}: the single probe for every address,
// side by side, answered together as {"results": {ADDRESS: PingResponse}}.
http::Reply batchPingRoute(const http::Request& request);

} // namespace wvq::control
