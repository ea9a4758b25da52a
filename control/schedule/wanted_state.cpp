#include "schedule/wanted_state.hpp"

#include <map>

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

// The open intervals of a plan's days, each day turned into instants once
// per search: a search asks for a day's intervals and then for the state at
// each of their edges, which lie on that day or the next.
class Days {
public:
    explicit Days(const Plan& plan) : plan_(plan) {}
    const std::vector<Interval>& Of(Date date) {
        auto found = days_.find(date);
        if (found == days_.end()) found = days_.emplace(date, OpenIntervals(plan_, date)).first;
        return found->second;
    }
    bool OpenAt(std::time_t when) {
        for (const Interval& interval : Of(LocalDate(when)))
            if (interval.start <= when && when < interval.end) return true;
        return false;
    }

private:
    const Plan& plan_;
    std::map<Date, std::vector<Interval>> days_;
};

const Override* OverrideAt(const Plan& plan, const std::vector<Override>& overrides, std::time_t when) {
    for (const Override& entry : overrides)
        if (entry.group_id == plan.group_id && when < entry.until) return &entry;
    return nullptr;
}

GroupState StateAt(Days& days, const Plan& plan, const std::vector<Override>& overrides, std::time_t when) {
    if (const Override* entry = OverrideAt(plan, overrides, when)) return entry->state;
    return days.OpenAt(when) ? GroupState::open : GroupState::closed;
}

// Whole days that neither an exception nor an override touches repeat
// their weekday. When two weeks of them bring no change, none comes before
// the next day that is touched: the searches below skip to it instead of
// walking day by day (an always-open plan has an edge at every midnight and
// no change for a year). Two weeks, not one, because the day daylight saving
// time changes can lose a window that falls into its gap; the other week then
// shows that weekday as it is.
constexpr int kUnchangedDays = 14;

bool ExceptionCovers(const Plan& plan, Date date) { return ExceptionOn(plan, date) != nullptr; }

// The first date after `date` that an exception covers.
std::optional<Date> NextExceptionDay(const Plan& plan, Date date) {
    std::optional<Date> next;
    for (const Exception& exception : plan.exceptions) {
        const Date first = exception.from > date ? exception.from : AddDays(date, 1);
        if (first <= exception.to && (!next || first < *next)) next = first;
    }
    return next;
}

// The last date before `date` that an exception covers.
std::optional<Date> PreviousExceptionDay(const Plan& plan, Date date) {
    std::optional<Date> previous;
    for (const Exception& exception : plan.exceptions) {
        const Date last = exception.to < date ? exception.to : AddDays(date, -1);
        if (exception.from <= last && (!previous || last > *previous)) previous = last;
    }
    return previous;
}

int DaysBetween(Date from, Date to) { return (sys_days(to) - sys_days(from)).count(); }

std::optional<std::time_t> NextChange(Days& days, const Plan& plan, const std::vector<Override>& overrides,
                                      std::time_t now, GroupState current) {
    const Override* entry = OverrideAt(plan, overrides, now);
    std::optional<std::time_t> until;
    if (entry) until = entry->until;
    const auto changes_at = [&](std::time_t when) { return when > now && StateAt(days, plan, overrides, when) != current; };
    const Date today = LocalDate(now);
    // Days up to the last override of the group can differ from their week.
    std::optional<Date> last_override_day;
    for (const Override& other : overrides)
        if (other.group_id == plan.group_id && other.until > now) {
            const Date day = LocalDate(other.until);
            if (!last_override_day || day > *last_override_day) last_override_day = day;
        }
    int plain_days = 0;
    for (int day = 0; day <= kDaysAhead; ++day) {
        const Date date = AddDays(today, day);
        for (const Interval& interval : days.Of(date)) {
            for (const std::time_t edge : {interval.start, interval.end}) {
                if (until && *until <= edge) {
                    if (changes_at(*until)) return until;
                    until.reset();
                }
                if (changes_at(edge)) return edge;
            }
        }
        // Today counts not: its edges before now were not looked at.
        const bool plain =
            day > 0 && !ExceptionCovers(plan, date) && (!last_override_day || date > *last_override_day);
        plain_days = plain ? plain_days + 1 : 0;
        if (plain_days < kUnchangedDays) continue;
        if (until && changes_at(*until)) return until;
        until.reset();
        const auto next_exception = NextExceptionDay(plan, date);
        if (!next_exception) return std::nullopt;
        // On from the day before it: its closing at 24:00 is the exception's first edge.
        day = std::max(day, DaysBetween(today, *next_exception) - 2);
        plain_days = 0;
    }
    if (until && changes_at(*until)) return until;
    return std::nullopt;
}

std::optional<std::time_t> Since(Days& days, const Plan& plan, const std::vector<Override>& overrides,
                                 std::time_t now, GroupState current) {
    // An override tells when it ends, not when it began; one that has ended
    // is ignored, also for the past.
    if (OverrideAt(plan, overrides, now)) return std::nullopt;
    const auto plan_state = [&](std::time_t when) { return days.OpenAt(when) ? GroupState::open : GroupState::closed; };
    const Date today = LocalDate(now);
    int plain_days = 0;
    for (int day = 0; day <= kDaysBack; ++day) {
        const Date date = AddDays(today, -day);
        const auto intervals = days.Of(date);
        for (auto interval = intervals.rbegin(); interval != intervals.rend(); ++interval) {
            for (const std::time_t edge : {interval->end, interval->start}) {
                if (edge > now) continue;
                if (plan_state(edge - 1) != current) return edge;
            }
        }
        plain_days = day == 0 || ExceptionCovers(plan, date) ? 0 : plain_days + 1;
        if (plain_days < kUnchangedDays) continue;
        const auto previous_exception = PreviousExceptionDay(plan, date);
        if (!previous_exception) return std::nullopt;
        // Back from the day after it: its opening at 00:00 is the exception's last edge.
        day = std::max(day, DaysBetween(*previous_exception, today) - 2);
        plain_days = 0;
    }
    return std::nullopt;
}

// The first instant in (after, before) at which the plan turns `state`.
std::optional<std::time_t> FirstTurnInto(Days& days, GroupState state, std::time_t after, std::time_t before) {
    const auto plan_state = [&](std::time_t when) { return days.OpenAt(when) ? GroupState::open : GroupState::closed; };
    const Date last = LocalDate(before);
    for (Date date = LocalDate(after); date <= last; date = AddDays(date, 1))
        for (const Interval& interval : days.Of(date))
            for (const std::time_t edge : {interval.start, interval.end}) {
                if (edge <= after) continue;
                if (edge >= before) return std::nullopt;
                if (plan_state(edge) == state && plan_state(edge - 1) != state) return edge;
            }
    return std::nullopt;
}

std::time_t OverrideEnd(Days& days, const Override& entry) {
    if (!entry.seen || *entry.seen >= entry.until) return entry.until;
    // An override a year long is no hand switch; its plan's turns are not looked for.
    if (entry.until - *entry.seen > kDaysAhead * 24 * 60 * 60) return entry.until;
    return FirstTurnInto(days, entry.state, *entry.seen, entry.until).value_or(entry.until);
}

// The overrides with each `until` moved to where the plan ends it.
std::vector<Override> Ending(Days& days, const Plan& plan, const std::vector<Override>& overrides) {
    std::vector<Override> ending = overrides;
    for (Override& entry : ending)
        if (entry.group_id == plan.group_id) entry.until = OverrideEnd(days, entry);
    return ending;
}

} // namespace

std::time_t OverrideEnd(const Plan& plan, const Override& entry) {
    Days days(plan);
    return OverrideEnd(days, entry);
}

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

WantedState ComputeWantedState(const Plan& plan, const std::vector<Override>& given, std::time_t now) {
    WantedState wanted;
    Days days(plan);
    const std::vector<Override> overrides = Ending(days, plan, given);
    wanted.state = StateAt(days, plan, overrides, now);
    if (const Override* entry = OverrideAt(plan, overrides, now)) {
        wanted.reason = Reason::override_in_force;
        wanted.override_in_force = *entry;
    } else if (const Exception* exception = ExceptionOn(plan, LocalDate(now))) {
        wanted.reason = Reason::exception;
        wanted.exception_label = exception->label;
    }
    wanted.since = Since(days, plan, overrides, now, wanted.state);
    wanted.next_change = NextChange(days, plan, overrides, now, wanted.state);
    wanted.plan_next_change = wanted.override_in_force
                                  ? NextChange(days, plan, {}, now, StateAt(days, plan, {}, now))
                                  : wanted.next_change;
    return wanted;
}

GroupState ActingState(const Plan& plan, const std::vector<Override>& given, std::time_t now) {
    Days days(plan);
    const std::vector<Override> overrides = Ending(days, plan, given);
    if (StateAt(days, plan, overrides, now) == GroupState::open) return GroupState::open;
    return StateAt(days, plan, overrides, now + plan.wake_lead_minutes * 60);
}

} // namespace wvq::control::schedule
