#include "schedule/transitions.hpp"

#include "agents/agent_client.hpp"
#include "net/mac_address.hpp"
#include "net/ipv4_address.hpp"
#include "net/probe.hpp"
#include "net/wake_repeater.hpp"
#include "net/wake_sender.hpp"

#include <semaphore>
#include <system_error>
#include <thread>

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
constexpr const char* kUnreachableDetail = "no answer for 20 min";

// Probes start programs (ping); a group of 200 displays must not start 200 at once.
std::counting_semaphore<16> g_probe_slots(16);

net::ProbeStatus Probe(const std::string& ip) {
    g_probe_slots.acquire();
    const net::ProbeStatus status = net::ProbeDisplay(ip);
    g_probe_slots.release();
    return status;
}

// Times after the opening at which a display not yet online is woken again.
std::vector<Clock::duration> RewakeTimes() {
    std::vector<Clock::duration> times = {20s, 60s};
    for (auto at = 60s + kRetryEvery; at < kGiveUpAfter; at += kRetryEvery) times.push_back(at);
    return times;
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

void OpenDisplay(const std::shared_ptr<Transition>& transition, const TransitionContext& context,
                 const std::string& group_id, const std::string& display_id, Clock::time_point start,
                 Clock::duration stagger) {
    if (!transition->Wait(stagger)) return;
    auto display = context.lookup(display_id);
    if (!display || !display->mac) return;
    if (auto failure = Wake(*display)) {
        Record(context, group_id, display_id, "wake", "unreachable", *failure);
        return;
    }
    Record(context, group_id, display_id, "wake", "sent");
    const auto rewakes = RewakeTimes();
    std::size_t next_rewake = 0;
    for (;;) {
        const auto elapsed = Clock::now() - start;
        const auto interval = elapsed < 60s ? kProbeEveryFirstMinute : kProbeEvery;
        auto until = elapsed + interval;
        if (next_rewake < rewakes.size()) until = std::min(until, rewakes[next_rewake]);
        until = std::min<Clock::duration>(until, kGiveUpAfter);
        if (!transition->Wait(start + until - Clock::now())) return;
        display = context.lookup(display_id);
        if (!display || !display->mac) return;
        if (Probe(display->ip) == net::ProbeStatus::app_online) {
            Record(context, group_id, display_id, "wake", "online");
            return;
        }
        if (Clock::now() - start >= kGiveUpAfter) {
            Record(context, group_id, display_id, "wake", "not_up", kNotUpDetail);
            return;
        }
        if (next_rewake < rewakes.size() && Clock::now() - start >= rewakes[next_rewake]) {
            ++next_rewake;
            Wake(*display);
        }
    }
}

void CloseDisplay(const std::shared_ptr<Transition>& transition, const TransitionContext& context,
                  const std::string& group_id, const std::string& display_id, ClosingAction action,
                  Clock::time_point start) {
    const std::string_view name = ClosingActionName(action);
    bool done = false;
    std::string last_error;
    for (;;) {
        auto display = context.lookup(display_id);
        if (!display) return;
        // An agent may answer the halt and go on answering for a while: after
        // a shutdown the probe, not the reply, says whether it took effect.
        if (done && Probe(display->ip) != net::ProbeStatus::app_online) return;
        const agents::AgentReply reply =
            action == ClosingAction::shutdown ? agents::Shutdown(display->ip) : agents::Blackout(display->ip);
        if (reply.ok && !done) {
            Record(context, group_id, display_id, name, "done");
            done = true;
            if (action == ClosingAction::blackout) return;
        }
        if (!reply.ok) last_error = reply.error;
        if (Clock::now() - start + kRetryEvery > kGiveUpAfter) {
            if (!done) Record(context, group_id, display_id, name, "unreachable", kUnreachableDetail + (last_error.empty() ? "" : ": " + last_error));
            return;
        }
        if (!transition->Wait(kRetryEvery)) return;
    }
}

template <class Step>
void RunPerDisplay(const std::vector<std::string>& display_ids, Step step) {
    for (std::size_t index = 0; index < display_ids.size(); ++index) {
        try {
            std::thread(step, display_ids[index], index).detach();
        } catch (const std::system_error&) {
            // No thread to spare: this display is left out of this transition.
        }
    }
}

} // namespace

void Transition::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    woken_.notify_all();
}

bool Transition::Wait(std::chrono::steady_clock::duration duration) {
    std::unique_lock lock(mutex_);
    if (duration > Clock::duration::zero()) woken_.wait_for(lock, duration, [this] { return cancelled_; });
    return !cancelled_;
}

std::shared_ptr<Transition> StartOpening(const std::string& group_id, const std::vector<std::string>& display_ids,
                                         const TransitionContext& context) {
    auto transition = std::make_shared<Transition>();
    const auto start = Clock::now();
    RunPerDisplay(display_ids, [=](const std::string& display_id, std::size_t index) {
        OpenDisplay(transition, context, group_id, display_id, start + kStagger * index, kStagger * index);
    });
    return transition;
}

std::shared_ptr<Transition> StartClosing(const std::string& group_id, const std::vector<std::string>& display_ids,
                                         ClosingAction action, const TransitionContext& context) {
    auto transition = std::make_shared<Transition>();
    if (action == ClosingAction::none) return transition;
    const auto start = Clock::now();
    RunPerDisplay(display_ids, [=](const std::string& display_id, std::size_t) {
        CloseDisplay(transition, context, group_id, display_id, action, start);
    });
    return transition;
}

} // namespace wvq::control::schedule
