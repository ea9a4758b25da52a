#pragma once

#include "http/message.hpp"

#include <array>
#include <string_view>

namespace wvq::control {

// Nothing but the app's own window needs the controller, so it answers only
// requests that name it by a loopback name (a page that rebinds its own DNS
// name to this address gets nothing) and, when a browser says which page
// sent them, come from the app's own pages.
inline constexpr std::array<std::string_view, 3> kAllowedHosts{"localhost:8080", "127.0.0.1:8080", "[::1]:8080"};
inline constexpr std::array<std::string_view, 2> kAllowedOrigins{"http://localhost:8080", "http://127.0.0.1:8080"};

// True when the request may reach the routes and files: it comes from a
// process of the controller's own user (the page restores the display list
// from what the controller keeps, so nobody else may read or replace it);
// it has a Host of kAllowedHosts (letter case aside) and no Origin, or one of
// kAllowedOrigins; and a call to /api/ that a browser marks as sent by
// another site carries one of kAllowedOrigins (an <img> or a no-cors fetch of
// another page sends none, yet would make the controller probe the network).
bool RequestAllowed(const http::Request& request);

} // namespace wvq::control
