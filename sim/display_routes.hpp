#pragma once

#include "agent_context.hpp"
#include "http/message.hpp"

namespace wvq::sim {

// PATCH /api/shellCommand {"command"}: bash -c in the file area (the
// process's working directory) -> {"stdout", "stderr", "exitCode"}.
http::Reply ShellCommandRoute(AgentContext& context, const http::Request& request);

// PATCH /api/showHTML {"html"}: the screen shows the HTML.
http::Reply ShowHtmlRoute(AgentContext& context, const http::Request& request);

// PATCH /api/keyboardInput {"inputs": [{"key", "action"}]}, applied in order.
http::Reply KeyboardInputRoute(AgentContext& context, const http::Request& request);

// PATCH /api/takeScreenshot: a PNG of the screen as it is now.
http::Reply TakeScreenshotRoute(AgentContext& context, const http::Request& request);

} // namespace wvq::sim
