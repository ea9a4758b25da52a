/*
 * Turns inotify events on a directory into calls of one callback for one file name. The
 * constructor registers the watch and starts the thread only if that succeeds; otherwise error_ is
 * set and no thread runs. Run then owns the descriptor and closes it after the destructor has set
 * stopping_.
 */
#include "storage/file_watcher.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace wvq::control {

namespace {

// How long a stop waits for the watching thread at most.
constexpr int kPollMilliseconds = 200;

} // namespace

FileWatcher::FileWatcher(std::string path, std::function<void()> changed)
    : name_(std::filesystem::path(path).filename().string()), changed_(std::move(changed)) {
    const std::string directory = std::filesystem::path(path).parent_path().string();
    const int descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0) {
        error_ = std::string("inotify: ") + std::strerror(errno);
        return;
    }
    if (::inotify_add_watch(descriptor, directory.empty() ? "." : directory.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        error_ = "watch " + directory + ": " + std::strerror(errno);
        ::close(descriptor);
        return;
    }
    thread_ = std::thread([this, descriptor] { Run(descriptor); });
}

FileWatcher::~FileWatcher() {
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
}

void FileWatcher::Run(int descriptor) {
    alignas(inotify_event) char buffer[4096];
    while (!stopping_.load()) {
        pollfd ready{descriptor, POLLIN, 0};
        // A timeout gives 0 and leads back to the stopping_ check, so a stop is noticed without a
        // file event.
        if (::poll(&ready, 1, kPollMilliseconds) <= 0) continue;
        const ssize_t length = ::read(descriptor, buffer, sizeof buffer);
        if (length <= 0) continue;
        bool ours = false;
        // Records vary in length: a header, then len bytes of name. Several matches in one read
        // still give a single call.
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if (event->len > 0 && name_ == event->name) ours = true;
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        if (ours) changed_();
    }
    ::close(descriptor);
}

} // namespace wvq::control
