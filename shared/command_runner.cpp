#include "command_runner.hpp"

#include "log.hpp"
#include "os_error.hpp"
#include "unique_fd.hpp"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace wvq {

namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Both ends close-on-exec, so a child started by another thread at the same
// moment never holds our write end open (which would keep us waiting for EOF
// until that unrelated child ends). Ends landing on 0..2 (when the process
// runs with a standard stream closed) are moved up, so the child's dup2 onto
// 1 and 2 cannot clobber one another.
std::optional<std::string> make_pipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "pipe2: " + ErrnoText(errno);
    UniqueFd ends[2] = {UniqueFd(fds[0]), UniqueFd(fds[1])};
    for (UniqueFd& end : ends) {
        if (end.get() > STDERR_FILENO) continue;
        const int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0) return "fcntl: " + ErrnoText(errno);
        end = UniqueFd(moved);
    }
    pipe.read = std::move(ends[0]);
    pipe.write = std::move(ends[1]);
    return std::nullopt;
}

bool is_executable(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0) return true;
    if (errno == ENOSYS || errno == EPERM) return (info.st_mode & 0111) != 0;
    return false;
}

std::string join_path(const std::string& dir, const std::string& name) {
    if (dir == ".") return name;
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

struct Lookup {
    std::string path;
    std::optional<std::string> failure;
};

Lookup look_path(const std::string& name) {
    if (name.find('/') != std::string::npos) return {name, std::nullopt};
    const auto not_run = [&](const char* why) { return Lookup{{}, "exec: " + log::quote(name) + ": " + why}; };

    const char* env = std::getenv("PATH");
    const std::string list = env ? env : "";
    if (!list.empty()) {
        std::size_t start = 0;
        while (true) {
            const std::size_t colon = list.find(':', start);
            const std::string entry = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            const std::string candidate = join_path(entry.empty() ? "." : entry, name);
            if (is_executable(candidate)) {
                // Running something from the working directory because PATH
                // happens to say "." (or nothing) is a classic hijack.
                if (candidate.front() != '/') return not_run("cannot run executable found relative to current directory");
                return {candidate, std::nullopt};
            }
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    return not_run("executable file not found in $PATH");
}

class SpawnSetup {
public:
    SpawnSetup() {
        ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        ok_ = ::posix_spawnattr_init(&attr_) == 0 && ok_;
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // stdin from the null device, stdout/stderr into the pipes; the child
    // starts with no blocked signals and SIGPIPE at its default, whatever this
    // process does with them.
    int prepare(int stdout_fd, int stderr_fd) {
        if (!ok_) return ENOMEM;
        if (int rc = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) return rc;
        if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, stdout_fd, STDOUT_FILENO)) return rc;
        if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, stderr_fd, STDERR_FILENO)) return rc;
        // Nothing else of ours reaches the program: not the server's sockets
        // (a browser holding the listener would keep the port after we end),
        // nor the pipes of runs started by other threads at the same time.
        if (int rc = ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)) return rc;
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        if (int rc = ::posix_spawnattr_setsigmask(&attr_, &none)) return rc;
        if (int rc = ::posix_spawnattr_setsigdefault(&attr_, &defaults)) return rc;
        return ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attr() const { return &attr_; }

private:
    bool ok_ = false;
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attr_{};
};

// Drains both pipes side by side until both reach end of file, so a child
// that fills one pipe while we wait on the other never stalls.
std::optional<std::string> collect(int stdout_fd, int stderr_fd, std::string& out, std::string& err) {
    pollfd fds[2] = {{stdout_fd, POLLIN, 0}, {stderr_fd, POLLIN, 0}};
    std::string* buffers[2] = {&out, &err};
    const char* names[2] = {"|0", "|1"};
    int open = 2;
    char chunk[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return "poll: " + ErrnoText(errno);
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                buffers[i]->append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0) {
                fds[i].fd = -1; // poll skips negative descriptors
                --open;
            } else if (errno != EINTR && errno != EAGAIN) {
                return std::string("read ") + names[i] + ": " + ErrnoText(errno);
            }
        }
    }
    return std::nullopt;
}

RunOutcome run(const Command& command, std::string& out, std::string& err) {
    const Lookup lookup = look_path(command.program);
    if (lookup.failure) return {std::nullopt, lookup.failure};

    Pipe stdout_pipe;
    Pipe stderr_pipe;
    if (auto failure = make_pipe(stdout_pipe)) return {std::nullopt, failure};
    if (auto failure = make_pipe(stderr_pipe)) return {std::nullopt, failure};

    SpawnSetup setup;
    if (int rc = setup.prepare(stdout_pipe.write.get(), stderr_pipe.write.get())) {
        return {std::nullopt, "fork/exec " + lookup.path + ": " + ErrnoText(rc)};
    }

    // argv[0] is the name as the caller gave it, not the resolved path.
    std::vector<char*> argv;
    argv.reserve(command.args.size() + 2);
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    // glibc's posix_spawn reports exec failures (ENOENT, EACCES, ENOEXEC)
    // through its return value, so a failed start never leaves a process.
    const int rc = ::posix_spawn(&pid, lookup.path.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
    stdout_pipe.write.reset();
    stderr_pipe.write.reset();
    if (rc != 0) return {std::nullopt, "fork/exec " + lookup.path + ": " + ErrnoText(rc)};

    RunOutcome outcome;
    outcome.failure = collect(stdout_pipe.read.get(), stderr_pipe.read.get(), out, err);
    // After a read failure the child must not block on a pipe nobody drains.
    stdout_pipe.read.reset();
    stderr_pipe.read.reset();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno == EINTR) continue;
        if (!outcome.failure) outcome.failure = "wait: " + ErrnoText(errno);
        return outcome;
    }
    outcome.wait_status = status;
    return outcome;
}

} // namespace

CommandResponse parseCmdResult(std::string stdout_bytes, const RunOutcome& outcome, std::string stderr_bytes) {
    CommandResponse response{std::move(stdout_bytes), std::move(stderr_bytes), -1};
    if (!outcome.wait_status) {
        if (outcome.failure) response.Stderr = *outcome.failure;
        return response;
    }
    const int status = *outcome.wait_status;
    const bool exited = WIFEXITED(status);
    if (exited) response.ExitCode = WEXITSTATUS(status);
    const bool unsuccessful = !exited || WEXITSTATUS(status) != 0;
    // The end of the process says more than a hiccup while reading its output.
    if (!unsuccessful && outcome.failure) response.Stderr = *outcome.failure;
    return response;
}

CommandResponse RunShellCommand(const Command& command) {
    try {
        std::string out;
        std::string err;
        const RunOutcome outcome = run(command, out, err);
        return parseCmdResult(std::move(out), outcome, std::move(err));
    } catch (const std::exception& e) {
        return CommandResponse{{}, e.what(), -1};
    }
}

} // namespace wvq
