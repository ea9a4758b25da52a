/*
 * Serves the schedule status as JSON by calling, afresh for each request, the source installed
 * through SetScheduleStatusSource, and answers 503 while there is none.
 */
#include "routes/schedule_route.hpp"

#include "http/json_reply.hpp"

namespace wvq::control {

namespace {

std::function<nlohmann::ordered_json()> g_source;

} // namespace

void SetScheduleStatusSource(std::function<nlohmann::ordered_json()> source) { g_source = std::move(source); }

http::Reply scheduleRoute(const http::Request& request) {
    if (!g_source) return http::ErrorResponse(request, 503, "Schedules are not running");
    return http::JsonReply(request, 200, g_source());
}

} // namespace wvq::control
