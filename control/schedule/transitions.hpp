#pragma once

#include "schedule/history.hpp"
#include "schedule/plan.hpp"
#include "schedule/registry.hpp"

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wvq::control::schedule {

// What a transition needs from the outside. `lookup` reads the registry as
// it is now, so a display edited or deleted meanwhile is seen at the next step.
struct TransitionContext {
    std::shared_ptr<History> history;
    std::function<std::optional<Display>(const std::string& display_id)> lookup;
    std::function<std::time_t()> now;
};

// One opening or closing: its displays' steps run on the shared worker pool
// (a few threads for any number of displays), each step queueing the next.
// Cancelled when the group's wanted state flips again: no later step acts.
class Transition {
public:
    void Cancel();
    bool cancelled() const;

private:
    std::atomic<bool> cancelled_{false};
};

// How long an opening started at `now` wakes and waits for its displays:
// until 20 minutes after `opening` (the wake lead runs ahead of it), and 20
// minutes at least, so an opening made up for late still gets them.
std::chrono::seconds WakeRetryWindow(std::optional<std::time_t> opening, std::time_t now);

// Wakes each display with a MAC address, 0.5 s apart in list order, probes
// it, wakes it again at +20 s, +60 s and then every 2 minutes until it is
// online or 20 minutes after `opening` have passed (20 minutes after its
// first wake at least, so an opening made up for late still gets them). A
// wake that cannot be sent (no route yet at boot) is tried again the same
// way. A display the worker pool cannot take is recorded as skipped, with
// the reason.
std::shared_ptr<Transition> StartOpening(const std::string& group_id, const std::vector<std::string>& display_ids,
                                         std::optional<std::time_t> opening, const TransitionContext& context);

// Runs the closing action on each display that answers; those that do not
// are tried again every 2 minutes for 20 minutes. After a shutdown, a display
// still answering at the next try gets it again.
std::shared_ptr<Transition> StartClosing(const std::string& group_id, const std::vector<std::string>& display_ids,
                                         ClosingAction action, const TransitionContext& context);

} // namespace wvq::control::schedule
