#include "schedule/wanted_state.hpp"

namespace wvq::control::schedule {

namespace {

using namespace std::chrono;

// How far the search for the last and the next change looks.
constexpr int kDaysBack = 62;
constexpr int kDaysAhead = 400;

struct Interval {
    std::time_t start;
    std::time_t end;
};

// The exception covering `date`, the first one listed when several do.
const Exception* ExceptionOn(const Plan& plan, Date date) {
    for (const Exception& exception : plan.exceptions)
        if (exception.from <= date && date <= exception.to) return &exception;
    return nullptr;
}

std::vector<Interval> OpenIntervals(const Plan& plan, Date date) {
    const Exception* exception = ExceptionOn(plan, date);
    const DayHours& hours = exception ? exception->hours : plan.week[WeekdayIndex(date)];
    std::vector<Interval> intervals;
    for (const Window& window : hours) {
        const std::time_t start = LocalToInstant(date, window.start), end = LocalToInstant(date, window.end);
        if (start < end) intervals.push_back({start, end});
    }
    return intervals;
}

Date AddDays(Date date, int count) { return Date{sys_days(date) + days{count}}; }

bool PlanOpenAt(const Plan& plan, std::time_t when) {
    for (const Interval& interval : OpenIntervals(plan, LocalDate(when)))
        if (interval.start <= when && when < interval.end) return true;
    return false;
}

const Override* OverrideAt(const Plan& plan, const std::vector<Override>& overrides, std::time_t when) {
    for (const Override& entry : overrides)
        if (entry.group_id == plan.group_id && when < entry.until) return &entry;
    return nullptr;
}

GroupState StateAt(const Plan& plan, const std::vector<Override>& overrides, std::time_t when) {
    if (const Override* entry = OverrideAt(plan, overrides, when)) return entry->state;
    return PlanOpenAt(plan, when) ? GroupState::open : GroupState::closed;
}

std::optional<std::time_t> NextChange(const Plan& plan, const std::vector<Override>& overrides, std::time_t now,
                                      GroupState current) {
    const Override* entry = OverrideAt(plan, overrides, now);
    std::optional<std::time_t> until;
    if (entry) until = entry->until;
    const auto changes_at = [&](std::time_t when) { return when > now && StateAt(plan, overrides, when) != current; };
    const Date today = LocalDate(now);
    for (int day = 0; day <= kDaysAhead; ++day) {
        for (const Interval& interval : OpenIntervals(plan, AddDays(today, day))) {
            for (const std::time_t edge : {interval.start, interval.end}) {
                if (until && *until <= edge) {
                    if (changes_at(*until)) return until;
                    until.reset();
                }
                if (changes_at(edge)) return edge;
            }
        }
    }
    if (until && changes_at(*until)) return until;
    return std::nullopt;
}

std::optional<std::time_t> Since(const Plan& plan, const std::vector<Override>& overrides, std::time_t now,
                                 GroupState current) {
    // An override tells when it ends, not when it began; one that has ended
    // is ignored, also for the past.
    if (OverrideAt(plan, overrides, now)) return std::nullopt;
    const auto plan_state = [&](std::time_t when) { return PlanOpenAt(plan, when) ? GroupState::open : GroupState::closed; };
    const Date today = LocalDate(now);
    for (int day = 0; day <= kDaysBack; ++day) {
        const auto intervals = OpenIntervals(plan, AddDays(today, -day));
        for (auto interval = intervals.rbegin(); interval != intervals.rend(); ++interval) {
            for (const std::time_t edge : {interval->end, interval->start}) {
                if (edge > now) continue;
                if (plan_state(edge - 1) != current) return edge;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::string_view ReasonName(Reason reason) {
    switch (reason) {
    case Reason::week:
        return "week";
    case Reason::exception:
        return "exception";
    case Reason::override_in_force:
        return "override";
    }
    return "week";
}

WantedState ComputeWantedState(const Plan& plan, const std::vector<Override>& overrides, std::time_t now) {
    WantedState wanted;
    wanted.state = StateAt(plan, overrides, now);
    if (const Override* entry = OverrideAt(plan, overrides, now)) {
        wanted.reason = Reason::override_in_force;
        wanted.override_in_force = *entry;
    } else if (const Exception* exception = ExceptionOn(plan, LocalDate(now))) {
        wanted.reason = Reason::exception;
        wanted.exception_label = exception->label;
    }
    wanted.since = Since(plan, overrides, now, wanted.state);
    wanted.next_change = NextChange(plan, overrides, now, wanted.state);
    return wanted;
}

GroupState ActingState(const Plan& plan, const std::vector<Override>& overrides, std::time_t now) {
    if (StateAt(plan, overrides, now) == GroupState::open) return GroupState::open;
    return StateAt(plan, overrides, now + plan.wake_lead_minutes * 60);
}

} // namespace wvq::control::schedule
