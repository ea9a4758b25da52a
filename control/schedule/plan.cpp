/*
 * Turns the "schedules" member of the storage document into typed plans and overrides.
 * ReadSchedules walks the JSON and hands each part to a Read function, which fills its output
 * argument and returns a text naming the first problem, or an empty one. The first problem rejects
 * the schedules as a whole, so callers never get half of them. Types are tested before values are
 * fetched, because nlohmann::json throws on a mismatch.
 */
#include "schedule/plan.hpp"

#include <algorithm>

namespace wvq::control::schedule {

namespace {

using json = nlohmann::json;

// The position here is the index into Plan::week, so Monday must stay first.
constexpr std::array<const char*, 7> kDayNames = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr int kMaxWakeLeadMinutes = 24 * 60;

// The problem found, or "" when none.
using Problem = std::string;

// Appends to `hours`, which callers pass in empty. An empty list is valid and gives a day without
// windows.
Problem ReadHours(const json& value, DayHours& hours, const std::string& where) {
    if (!value.is_array()) return where + " is no list";
    for (const json& window : value) {
        if (!window.is_array() || window.size() != 2 || !window[0].is_string() || !window[1].is_string())
            return where + " holds a window that is no pair of times";
        auto start = ParseClockTime(window[0].get_ref<const std::string&>(), false);
        // Only an end may be "24:00"; a start at that time would belong to the next day.
        auto end = ParseClockTime(window[1].get_ref<const std::string&>(), true);
        if (!start || !end) return where + " holds an invalid time";
        // Windows cannot run past midnight: 22:00 to 02:00 is 1320 to 120 and is refused. Equal
        // times are refused too.
        if (*end <= *start) return where + " holds a window that ends before it starts";
        hours.push_back({*start, *end});
    }
    std::sort(hours.begin(), hours.end(), [](const Window& a, const Window& b) { return a.start < b.start; });
    // Once sorted by start, comparing neighbours is enough to find any overlap. Windows that touch
    // are allowed: 08:00-12:00 and 12:00-18:00 compare 720 < 720, which is false.
    for (std::size_t i = 1; i < hours.size(); ++i)
        if (hours[i].start < hours[i - 1].end) return where + " holds overlapping windows";
    return {};
}

Problem ReadException(const json& value, Exception& exception, const std::string& where) {
    if (!value.is_object()) return where + " is no object";
    const auto from = value.find("from"), to = value.find("to");
    std::optional<Date> first, last;
    if (from != value.end() && from->is_string()) first = ParseDate(from->get_ref<const std::string&>());
    if (to != value.end() && to->is_string()) last = ParseDate(to->get_ref<const std::string&>());
    if (!first || !last) return where + " has no valid dates";
    // Both dates belong to the range, so one day is written with `from` equal to `to`.
    if (*last < *first) return where + " ends before it starts";
    exception.from = *first;
    exception.to = *last;
    const auto hours = value.find("hours");
    // A missing list is an error, while an empty one is accepted, so leaving it out by mistake
    // does not pass for a day without windows.
    if (hours == value.end()) return where + " has no hours";
    if (auto problem = ReadHours(*hours, exception.hours, where + " hours"); !problem.empty()) return problem;
    if (const auto label = value.find("label"); label != value.end() && !label->is_null()) {
        if (!label->is_string()) return where + " has a label that is no text";
        exception.label = label->get<std::string>();
    }
    return {};
}

Problem ReadPlan(const json& value, Plan& plan, std::size_t index) {
    // Messages count from 1: index 0 is reported as "plan 1".
    const std::string where = "plan " + std::to_string(index + 1);
    if (!value.is_object()) return where + " is no object";
    const auto group = value.find("group_id");
    if (group == value.end() || !group->is_string() || group->get_ref<const std::string&>().empty())
        return where + " has no group_id";
    plan.group_id = group->get<std::string>();
    const auto enabled = value.find("enabled");
    if (enabled == value.end() || !enabled->is_boolean()) return where + " has no enabled flag";
    plan.enabled = enabled->get<bool>();
    const auto week = value.find("week");
    if (week == value.end() || !week->is_object()) return where + " has no week";
    for (std::size_t day = 0; day < kDayNames.size(); ++day) {
        const auto hours = week->find(kDayNames[day]);
        // All seven days must be present; a day without windows is written as an empty list.
        if (hours == week->end()) return where + " has no hours for " + kDayNames[day];
        if (auto problem = ReadHours(*hours, plan.week[day], where + " " + kDayNames[day]); !problem.empty())
            return problem;
    }
    if (const auto exceptions = value.find("exceptions"); exceptions != value.end() && !exceptions->is_null()) {
        if (!exceptions->is_array()) return where + " exceptions are no list";
        for (std::size_t i = 0; i < exceptions->size(); ++i) {
            Exception exception;
            if (auto problem = ReadException((*exceptions)[i], exception, where + " exception " + std::to_string(i + 1));
                !problem.empty())
                return problem;
            plan.exceptions.push_back(std::move(exception));
        }
    }
    const auto lead = value.find("wake_lead_minutes");
    // The range is tested as long long before the value is narrowed to int, so a huge number is
    // refused instead of wrapping into the valid range. 0 and 1440 are both allowed; 30.0 is not,
    // being no integer in JSON terms here.
    if (lead == value.end() || !lead->is_number_integer() || lead->get<long long>() < 0 ||
        lead->get<long long>() > kMaxWakeLeadMinutes)
        return where + " has no valid wake_lead_minutes";
    plan.wake_lead_minutes = lead->get<int>();
    const auto action = value.find("closing_action");
    // A missing action or one that is no text becomes "", which matches no name and ends in the
    // error below.
    const std::string action_text = action != value.end() && action->is_string() ? action->get<std::string>() : "";
    if (action_text == "shutdown") plan.closing_action = ClosingAction::shutdown;
    else if (action_text == "blackout") plan.closing_action = ClosingAction::blackout;
    else if (action_text == "none") plan.closing_action = ClosingAction::none;
    else return where + " has no valid closing_action";
    return {};
}

Problem ReadOverride(const json& value, Override& entry, std::size_t index) {
    const std::string where = "override " + std::to_string(index + 1);
    if (!value.is_object()) return where + " is no object";
    const auto group = value.find("group_id");
    if (group == value.end() || !group->is_string() || group->get_ref<const std::string&>().empty())
        return where + " has no group_id";
    entry.group_id = group->get<std::string>();
    const auto state = value.find("state");
    const std::string state_text = state != value.end() && state->is_string() ? state->get<std::string>() : "";
    if (state_text == "open") entry.state = GroupState::open;
    else if (state_text == "closed") entry.state = GroupState::closed;
    else return where + " has no valid state";
    const auto until = value.find("until");
    std::optional<std::time_t> instant;
    if (until != value.end() && until->is_string()) instant = ParseIsoDateTime(until->get_ref<const std::string&>());
    if (!instant) return where + " has no valid until";
    entry.until = *instant;
    // The text is kept beside the instant because Engine::Status reports `until` as it was
    // written, with its original offset.
    entry.until_text = until->get<std::string>();
    return {};
}

} // namespace

// There are three outcomes: no "schedules" member gives empty schedules without an error, a valid
// one gives its content, and anything else gives nullopt with the reason. Engine::ReadDocument
// replaces its plans in the first two cases and keeps the former ones in the third.
SchedulesReading ReadSchedules(const json& document) {
    if (!document.is_object()) return {Schedules{}, ""};
    const auto member = document.find("schedules");
    if (member == document.end()) return {Schedules{}, ""};
    const auto invalid = [](std::string reason) { return SchedulesReading{std::nullopt, std::move(reason)}; };
    if (!member->is_object()) return invalid("schedules is no object");
    const auto version = member->find("version");
    if (version == member->end() || !version->is_number_integer() || version->get<long long>() != 1)
        return invalid("unknown version");
    Schedules schedules;
    const auto plans = member->find("plans");
    if (plans == member->end() || !plans->is_array()) return invalid("plans are no list");
    for (std::size_t i = 0; i < plans->size(); ++i) {
        Plan plan;
        if (auto problem = ReadPlan((*plans)[i], plan, i); !problem.empty()) return invalid(problem);
        // The engine keeps applied states and running transitions by group_id, so two plans for
        // one group would keep undoing each other. Disabled plans count here as well.
        for (const Plan& earlier : schedules.plans)
            if (earlier.group_id == plan.group_id) return invalid("two plans for group " + plan.group_id);
        schedules.plans.push_back(std::move(plan));
    }
    // Unlike plans, overrides may be absent or null. Several for one group are accepted, and a
    // group without a plan is not refused.
    if (const auto overrides = member->find("overrides"); overrides != member->end() && !overrides->is_null()) {
        if (!overrides->is_array()) return invalid("overrides are no list");
        for (std::size_t i = 0; i < overrides->size(); ++i) {
            Override entry;
            if (auto problem = ReadOverride((*overrides)[i], entry, i); !problem.empty()) return invalid(problem);
            schedules.overrides.push_back(std::move(entry));
        }
    }
    return {std::move(schedules), ""};
}

std::string_view StateName(GroupState state) { return state == GroupState::open ? "open" : "closed"; }

// These are the spellings ReadPlan accepts; they also go into the status reply and the history, so
// the places must change together.
std::string_view ClosingActionName(ClosingAction action) {
    switch (action) {
    case ClosingAction::shutdown:
        return "shutdown";
    case ClosingAction::blackout:
        return "blackout";
    case ClosingAction::none:
        return "none";
    }
    // Reached only by a value outside the enumerators; it also gives the function a result on
    // every path.
    return "none";
}

} // namespace wvq::control::schedule
