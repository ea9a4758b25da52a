#include "command_runner.hpp"

#include "log.hpp"
#include "open_file_limit.hpp"
#include "os_error.hpp"
#include "unique_fd.hpp"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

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

// Everything the child needs, made before it starts: between vfork and exec
// only async-signal-safe calls are allowed.
struct ChildPlan {
    const char* path;
    char* const* argv;
    int stdout_fd;
    int stderr_fd;
    int exec_error_fd; // close-on-exec; gets errno when the exec fails
    std::optional<rlimit> file_limit;
};

// stdin from the null device, stdout/stderr into the pipes; no blocked
// signals and SIGPIPE at its default, whatever this process does with them;
// the open-file limit this process started with; and nothing else of ours:
// not the server's sockets (a browser holding the listener would keep the
// port after we end), nor the pipes of runs started by other threads.
[[noreturn]] void StartChild(const ChildPlan& plan) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &standard, nullptr);
    int error = 0;
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(plan.stdout_fd, STDOUT_FILENO) < 0 ||
        ::dup2(plan.stderr_fd, STDERR_FILENO) < 0)
        error = errno;
    if (error == 0 && plan.file_limit) ::setrlimit(RLIMIT_NOFILE, &*plan.file_limit);
    if (error == 0 && ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) error = errno;
    if (error == 0) {
        ::execve(plan.path, plan.argv, environ);
        error = errno;
    }
    while (::write(plan.exec_error_fd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// vfork: the child borrows our memory until it execs, so a start costs the
// same however large this process is (a fork copies its page tables). Kept in
// a frame of its own, which the child never returns from.
[[gnu::noinline]] pid_t Spawn(const ChildPlan& plan) {
    const pid_t pid = ::vfork();
    if (pid == 0) StartChild(plan);
    return pid;
}

// The errno of a failed exec, or 0 once the program runs.
int ExecError(int read_fd) {
    int error = 0;
    ssize_t got;
    do got = ::read(read_fd, &error, sizeof error);
    while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

using Clock = std::chrono::steady_clock;

// How long output is still taken after the program itself has ended: what it
// wrote is in the pipes already; only its background children keep them open.
constexpr std::chrono::milliseconds kAfterExit{200};

int MillisecondsUntil(std::optional<Clock::time_point> deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// Drains both pipes side by side, so a child that fills one pipe while we
// wait on the other never stalls, until both reach end of file or the
// program has ended (pidfd) and kAfterExit has passed. Past `kill_at` the
// program is killed.
std::optional<std::string> collect(int stdout_fd, int stderr_fd, int pidfd, pid_t pid,
                                   std::optional<Clock::time_point> kill_at, std::string& out, std::string& err) {
    pollfd fds[3] = {{stdout_fd, POLLIN, 0}, {stderr_fd, POLLIN, 0}, {pidfd, POLLIN, 0}};
    std::string* buffers[2] = {&out, &err};
    const char* names[2] = {"|0", "|1"};
    int open = 2;
    std::optional<Clock::time_point> stop_at;
    char chunk[65536];
    while (open > 0) {
        if (stop_at && Clock::now() >= *stop_at) break;
        if (kill_at && Clock::now() >= *kill_at) {
            ::kill(pid, SIGKILL);
            kill_at.reset();
        }
        const int wait = MillisecondsUntil(stop_at ? stop_at : kill_at);
        const int ready = ::poll(fds, 3, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return "poll: " + ErrnoText(errno);
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            fds[2].fd = -1;
            stop_at = Clock::now() + kAfterExit;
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
    Pipe exec_error;
    if (auto failure = make_pipe(stdout_pipe)) return {std::nullopt, failure};
    if (auto failure = make_pipe(stderr_pipe)) return {std::nullopt, failure};
    if (auto failure = make_pipe(exec_error)) return {std::nullopt, failure};

    // argv[0] is the name as the caller gave it, not the resolved path.
    std::vector<char*> argv;
    argv.reserve(command.args.size() + 2);
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const ChildPlan plan{lookup.path.c_str(), argv.data(),       stdout_pipe.write.get(),
                         stderr_pipe.write.get(), exec_error.write.get(), OriginalOpenFileLimit()};

    const auto started = Clock::now();
    const pid_t pid = Spawn(plan);
    const int fork_error = errno;
    stdout_pipe.write.reset();
    stderr_pipe.write.reset();
    exec_error.write.reset();
    if (pid < 0) return {std::nullopt, "fork/exec " + lookup.path + ": " + ErrnoText(fork_error)};
    if (const int error = ExecError(exec_error.read.get())) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return {std::nullopt, "fork/exec " + lookup.path + ": " + ErrnoText(error)};
    }

    // Without a pidfd (an old kernel) the run waits for the pipes to close.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    std::optional<Clock::time_point> kill_at;
    if (command.time_limit.count() > 0) kill_at = started + command.time_limit;
    RunOutcome outcome;
    outcome.failure =
        collect(stdout_pipe.read.get(), stderr_pipe.read.get(), pidfd.get(), pid, kill_at, out, err);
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
