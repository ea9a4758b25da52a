#pragma once

#include "http/message.hpp"
#include "schedule/history.hpp"

#include <functional>

namespace wvq::control {

// Where POST /api/history/shutdowns writes to; set once at start-up.
void SetHistoryRecorder(std::function<void(const schedule::HistoryEntry&)> recorder);

// POST /api/history/shutdowns {"shutdowns": [{"display_id": "...", "group_id": "..."}]}:
// the page's own shutdowns go into the history the opening hours keep, so a
// page started again within minutes still knows which PCs are on their way
// down. 204 when recorded.
http::Reply recordShutdownsRoute(const http::Request& request);

} // namespace wvq::control
