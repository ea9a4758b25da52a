#pragma once

#include "schedule/plan.hpp"
#include "schedule/wanted_state.hpp"

#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

namespace wvq::control::schedule {

// The plans of one reading of the document, each with its wanted state
// computed when first asked and kept while it cannot change: until the
// plan's next change, the first day or the day after an exception, the end
// of any override of its group, and a day at the longest. A look every 30 s, or a status
// request, then costs a comparison per plan instead of a search.
//
// Read from several threads (the engine, status requests); shared whole and
// replaced whole when the document is read again.
class WantedStates {
public:
    explicit WantedStates(Schedules schedules);
    WantedStates(const WantedStates&) = delete;
    WantedStates& operator=(const WantedStates&) = delete;

    const Schedules& schedules() const { return schedules_; }
    // ComputeWantedState of plan number `plan` at `now`.
    WantedState At(std::size_t plan, std::time_t now) const;
    // ActingState of plan number `plan` at `now`.
    GroupState ActingAt(std::size_t plan, std::time_t now) const;

private:
    struct Kept {
        WantedState wanted;
        std::time_t from = 0;  // computed at
        std::time_t until = 0; // holds before this instant
    };
    std::time_t HoldsUntil(std::size_t plan, const WantedState& wanted, std::time_t now) const;

    const Schedules schedules_;
    mutable std::mutex mutex_;
    mutable std::vector<std::optional<Kept>> kept_;
};

} // namespace wvq::control::schedule
