#include "ping.hpp"

#include "storage.hpp"

namespace wvq::control {

// Placeholder until the probe lands.
http::Reply pingRoute(const http::Request& request) { return getStorageRoute(request); }

} // namespace wvq::control
