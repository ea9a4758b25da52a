#include "schedule/wanted_states.hpp"

#include <algorithm>
#include <chrono>

namespace wvq::control::schedule {

WantedStates::WantedStates(Schedules schedules)
    : schedules_(std::move(schedules)), kept_(schedules_.plans.size()) {}

std::time_t WantedStates::HoldsUntil(std::size_t index, const WantedState& wanted, std::time_t now) const {
    using namespace std::chrono;
    const Plan& plan = schedules_.plans[index];
    // Nothing changes within this hold but what is listed below; the hold
    // still ends, so a `since` that drops out of the search's reach is seen
    // within a day. Spread over an hour, so that plans read at one save do
    // not all come due at the same look.
    std::time_t until = now + 24 * 60 * 60 + static_cast<std::time_t>(index % 60) * 60;
    if (wanted.next_change) until = std::min(until, *wanted.next_change);
    if (wanted.plan_next_change) until = std::min(until, *wanted.plan_next_change);
    for (const Override& entry : schedules_.overrides) {
        if (entry.group_id != plan.group_id) continue;
        const std::time_t end = OverrideEnd(plan, entry);
        if (end > now) until = std::min(until, end);
    }
    // An exception's first day and the day after its last change the reason
    // and label, even where they leave the state as it was.
    for (const Exception& exception : plan.exceptions)
        for (const Date day : {exception.from, Date{sys_days(exception.to) + days{1}}}) {
            const std::time_t midnight = LocalToInstant(day, 0);
            if (midnight > now) until = std::min(until, midnight);
        }
    return std::max(until, now + 1);
}

WantedState WantedStates::At(std::size_t plan, std::time_t now) const {
    {
        std::lock_guard lock(mutex_);
        const auto& kept = kept_.at(plan);
        if (kept && kept->from <= now && now < kept->until) return kept->wanted;
    }
    // Computed outside the lock: two threads asking at once both compute,
    // and neither waits for the other.
    const Plan& subject = schedules_.plans[plan];
    WantedState wanted = ComputeWantedState(subject, schedules_.overrides, now);
    const std::time_t until = HoldsUntil(plan, wanted, now);
    std::lock_guard lock(mutex_);
    kept_[plan] = Kept{wanted, now, until};
    return wanted;
}

GroupState WantedStates::ActingAt(std::size_t plan, std::time_t now) const {
    const WantedState wanted = At(plan, now);
    if (wanted.state == GroupState::open) return GroupState::open;
    const Plan& subject = schedules_.plans[plan];
    // Closed until the next change: the wake lead reaches no opening before it.
    if (!wanted.next_change || now + subject.wake_lead_minutes * 60 < *wanted.next_change) return GroupState::closed;
    return ActingState(subject, schedules_.overrides, now);
}

} // namespace wvq::control::schedule
