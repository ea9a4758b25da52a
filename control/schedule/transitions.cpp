#include "schedule/transitions.hpp"

#include "agents/agent_client.hpp"
#include "agents/worker_pool.hpp"
#include "net/ipv4_address.hpp"
#include "net/mac_address.hpp"
#include "net/probe.hpp"
#include "net/wake_repeater.hpp"
#include "net/wake_sender.hpp"

namespace wvq::control::schedule {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kStagger = 500ms;
constexpr auto kGiveUpAfter = std::chrono::minutes(20);
constexpr auto kRetryEvery = std::chrono::minutes(2);
constexpr auto kProbeEveryFirstMinute = 10s;
constexpr auto kProbeEvery = 20s;
constexpr const char* kNotUpDetail = "no answer 20 min after opening";
constexpr const char* kNotSentDetail = "no wake sent in 20 min after opening: ";
constexpr const char* kUnreachableDetail = "no answer for 20 min";
constexpr const char* kNotHandledDetail = "not handled: ";

// When, after its first wake, a display not yet online is woken again for
// the `count`-th time: +20 s, +60 s, then every 2 minutes.
Clock::duration RewakeAfter(std::size_t count) {
    if (count == 0) return 20s;
    return 60s + kRetryEvery * (count - 1);
}

// One round of magic packets (and its repeats); the failure text when none left.
std::optional<std::string> Wake(const Display& display) {
    auto mac = ParseMacAddress(display.mac.value_or(""));
    if (mac.error) return *mac.error;
    auto packet = net::BuildMagicPacket(mac.bytes);
    if (!packet) return "invalid hardware address target";
    std::optional<in_addr> wake_address;
    if (display.wake_address) wake_address = net::ParseWakeAddress(*display.wake_address);
    auto targets = net::FindWakeTargets(wake_address);
    // With the repeater's queue full the round still goes out, without its
    // quick repeats: the opening's own re-wakes follow anyway.
    auto repeats = net::SharedWakeRepeater().Reserve();
    net::WakeReport report = net::SendWakeRound(*packet, targets);
    if (report.socket_error) return *report.socket_error;
    if (report.packets_sent == 0) return report.FailureText();
    if (repeats) std::move(*repeats).Fill(std::move(*packet), std::move(targets));
    return std::nullopt;
}

void Record(const TransitionContext& context, const std::string& group_id, const std::string& display_id,
            std::string_view action, std::string_view result, std::string detail = "") {
    context.history->Append(
        {context.now(), group_id, display_id, std::string(action), std::string(result), std::move(detail)});
}

// One display within an opening or a closing: what its next step needs to
// know. Each step runs on a worker of the shared pool and queues the next.
struct DisplayRun {
    std::shared_ptr<Transition> transition;
    TransitionContext context;
    std::string group_id;
    std::string display_id;
    std::string_view action; // "wake" or the closing action's name
    ClosingAction closing = ClosingAction::none;
    Clock::time_point start;
    Clock::time_point give_up;   // no step after this
    std::size_t next_rewake = 0; // opening: the re-wakes done
    bool sent = false;           // opening: a wake went out
    bool done = false;           // closing: the command was taken
    std::string last_error;
};
using Run = std::shared_ptr<DisplayRun>;

// Queues `step` for `run` at `due`; a display the pool cannot take is
// recorded with the reason, never dropped silently.
void Queue(const Run& run, Clock::time_point due, void (*step)(const Run&)) {
    if (auto refused = agents::SharedWorkers().Post(due, [run, step] { step(run); }))
        Record(run->context, run->group_id, run->display_id, run->action, "skipped", kNotHandledDetail + *refused);
}

void ProbeStep(const Run& run);

// When an opened display is looked at next: every 10 s in the first minute,
// then every 20 s, and at each re-wake; never after giving up.
Clock::time_point NextLook(const DisplayRun& run) {
    const auto elapsed = Clock::now() - run.start;
    auto until = elapsed + (elapsed < 60s ? kProbeEveryFirstMinute : kProbeEvery);
    until = std::min(until, RewakeAfter(run.next_rewake));
    return std::min(run.start + until, run.give_up);
}

// One wake; a failure is kept to be told if none ever goes out.
void WakeOnce(const Run& run, const Display& display) {
    if (auto failure = Wake(display)) {
        run->last_error = *failure;
        return;
    }
    if (!run->sent) Record(run->context, run->group_id, run->display_id, "wake", "sent");
    run->sent = true;
}

void FirstWakeStep(const Run& run) {
    if (run->transition->cancelled()) return;
    auto display = run->context.lookup(run->display_id);
    if (!display || !display->mac) return;
    WakeOnce(run, *display);
    Queue(run, NextLook(*run), ProbeStep);
}

void ProbeStep(const Run& run) {
    if (run->transition->cancelled()) return;
    auto display = run->context.lookup(run->display_id);
    if (!display || !display->mac) return;
    if (net::ProbeDisplay(display->ip) == net::ProbeStatus::app_online) {
        Record(run->context, run->group_id, run->display_id, "wake", "online");
        return;
    }
    if (Clock::now() >= run->give_up) {
        if (run->sent)
            Record(run->context, run->group_id, run->display_id, "wake", "not_up", kNotUpDetail);
        else
            Record(run->context, run->group_id, run->display_id, "wake", "unreachable", kNotSentDetail + run->last_error);
        return;
    }
    if (Clock::now() - run->start >= RewakeAfter(run->next_rewake)) {
        ++run->next_rewake;
        WakeOnce(run, *display);
    }
    Queue(run, NextLook(*run), ProbeStep);
}

void CloseStep(const Run& run) {
    if (run->transition->cancelled()) return;
    auto display = run->context.lookup(run->display_id);
    if (!display) return;
    // An agent may answer the halt and go on answering for a while: after
    // a shutdown the probe, not the reply, says whether it took effect.
    if (run->done && net::ProbeDisplay(display->ip) != net::ProbeStatus::app_online) return;
    const agents::AgentReply reply =
        run->closing == ClosingAction::shutdown ? agents::Shutdown(display->ip) : agents::Blackout(display->ip);
    if (reply.ok && !run->done) {
        Record(run->context, run->group_id, run->display_id, run->action, "done");
        run->done = true;
        if (run->closing == ClosingAction::blackout) return;
    }
    if (!reply.ok) run->last_error = reply.error;
    if (Clock::now() - run->start + kRetryEvery > kGiveUpAfter) {
        if (!run->done)
            Record(run->context, run->group_id, run->display_id, run->action, "unreachable",
                   kUnreachableDetail + (run->last_error.empty() ? "" : ": " + run->last_error));
        return;
    }
    Queue(run, Clock::now() + kRetryEvery, CloseStep);
}

} // namespace

std::chrono::seconds WakeRetryWindow(std::optional<std::time_t> opening, std::time_t now) {
    const std::chrono::seconds least = kGiveUpAfter;
    if (!opening) return least;
    return std::max(least, std::chrono::seconds(*opening - now) + least);
}

void Transition::Cancel() { cancelled_.store(true); }

bool Transition::cancelled() const { return cancelled_.load(); }

std::shared_ptr<Transition> StartOpening(const std::string& group_id, const std::vector<std::string>& display_ids,
                                         std::optional<std::time_t> opening, const TransitionContext& context) {
    auto transition = std::make_shared<Transition>();
    const auto start = Clock::now();
    const auto give_up = start + WakeRetryWindow(opening, context.now());
    for (std::size_t index = 0; index < display_ids.size(); ++index) {
        const auto staggered = start + kStagger * index;
        auto run = std::make_shared<DisplayRun>(DisplayRun{transition, context, group_id, display_ids[index], "wake",
                                                           ClosingAction::none, staggered, give_up + kStagger * index, 0,
                                                           false, false, {}});
        Queue(run, staggered, FirstWakeStep);
    }
    return transition;
}

std::shared_ptr<Transition> StartClosing(const std::string& group_id, const std::vector<std::string>& display_ids,
                                         ClosingAction action, const TransitionContext& context) {
    auto transition = std::make_shared<Transition>();
    if (action == ClosingAction::none) return transition;
    const auto start = Clock::now();
    for (const std::string& display_id : display_ids) {
        auto run = std::make_shared<DisplayRun>(
            DisplayRun{transition, context, group_id, display_id, ClosingActionName(action), action, start, start + kGiveUpAfter, 0, false, false, {}});
        Queue(run, start, CloseStep);
    }
    return transition;
}

} // namespace wvq::control::schedule
