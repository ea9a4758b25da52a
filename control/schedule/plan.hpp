#pragma once

#include "schedule/civil_time.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// The opening hours the page keeps in storage.json, member "schedules".
namespace wvq::control::schedule {

// Open from `start` to `end`, minutes after local midnight; `end` may be
// 1440 ("24:00").
struct Window {
    int start = 0;
    int end = 0;
};
using DayHours = std::vector<Window>; // sorted, not overlapping

struct Exception {
    Date from;
    Date to; // inclusive
    DayHours hours; // empty: closed all day
    std::optional<std::string> label;
};

enum class ClosingAction { shutdown, blackout, none };
enum class GroupState { open, closed };

struct Plan {
    std::string group_id;
    bool enabled = true;
    std::array<DayHours, 7> week; // Monday first
    std::vector<Exception> exceptions;
    int wake_lead_minutes = 0;
    ClosingAction closing_action = ClosingAction::none;
};

struct Override {
    std::string group_id;
    GroupState state = GroupState::open;
    std::time_t until = 0;
    std::string until_text; // as written
    // When the controller first saw it: the plan's first change after it
    // into `state` ends it. Unknown: it holds until `until`.
    std::optional<std::time_t> seen;
};

struct Schedules {
    std::vector<Plan> plans;
    std::vector<Override> overrides;
};

// The member as read: `schedules` or, when invalid, the reason.
struct SchedulesReading {
    std::optional<Schedules> schedules;
    std::string error;
};

// Judges the "schedules" member. A missing member is a valid empty one.
SchedulesReading ReadSchedules(const nlohmann::json& document);

std::string_view StateName(GroupState state);           // "open", "closed"
std::string_view ClosingActionName(ClosingAction action); // "shutdown", "blackout", "none"

} // namespace wvq::control::schedule
