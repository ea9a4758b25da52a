#pragma once

#include "agent_context.hpp"
#include "http/message.hpp"

namespace wvq::sim {

// The test controls under /_sim (never logged, never delayed):
//   GET  /_sim/log    the recorded /api requests, oldest first
//   POST /_sim/reset  empties that log
//   POST /_sim/fault  {"delay_ms", "status"}: slow or failing /api; {0, 0} ends it
//   GET  /_sim/state  {"shown", "keys", "halted"}
http::Reply ControlRoute(AgentContext& context, const http::Request& request);

} // namespace wvq::sim
