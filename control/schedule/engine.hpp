#pragma once

#include "schedule/applied_state.hpp"
#include "schedule/history.hpp"
#include "schedule/plan.hpp"
#include "schedule/registry.hpp"
#include "schedule/transitions.hpp"
#include "schedule/wanted_state.hpp"
#include "schedule/wanted_states.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace wvq::control::schedule {

struct EngineOptions {
    std::string storage_file;  // storage.json, written by the page
    std::string state_file;    // what was applied last per group
    std::string history_file;  // schedule-log.jsonl
    bool service = false;      // reported to the page
    std::function<std::time_t()> now = [] { return std::time(nullptr); };
};

// Opens and closes groups by their plans: reads storage.json at start and
// after every write, looks every 30 seconds (and at each planned change)
// which groups must change, and starts their transitions.
class Engine {
public:
    explicit Engine(EngineOptions options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void Start();
    // The page wrote storage.json: read it and look again at once.
    void DocumentChanged();
    // The reply of GET /api/schedule.
    nlohmann::ordered_json Status();
    // An action taken elsewhere (the page's own shutdowns), kept in the same history.
    void Record(const HistoryEntry& entry);

private:
    void Run();
    void ReadDocument();
    void NoteOverridesSeen(std::vector<Override>& overrides);
    void SaveState(); // with the mutex held
    std::time_t Tick(std::unique_lock<std::mutex>& lock, std::time_t now);
    void ApplyChange(const Plan& plan, GroupState acting, const WantedState& wanted, std::time_t now,
                     bool changed_while_running, bool on_time);
    std::vector<std::string> DisplayIds(const std::string& group_id, bool with_mac_only) const;
    TransitionContext Context();

    EngineOptions options_;
    std::shared_ptr<History> history_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool document_changed_ = true;
    bool stopping_ = false;
    bool plans_valid_ = true;
    // The last valid plans; replaced whole, read outside the mutex.
    std::shared_ptr<const WantedStates> plans_ = std::make_shared<const WantedStates>(Schedules{});
    std::shared_ptr<const Registry> registry_;  // replaced whole on each read
    AppliedStates applied_;
    std::map<std::string, GroupState> last_seen_; // acting state at the previous tick, this run
    std::optional<std::time_t> last_tick_;
    // The storage file as last read: inode, modification time and size.
    struct FileStamp {
        unsigned long long inode;
        long long seconds;
        long long nanoseconds;
        long long size;
        bool operator==(const FileStamp&) const = default;
    };
    std::optional<FileStamp> last_read_; // only the engine's thread
    OverridesSeen overrides_seen_; // first reading that held each override
    std::map<std::string, std::shared_ptr<Transition>> transitions_;
    std::thread thread_;
};

} // namespace wvq::control::schedule
