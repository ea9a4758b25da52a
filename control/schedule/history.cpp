/*
 * Keeps a log of actions as JSON lines on disk and a short list of the newest ones in memory. The
 * constructor fills the list from the rotated and the current file; after that Append writes to
 * both, and Newest reads only memory. One mutex covers file and list, so both hold entries in the
 * same order.
 */
#include "schedule/history.hpp"

#include "http/json_writer.hpp"
#include "log.hpp"
#include "os_error.hpp"
#include "schedule/civil_time.hpp"
#include "storage/storage_file.hpp"
#include "unique_fd.hpp"
#include "write_all.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>

namespace wvq::control::schedule {

nlohmann::ordered_json ToJson(const HistoryEntry& entry) {
    nlohmann::ordered_json value = {{"time", FormatLocalIso(entry.time)}, {"group_id", entry.group_id},
                                    {"display_id", entry.display_id},   {"action", entry.action},
                                    {"result", entry.result},           {"detail", entry.detail}};
    if (!entry.source.empty()) value["source"] = entry.source;
    return value;
}

History::History(std::string path) : path_(std::move(path)) { Load(); }

void History::Load() {
    // Older file first: entries then arrive in the order of time, and trimming at the front drops
    // the oldest.
    for (const std::string& file : {path_ + ".1", path_}) {
        FileContent content = ReadWholeFile(file);
        if (content.error) continue;
        std::istringstream lines(content.data);
        std::string line;
        while (std::getline(lines, line)) {
            auto value = nlohmann::ordered_json::parse(line, nullptr, false);
            // A damaged line, such as one cut short while being written, costs only itself.
            if (value.is_discarded() || !value.is_object()) continue;
            newest_.push_back(std::move(value));
            if (newest_.size() > kKept) newest_.pop_front();
        }
    }
}

void History::Append(const HistoryEntry& entry) {
    nlohmann::ordered_json value = ToJson(entry);
    const std::string line = json::write(value, false).value_or("{}") + "\n";
    std::lock_guard lock(mutex_);
    struct stat status {};
    // The new line counts towards the limit, so the file is moved aside before it would grow past
    // it. When stat fails, as for a file not there yet, there is nothing to rotate.
    if (::stat(path_.c_str(), &status) == 0 && static_cast<std::size_t>(status.st_size) + line.size() > kRotateBytes)
        std::rename(path_.c_str(), (path_ + ".1").c_str());
    UniqueFd file(::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        log::error("Failed to write schedule log", {{"error", "open " + path_ + ": " + ErrnoText(errno)}});
    } else if (auto error = WriteAll(file.get(), line)) {
        log::error("Failed to write schedule log", {{"error", "write " + path_ + ": " + ErrnoText(*error)}});
    }
    // Reached after a failed write as well: the status reply still shows the action, though it
    // will be gone after a restart.
    newest_.push_back(std::move(value));
    if (newest_.size() > kKept) newest_.pop_front();
}

nlohmann::ordered_json History::Newest() const {
    std::lock_guard lock(mutex_);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (auto entry = newest_.rbegin(); entry != newest_.rend(); ++entry) list.push_back(*entry);
    return list;
}

} // namespace wvq::control::schedule
