#include "schedule/engine.hpp"

#include "log.hpp"
#include "schedule/wanted_state.hpp"
#include "storage/storage_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace wvq::control::schedule {

namespace {

constexpr std::time_t kTickSeconds = 30;
// A closing missed while the controller was not running is made up for only
// this long after its time; later it would surprise whoever uses the room.
constexpr std::time_t kLateClosingSeconds = 20 * 60;
// A group found open at start or after a save is not woken when its closing
// comes sooner than this after the wake lead.
constexpr std::time_t kTooLateToOpenMinutes = 10;
// How far ahead the plan's own next change is reported: an override the
// page writes up to it should not hold the room for weeks.
constexpr std::time_t kPlanChangeReach = 14 * 24 * 60 * 60;

// The planned change that acting on `wanted` applies: when the wanted state
// began, or the opening that the wake lead runs ahead of. None under an
// override, which tells no beginning.
std::optional<std::time_t> ChangeApplied(GroupState acting, const WantedState& wanted) {
    if (acting == wanted.state) return wanted.since;
    return acting == GroupState::open ? wanted.next_change : std::nullopt;
}

nlohmann::ordered_json TimeOrNull(const std::optional<std::time_t>& when) {
    return when ? nlohmann::ordered_json(FormatLocalIso(*when)) : nlohmann::ordered_json(nullptr);
}

} // namespace

Engine::Engine(EngineOptions options)
    : options_(std::move(options)), history_(std::make_shared<History>(options_.history_file)),
      registry_(std::make_shared<Registry>()), applied_(LoadAppliedStates(options_.state_file)),
      overrides_seen_(LoadOverridesSeen(options_.state_file)) {}

Engine::~Engine() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& [group, transition] : transitions_) transition->Cancel();
    }
    woken_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Engine::Start() { thread_ = std::thread([this] { Run(); }); }

void Engine::DocumentChanged() {
    {
        std::lock_guard lock(mutex_);
        document_changed_ = true;
    }
    woken_.notify_all();
}

void Engine::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (document_changed_) {
            document_changed_ = false;
            lock.unlock();
            ReadDocument();
            lock.lock();
        }
        // The clock counts whole seconds (its test offset too): wake at the
        // start of the second of the next change, not up to a second later.
        // Read before the clock, so a second that ends in between makes the
        // wait short, never long.
        const auto into_second = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch()) % 1000;
        const std::time_t now = options_.now();
        const std::time_t next = Tick(lock, now);
        const auto wait = std::chrono::seconds(std::clamp<std::time_t>(next - now, 1, kTickSeconds)) - into_second +
                          std::chrono::milliseconds(5);
        woken_.wait_for(lock, wait, [this] { return stopping_ || document_changed_; });
    }
}

void Engine::ReadDocument() {
    // A save through the page is told twice, by the route and by the watch
    // of the file; the same file is read (and judged, with its WARN) once.
    struct stat status {};
    if (::stat(options_.storage_file.c_str(), &status) == 0) {
        const FileStamp stamp{status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_size};
        if (last_read_ && *last_read_ == stamp) return;
        last_read_ = stamp;
    }
    std::optional<nlohmann::json> document = ReadJsonDocumentFile(options_.storage_file);
    // An unreadable document changes nothing: the plans and displays read
    // last stay in force. The storage route reports such a file itself.
    if (!document) {
        std::lock_guard lock(mutex_);
        plans_valid_ = false;
        return;
    }
    SchedulesReading reading = ReadSchedules(*document);
    auto registry = std::make_shared<const Registry>(ReadRegistry(*document));
    std::shared_ptr<const WantedStates> plans;
    if (reading.schedules) {
        NoteOverridesSeen(reading.schedules->overrides);
        plans = std::make_shared<const WantedStates>(std::move(*reading.schedules));
        // Each plan's search runs here, outside the mutex, rather than at the next look.
        const std::time_t now = options_.now();
        for (std::size_t index = 0; index < plans->schedules().plans.size(); ++index) plans->At(index, now);
    }
    std::lock_guard lock(mutex_);
    registry_ = std::move(registry);
    plans_valid_ = plans != nullptr;
    if (plans) {
        plans_ = std::move(plans);
    } else {
        log::warn("Invalid schedules in storage file", {{"error", reading.error}});
    }
}

// An override ends at the plan's first change after it was written that
// gives its state; the controller takes the first reading that holds it for
// that. Overrides no longer written are forgotten.
void Engine::NoteOverridesSeen(std::vector<Override>& overrides) {
    const std::time_t now = options_.now();
    std::lock_guard lock(mutex_);
    OverridesSeen seen;
    for (Override& entry : overrides) {
        const std::string key = OverrideKey(entry);
        const auto known = overrides_seen_.find(key);
        entry.seen = known != overrides_seen_.end() ? known->second : now;
        seen[key] = *entry.seen;
    }
    if (seen == overrides_seen_) return;
    // Kept across restarts: a restart must not make an ended override hold again.
    overrides_seen_ = std::move(seen);
    SaveState();
}

void Engine::SaveState() {
    if (auto error = SaveAppliedStates(options_.state_file, applied_, overrides_seen_))
        log::error("Failed to write schedule state", {{"error", *error}});
}

// Called with the mutex held; the plans are evaluated without it, so status
// requests and the page's saves never wait for a look. Returns when to look
// again at the latest.
std::time_t Engine::Tick(std::unique_lock<std::mutex>& lock, std::time_t now) {
    // Only this thread replaces the plans, so they stay those evaluated.
    const std::shared_ptr<const WantedStates> plans = plans_;
    struct Look {
        std::size_t plan;
        GroupState acting;
        WantedState wanted;
    };
    std::vector<Look> looks;
    std::time_t next_look = now + kTickSeconds;
    lock.unlock();
    const std::vector<Plan>& list = plans->schedules().plans;
    for (std::size_t index = 0; index < list.size(); ++index) {
        const Plan& plan = list[index];
        if (!plan.enabled) continue;
        const WantedState wanted = plans->At(index, now);
        if (wanted.next_change) {
            const std::time_t lead = *wanted.next_change - plan.wake_lead_minutes * 60;
            next_look = std::min(next_look, lead > now ? lead : *wanted.next_change);
        }
        looks.push_back({index, plans->ActingAt(index, now), wanted});
    }
    lock.lock();
    // Ticks come every 30 s while running; a long pause (the machine slept)
    // counts like a controller that was not running.
    const bool running_on = last_tick_ && now - *last_tick_ <= kLateClosingSeconds;
    for (const Look& look : looks) {
        const Plan& plan = list[look.plan];
        const auto seen = last_seen_.find(plan.group_id);
        const bool changed_while_running = running_on && seen != last_seen_.end() && seen->second != look.acting;
        last_seen_[plan.group_id] = look.acting;
        const auto applied = applied_.find(plan.group_id);
        const std::optional<std::time_t> change = ChangeApplied(look.acting, look.wanted);
        // The same state, but from a later change than the one applied: the
        // controller was not running across a closing and the next opening
        // (or the other way round), which is still to be done.
        const bool missed = applied != applied_.end() && change && applied->second.since &&
                            *change > *applied->second.since;
        if (applied != applied_.end() && applied->second.state == look.acting && !missed) continue;
        // A planned change that came since the previous look, rather than a
        // state found at start, after a pause or after a save of the plans.
        const bool on_time = running_on && change && *change > *last_tick_;
        ApplyChange(plan, look.acting, look.wanted, now, changed_while_running, on_time);
    }
    last_tick_ = now;
    return next_look;
}

void Engine::ApplyChange(const Plan& plan, GroupState acting, const WantedState& wanted, std::time_t now,
                         bool changed_while_running, bool on_time) {
    const auto previous = applied_.find(plan.group_id);
    const bool was_open = previous != applied_.end() && previous->second.state == GroupState::open;
    // Recorded before anything is done, so a restart halfway does not do it twice.
    applied_[plan.group_id] = {acting, now, ChangeApplied(acting, wanted)};
    SaveState();
    if (auto running = transitions_.find(plan.group_id); running != transitions_.end()) {
        running->second->Cancel();
        transitions_.erase(running);
    }
    if (acting == GroupState::open && !on_time && wanted.state == GroupState::open &&
        wanted.reason != Reason::override_in_force && wanted.next_change &&
        *wanted.next_change - now < (plan.wake_lead_minutes + kTooLateToOpenMinutes) * 60) {
        // Woken now, the displays would barely be up before they close again.
        for (const std::string& display_id : DisplayIds(plan.group_id, true))
            history_->Append({now, plan.group_id, display_id, "wake", "skipped", "closing in less than wake lead + 10 min"});
        return;
    }
    if (acting == GroupState::open) {
        // The opening itself: the state's beginning, or the one the wake lead runs ahead of.
        const auto opening = wanted.state == GroupState::open ? wanted.since : wanted.next_change;
        transitions_[plan.group_id] = StartOpening(plan.group_id, DisplayIds(plan.group_id, true), opening, Context());
        return;
    }
    if (plan.closing_action == ClosingAction::none) return;
    const bool late = !changed_while_running && (!wanted.since || now - *wanted.since > kLateClosingSeconds);
    if (!late) {
        transitions_[plan.group_id] =
            StartClosing(plan.group_id, DisplayIds(plan.group_id, false), plan.closing_action, Context());
        return;
    }
    if (!was_open) return; // nothing was opened that a closing would undo
    for (const std::string& display_id : DisplayIds(plan.group_id, false))
        history_->Append({now, plan.group_id, display_id, std::string(ClosingActionName(plan.closing_action)),
                          "skipped", "closing time passed more than 20 min ago"});
}

std::vector<std::string> Engine::DisplayIds(const std::string& group_id, bool with_mac_only) const {
    std::vector<std::string> ids;
    for (const Display* display : registry_->InGroup(group_id))
        if (!with_mac_only || display->mac) ids.push_back(display->id);
    return ids;
}

TransitionContext Engine::Context() {
    return {history_,
            [this](const std::string& display_id) -> std::optional<Display> {
                std::lock_guard lock(mutex_);
                if (const Display* display = registry_->Find(display_id)) return *display;
                return std::nullopt;
            },
            options_.now};
}

nlohmann::ordered_json Engine::Status() {
    const std::time_t now = options_.now();
    nlohmann::ordered_json groups = nlohmann::ordered_json::array();
    bool plans_valid;
    std::shared_ptr<const WantedStates> plans;
    AppliedStates applied;
    {
        std::lock_guard lock(mutex_);
        plans_valid = plans_valid_;
        plans = plans_;
        applied = applied_;
    }
    const std::vector<Plan>& list = plans->schedules().plans;
    for (std::size_t index = 0; index < list.size(); ++index) {
        const Plan& plan = list[index];
        if (!plan.enabled) continue;
        const WantedState wanted = plans->At(index, now);
        std::optional<std::time_t> since = wanted.since;
        if (!since) {
            const auto entry = applied.find(plan.group_id);
            if (entry != applied.end() && entry->second.state == wanted.state) since = entry->second.at;
        }
        std::optional<std::time_t> plan_next_change = wanted.plan_next_change;
        if (plan_next_change && *plan_next_change - now > kPlanChangeReach) plan_next_change.reset();
        std::string_view next_action = "none";
        if (wanted.next_change)
            next_action = wanted.state == GroupState::open ? ClosingActionName(plan.closing_action) : "wake";
        nlohmann::ordered_json override_json = nullptr;
        if (wanted.override_in_force)
            override_json = {{"group_id", wanted.override_in_force->group_id},
                             {"state", StateName(wanted.override_in_force->state)},
                             {"until", wanted.override_in_force->until_text}};
        groups.push_back({{"group_id", plan.group_id},
                          {"state", StateName(wanted.state)},
                          {"since", TimeOrNull(since)},
                          {"next_change", TimeOrNull(wanted.next_change)},
                          {"plan_next_change", TimeOrNull(plan_next_change)},
                          {"next_action", next_action},
                          {"reason", ReasonName(wanted.reason)},
                          {"exception_label", wanted.exception_label ? nlohmann::ordered_json(*wanted.exception_label)
                                                                     : nlohmann::ordered_json(nullptr)},
                          {"override", override_json}});
    }
    return {{"service", options_.service},
            {"plans_valid", plans_valid},
            {"groups", groups},
            {"log", history_->Newest()}};
}

void Engine::Record(const HistoryEntry& entry) { history_->Append(entry); }

} // namespace wvq::control::schedule
