#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace wvq::control {

// Calls `changed` (on its own thread) soon after the file at `path` is
// written in place or replaced by a rename into its directory, as the
// page's saves and editors both do. Watches the directory, not the file, so
// a replaced file is still seen.
class FileWatcher {
public:
    FileWatcher(std::string path, std::function<void()> changed);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // The reason when the directory cannot be watched; nothing is called then.
    const std::optional<std::string>& error() const { return error_; }

private:
    void Run(int descriptor);

    std::string name_;
    std::function<void()> changed_;
    std::optional<std::string> error_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace wvq::control
