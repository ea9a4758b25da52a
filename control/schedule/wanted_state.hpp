#pragma once

#include "schedule/plan.hpp"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace wvq::control::schedule {

enum class Reason { week, exception, override_in_force };

std::string_view ReasonName(Reason reason); // "week", "exception", "override"

// What a group's plan wants at one instant.
struct WantedState {
    GroupState state = GroupState::closed;
    std::optional<std::time_t> since;       // when this state began; unknown under an override
    std::optional<std::time_t> next_change; // when it next flips; none within a year
    std::optional<std::time_t> plan_next_change; // the same for the plan alone, overrides ignored
    Reason reason = Reason::week;
    std::optional<std::string> exception_label; // while an exception rules the day
    std::optional<Override> override_in_force;
};

// The wanted state of `plan` at `now`: an override of its group whose
// `until` lies ahead, else the exception covering the local date, else the
// week. Times are local wall-clock times (see LocalToInstant for the gap and
// the repeat of daylight saving time). Depends on nothing but its arguments
// and the local time zone.
WantedState ComputeWantedState(const Plan& plan, const std::vector<Override>& overrides, std::time_t now);

// When `entry` ends: at its `until`, or earlier at the plan's first change
// after it was seen that already gives its state (the plan then agrees, and
// its next change must not be held off).
std::time_t OverrideEnd(const Plan& plan, const Override& entry);

// The state to act on: open already while the plan opens within its wake
// lead, so the displays are up at the opening time.
GroupState ActingState(const Plan& plan, const std::vector<Override>& overrides, std::time_t now);

} // namespace wvq::control::schedule
