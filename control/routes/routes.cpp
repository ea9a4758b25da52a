/*
 * Resolves a method and a raw path to a handler with two constant tables, one of handlers and one
 * of Allow lists. FindRoute asks AllowList first, and that answer alone settles whether the path
 * exists; only then does it search for the handler. A new route therefore needs its place in both
 * tables: with an entry in kRoutes only, it would still be not found.
 */
#include "routes/routes.hpp"

#include "routes/history_route.hpp"
#include "routes/ping.hpp"
#include "routes/schedule_route.hpp"
#include "storage/storage.hpp"
#include "routes/wake_on_lan.hpp"

#include <array>

namespace wvq::control {

namespace {

struct Route {
    std::string_view method;
    std::string_view path;
    http::Handler handler;
};

constexpr std::array kRoutes{
    Route{"GET", "/api/ping", pingRoute},
    Route{"POST", "/api/ping", batchPingRoute},
    Route{"POST", "/api/wakeOnLan", wakeOnLanRoute},
    Route{"GET", "/api/storage", getStorageRoute},
    Route{"POST", "/api/storage", setStorageRoute},
    Route{"POST", "/api/storage/restore", restoreStorageRoute},
    Route{"GET", "/api/info", infoRoute},
    Route{"GET", "/api/schedule", scheduleRoute},
    Route{"POST", "/api/history/shutdowns", recordShutdownsRoute},
};

struct PathAllow {
    std::string_view path;
    std::string_view allow;
};

// "OPTIONS" first, then the path's methods, GET before POST.
constexpr std::array kAllowLists{
    PathAllow{"/api/ping", "OPTIONS, GET, POST"},
    PathAllow{"/api/wakeOnLan", "OPTIONS, POST"},
    PathAllow{"/api/storage", "OPTIONS, GET, POST"},
    PathAllow{"/api/storage/restore", "OPTIONS, POST"},
    PathAllow{"/api/info", "OPTIONS, GET"},
    PathAllow{"/api/schedule", "OPTIONS, GET"},
    PathAllow{"/api/history/shutdowns", "OPTIONS, POST"},
};

} // namespace

// The returned view points into a string literal, so it stays valid after the call.
std::string_view AllowList(std::string_view raw_path) {
    for (const auto& entry : kAllowLists)
        if (entry.path == raw_path) return entry.allow;
    return {};
}

// A known path with a method that has no row gives method_not_allowed plus the list to report:
// DELETE on "/api/ping" carries "OPTIONS, GET, POST". OPTIONS and HEAD have no rows either, so
// they end the same way here and it is up to the caller to treat them differently. Methods are
// compared with letter case.
RouteOutcome FindRoute(std::string_view method, std::string_view raw_path) {
    std::string_view allow = AllowList(raw_path);
    if (allow.empty()) return {RouteKind::not_found, nullptr, {}};
    for (const auto& route : kRoutes)
        if (route.path == raw_path && route.method == method) return {RouteKind::handler, route.handler, allow};
    return {RouteKind::method_not_allowed, nullptr, allow};
}

} // namespace wvq::control
