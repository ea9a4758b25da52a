/*
 * Takes an exclusive flock on a file in the given directory or, when another process has it, reads
 * that process's pid from the file. Each call sets exactly one of `file`, `other_pid` and `error`.
 * The lock lasts while the returned descriptor is open, so the caller must keep the result.
 */
#include "instance/instance_lock.hpp"

#include "os_error.hpp"
#include "write_all.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace wvq::control {

InstanceLock AcquireInstanceLock(const std::string& directory) {
    const std::string path = directory + "/controller.lock";
    InstanceLock lock;
    // Opened without O_TRUNC, because a start that then fails to get the lock would wipe the
    // holder's pid.
    UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0) {
        lock.error = "open " + path + ": " + ErrnoText(errno);
        return lock;
    }
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            lock.error = "flock " + path + ": " + ErrnoText(errno);
            return lock;
        }
        // The holder writes its pid right after taking the lock; a moment's
        // wait covers one that is just starting.
        for (int attempt = 0; attempt < 20 && !lock.other_pid; ++attempt) {
            char text[32] = {};
            const ssize_t count = ::pread(file.get(), text, sizeof text - 1, 0);
            if (count > 0) {
                try {
                    std::size_t used = 0;
                    const long pid = std::stol(text, &used);
                    // "1234\n" leaves `used` at 4, on the line break, and is accepted; "12ab"
                    // stops at 'a' and is not. Empty text makes no attempt to parse, and the loop
                    // tries again, for about a second in all.
                    if (pid > 0 && (text[used] == '\n' || text[used] == '\0')) lock.other_pid = static_cast<pid_t>(pid);
                } catch (...) {
                }
            }
            if (!lock.other_pid) ::usleep(50'000);
        }
        if (!lock.other_pid) lock.error = path + " is held by a process that gave no pid";
        return lock;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(file.get(), 0) != 0 || WriteAll(file.get(), pid)) {
        lock.error = "write " + path + ": " + ErrnoText(errno);
        return lock;
    }
    lock.file = std::move(file);
    return lock;
}

} // namespace wvq::control
