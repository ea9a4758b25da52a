#pragma once

#include "http/message.hpp"

#include <nlohmann/json.hpp>

#include <functional>

namespace wvq::control {

// Where GET /api/schedule takes its answer from; set once at start-up.
void SetScheduleStatusSource(std::function<nlohmann::ordered_json()> source);

// GET /api/schedule: the groups' wanted states and the newest history.
http::Reply scheduleRoute(const http::Request& request);

} // namespace wvq::control
