#include "wake_on_lan.hpp"

#include "storage.hpp"

namespace wvq::control {

// Placeholder until Wake-on-LAN lands.
http::Reply wakeOnLanRoute(const http::Request& request) { return getStorageRoute(request); }

} // namespace wvq::control
