#pragma once

#include <nlohmann/json.hpp>

#include <ctime>
#include <deque>
#include <mutex>
#include <string>

namespace wvq::control::schedule {

// One action on one display and its result.
struct HistoryEntry {
    std::time_t time = 0;
    std::string group_id;
    std::string display_id;
    std::string action; // "wake", "shutdown", "blackout"
    std::string result; // "sent", "online", "not_up", "done", "unreachable", "skipped"
    std::string detail;
    // Who acted: empty for the opening hours, "page" for the window's own actions.
    std::string source;
};

nlohmann::ordered_json ToJson(const HistoryEntry& entry);

// schedule-log.jsonl: one JSON object per line, appended; at 1 MB the file
// becomes "<name>.1" (replacing the older one) and a new one begins. The
// newest entries are also kept in memory for the status reply.
class History {
public:
    static constexpr std::size_t kRotateBytes = 1024 * 1024;
    static constexpr std::size_t kKept = 200;

    explicit History(std::string path);
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    void Append(const HistoryEntry& entry);
    // The newest entries, newest first, at most kKept.
    nlohmann::ordered_json Newest() const;

private:
    void Load();

    std::string path_;
    mutable std::mutex mutex_;
    std::deque<nlohmann::ordered_json> newest_; // newest last
};

} // namespace wvq::control::schedule
