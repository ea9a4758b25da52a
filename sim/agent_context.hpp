#pragma once

#include "agent_state.hpp"
#include "file_area.hpp"
#include "screenshot_cache.hpp"

#include <functional>
#include <string>

namespace wvq::sim {

// What every route of one simulated display shares.
struct AgentContext {
    AgentContext(FileArea area, int screen_width, int screen_height)
        : area(std::move(area)), screenshots(screen_width, screen_height) {}

    FileArea area;
    AgentState state;
    ScreenshotCache screenshots;
    // Whether the logout stand-in has asked for a halt since the start.
    std::function<bool()> halt_requested = [] { return false; };
    // Ends the simulated PC; called once the reply to the halting command is out.
    std::function<void()> power_off = [] {};
};

} // namespace wvq::sim
