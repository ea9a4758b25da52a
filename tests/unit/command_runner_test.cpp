/*
 * Runs real scripts and system tools through RunShellCommand and checks the captured standard
 * output, standard error and exit code. Many tests write a script into a TempDir, set PATH or the
 * working directory through a guard, run the command and hand the result to expect_response. PATH,
 * the working directory and the open-file limit belong to the whole process, so a guard has to
 * outlive the last run that depends on it. The final test starts no process: it passes made-up
 * outcomes straight to parseCmdResult.
 */
#include "command_runner.hpp"

#include "env_guard.hpp"
#include "open_file_limit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using wvq::Command;
using wvq::CommandResponse;
using wvq::RunShellCommand;

// Owns a fresh directory under /tmp and deletes it with all its contents when the test's scope
// ends, so files written through it are usable only while the object lives.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/wvq-runner-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() {
        // The error_code overload does not report a failed removal by throwing, which would end
        // the process from inside a destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

    // An executable (or, with another mode, plain) file.
    std::string write(const std::string& name, const std::string& content, fs::perms mode = fs::perms(0755)) const {
        const fs::path file = path_ / name;
        // The stream is a temporary that closes at the end of this statement. The content is
        // therefore flushed before the file is run, and no write handle is left that would make
        // the kernel refuse to execute it as busy.
        std::ofstream(file, std::ios::binary) << content;
        // The mode is set explicitly because a newly created file gets no execute bits, and so
        // that the umask has no say in it.
        fs::permissions(file, mode);
        return file.string();
    }
    std::string script(const std::string& name, const std::string& body) const {
        return write(name, "#!/bin/sh\n" + body + "\n");
    }

private:
    fs::path path_;
};


// Changes the working directory of the whole process and goes back on destruction. The old path is
// read in the initializer list, before the change is made.
class CwdGuard {
public:
    explicit CwdGuard(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~CwdGuard() { fs::current_path(old_); }

private:
    fs::path old_;
};

// A runner bug must fail the test, not hang the suite.
CommandResponse run_bounded(const Command& command, std::chrono::seconds limit = std::chrono::seconds(60)) {
    // The async policy forces a separate thread. A deferred task would never become ready in
    // wait_for and would look like a hang.
    auto pending = std::async(std::launch::async, [command] { return RunShellCommand(command); });
    if (pending.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "RunShellCommand(%s) did not return within %llds\n", command.program.c_str(),
                     static_cast<long long>(limit.count()));
        // Returning or throwing here would not help: the destructor of a future from std::async
        // waits for its task, so it would block on the very run that is stuck.
        std::abort();
    }
    return pending.get();
}

// Compares field by field so that a failure shows which of the three parts differs. The checks do
// not stop the test, so a table loop goes on to its next row.
void expect_response(const CommandResponse& actual, const CommandResponse& expected) {
    EXPECT_EQ(actual.Stdout, expected.Stdout);
    EXPECT_EQ(actual.Stderr, expected.Stderr);
    EXPECT_EQ(actual.ExitCode, expected.ExitCode);
}

struct EndCase {
    const char* name;
    const char* body;
    CommandResponse expected;
};

// gtest prints a parameter it cannot print as a byte dump; the case's name says it.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class RunEnds : public testing::TestWithParam<EndCase> {};

// The last two cases end by a signal the script sends to itself. There is no exit status then, so
// -1 is expected, while the output written before the signal is kept.
TEST_P(RunEnds, CapturesOutputsAndExitStatus) {
    TempDir dir;
    const std::string program = dir.script("prog", GetParam().body);
    expect_response(run_bounded(Command{program, {}}), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunEnds,
    testing::Values(
        EndCase{"failure_keeps_both_outputs", "printf x; printf 'bad input\\n' >&2; exit 3", {"x", "bad input\n", 3}},
        EndCase{"success_despite_stderr", "printf 'just a note' >&2; exit 0", {"", "just a note", 0}},
        EndCase{"highest_status", "exit 255", {"", "", 255}},
        EndCase{"signal_keeps_stderr", "printf 'dying' >&2; kill -KILL $$", {"", "dying", -1}},
        EndCase{"signal_after_stdout", "printf 'part'; kill -TERM $$", {"part", "", -1}}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// PATH lookup: what is found, what is passed over, and the texts of misses.
TEST(RunShellCommandLookup, FollowsPathLikeGo) {
    TempDir dir;
    fs::create_directories(dir.path() / "plain" / "wvq-tool");         // a directory of that name
    fs::create_directories(dir.path() / "noexec");
    dir.write("noexec/wvq-tool", "#!/bin/sh\necho wrong\n", fs::perms(0644)); // not executable
    fs::create_directories(dir.path() / "good");
    dir.write("good/wvq-tool", "#!/bin/sh\necho \"found $0\"\n");
    const std::string plain = (dir.path() / "plain").string();
    const std::string noexec = (dir.path() / "noexec").string();
    const std::string good = (dir.path() / "good").string();
    // A failed lookup is reported like a finished run: the message takes the place of standard
    // error, standard output is empty and the exit code is -1.
    const std::string not_found = "exec: \"wvq-tool\": executable file not found in $PATH";
    // The kernel hands a script the path it was started from as $0.
    const std::string found = "found " + good + "/wvq-tool\n";

    struct Case {
        const char* name;
        // An unset PATH (nullopt) and an empty one are separate inputs, although both are expected
        // to give the same miss.
        std::optional<std::string> path;
        CommandResponse expected;
    };
    // The first row puts both unusable candidates ahead of the good one, so the search has to go
    // on past each of them. In the second row the expected path has a single slash, so joining
    // must not double the one already in the entry.
    const Case cases[] = {
        {"skips_directory_and_unexecutable_file", plain + ":" + noexec + ":" + good, {found, "", 0}},
        {"trailing_slash_entry", good + "/", {found, "", 0}},
        {"only_unexecutable_file", noexec, {"", not_found, -1}},
        {"missing_entries", "/nonexistent-wvq-a:/nonexistent-wvq-b", {"", not_found, -1}},
        {"empty_path", "", {"", not_found, -1}},
        {"unset_path", std::nullopt, {"", not_found, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop, so each row's PATH is undone before the next row starts. The
        // scripts still run with a useless PATH because they name /bin/sh in full and use only the
        // shell's own echo.
        EnvGuard path("PATH", c.path);
        expect_response(RunShellCommand(Command{"wvq-tool", {}}), c.expected);
    }
}

TEST(RunShellCommandLookup, RefusesProgramFoundThroughRelativeEntry) {
    TempDir dir;
    dir.script("wvq-tool", "echo ran");
    // Declared after dir and so destroyed first: the process has left the directory by the time
    // TempDir removes it.
    CwdGuard cwd(dir.path());
    const std::string refused = "exec: \"wvq-tool\": cannot run executable found relative to current directory";
    // The empty entry before the colon stands for the current directory, as do "." and "./". A
    // PATH that is empty as a whole is different: it is expected to give the plain not-found text.
    for (const char* path : {":/nonexistent-wvq", ".", "./"}) {
        SCOPED_TRACE(path);
        EnvGuard guard("PATH", std::string(path));
        expect_response(RunShellCommand(Command{"wvq-tool", {}}), {"", refused, -1});
    }
}

TEST(RunShellCommandLookup, NameNotInPathGivesGoText) {
    expect_response(RunShellCommand(Command{"wvq-surely-not-installed", {"arg"}}),
                    {"", "exec: \"wvq-surely-not-installed\": executable file not found in $PATH", -1});
}

// A name with '/' is used as it is; start failures replace any output.
TEST(RunShellCommandStart, FailuresNameThePath) {
    TempDir dir;
    const std::string unexecutable = dir.write("data.txt", "#!/bin/sh\necho hi\n", fs::perms(0644));
    // Executable, but without a #! line, so the kernel rejects it. The expected error also shows
    // that the runner does not retry the file through a shell, as execvp would.
    const std::string no_interpreter = dir.write("bare", "echo hi\n");
    const std::string missing = (dir.path() / "missing").string();

    struct Case {
        std::string program;
        std::string expected;
    };
    // The directory row expects permission denied, the same answer as for a file without execute
    // bits, because that is what the kernel returns when asked to execute a directory.
    const Case cases[] = {
        {unexecutable, "fork/exec " + unexecutable + ": permission denied"},
        {no_interpreter, "fork/exec " + no_interpreter + ": exec format error"},
        {missing, "fork/exec " + missing + ": no such file or directory"},
        {dir.path().string(), "fork/exec " + dir.path().string() + ": permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        expect_response(RunShellCommand(Command{c.program, {}}), {"", c.expected, -1});
    }
}

TEST(RunShellCommandArgs, ReachProgramUnchanged) {
    EnvGuard path("PATH", std::string("/usr/bin:/bin"));
    // Each of these would change if a shell saw it: split at the space, stripped of quotes,
    // expanded, cut at the semicolon, or dropped because it is empty.
    const std::vector<std::string> args = {"a b", "\"q\" 'x'", "$HOME", "*", "", "back\\slash", "x;y|z", "~"};
    // printf reuses its format until the arguments run out, so each argument comes back in its own
    // brackets: "a b" gives [a b] and the empty one gives [].
    std::vector<std::string> all = {"[%s]"};
    all.insert(all.end(), args.begin(), args.end());

    std::string expected;
    for (const auto& arg : args) expected += "[" + arg + "]";
    expect_response(RunShellCommand(Command{"printf", all}), {expected, "", 0});
}

TEST(RunShellCommandIo, StdinIsTheNullDevice) {
    EnvGuard path("PATH", std::string("/usr/bin:/bin"));
    // With no arguments cat copies its input until the end. If it inherited an open terminal or
    // pipe it would wait for input, hence the short limit.
    expect_response(run_bounded(Command{"cat", {}}, std::chrono::seconds(20)), {"", "", 0});
    // /proc/self is resolved by readlink itself, so this shows the child's own descriptor 0 and
    // not that of the test.
    expect_response(RunShellCommand(Command{"readlink", {"/proc/self/fd/0"}}), {"/dev/null\n", "", 0});
}

TEST(RunShellCommandIo, InheritsEnvironmentAndWorkingDirectory) {
    TempDir dir;
    const std::string program = dir.script("prog", "printf '%s|' \"$WVQ_RUNNER_PROBE\"; pwd");
    CwdGuard cwd(dir.path());
    EnvGuard probe("WVQ_RUNNER_PROBE", std::string("value with spaces"));
    // Read back after the change instead of taken from dir, so that symbolic links in the path are
    // resolved as they are for the child.
    const std::string where = fs::current_path().string();
    expect_response(RunShellCommand(Command{program, {}}), {"value with spaces|" + where + "\n", "", 0});
}

// A runner that drains one pipe before the other stalls once the child fills
// the second pipe's buffer; both streams here are far larger than that.
TEST(RunShellCommandIo, MegabytesOnBothStreamsAtOnce) {
    TempDir dir;
    std::string data;
    data.reserve(4 << 20);
    // Multiplying the counter makes each line different, so a lost, repeated or swapped block
    // cannot go unnoticed.
    for (std::size_t i = 0; data.size() < (4u << 20); ++i) data += std::to_string(i * 2654435761u) + "\n";
    // The loop stops after the line that crosses the mark; this cuts the text to exactly 4194304
    // bytes.
    data.resize(4 << 20);
    const std::string file = dir.write("data", data, fs::perms(0644));
    // The copy to standard error runs in the background so that both pipes fill at the same time.
    // The wait keeps the script alive until that copy is done, since a run is answered when the
    // command itself ends.
    const std::string program = dir.script("prog", "/bin/cat '" + file + "' >&2 & /bin/cat '" + file + "'; wait");

    const CommandResponse response = run_bounded(Command{program, {}});
    EXPECT_EQ(response.ExitCode, 0);
    // Compared inside EXPECT_TRUE so that a mismatch prints the sizes and not two texts of 4 MiB.
    EXPECT_TRUE(response.Stdout == data) << "stdout: " << response.Stdout.size() << " bytes";
    EXPECT_TRUE(response.Stderr == data) << "stderr: " << response.Stderr.size() << " bytes";
}

TEST(RunShellCommandParallel, TwentyRunsFromThreadsStaySeparate) {
    TempDir dir;
    // Outputs, delay and exit code all follow from the argument, so mixed-up runs show. For 8 the
    // script prints out-8 and err-8, sleeps 0.2 seconds and exits with 1.
    const std::string program =
        dir.script("prog", "printf 'out-%s' \"$1\"; printf 'err-%s' \"$1\" >&2; sleep 0.$(($1 % 3)); exit $(($1 % 7))");

    constexpr int kRuns = 20;
    std::vector<std::future<CommandResponse>> runs;
    for (int i = 0; i < kRuns; ++i) {
        runs.push_back(std::async(std::launch::async,
                                  [&program, i] { return RunShellCommand(Command{program, {std::to_string(i)}}); }));
    }
    // Collected in a second loop: waiting inside the first would run the commands one after
    // another.
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(runs[i].wait_for(std::chrono::seconds(60)), std::future_status::ready);
        expect_response(runs[i].get(), {"out-" + std::to_string(i), "err-" + std::to_string(i), i % 7});
    }
}

// A child that inherits another run's pipe keeps that run waiting for EOF
// until the child ends; no child may see any pipe of a parallel run.
TEST(RunShellCommandParallel, ChildrenInheritNoPipesOfOtherRuns) {
    EnvGuard path("PATH", std::string("/usr/bin:/bin"));
    // ls sees 0..2 and its own handle on the directory it lists: nothing of
    // this process reaches a child, not even descriptors left inheritable.
    const std::size_t expected_fds = 3 + 1;

    constexpr int kThreads = 6;
    constexpr int kRunsPerThread = 15;
    std::vector<std::future<std::vector<std::string>>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread returns the listings that were wrong, and the main thread reports them under
        // its own checks.
        threads.push_back(std::async(std::launch::async, [expected_fds] {
            std::vector<std::string> bad;
            for (int i = 0; i < kRunsPerThread; ++i) {
                const CommandResponse r = RunShellCommand(Command{"ls", {"-1", "/proc/self/fd"}});
                std::size_t lines = 0;
                // With -1 ls prints one name per line, so counting line ends counts descriptors:
                // 0, 1, 2 and 3 give four.
                for (char ch : r.Stdout) lines += ch == '\n';
                if (r.ExitCode != 0 || lines != expected_fds) bad.push_back(r.Stdout + r.Stderr);
            }
            return bad;
        }));
    }
    for (auto& thread : threads) {
        ASSERT_EQ(thread.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        const auto bad = thread.get();
        // The message is evaluated only when the check fails, so front() is not reached for an
        // empty list.
        EXPECT_TRUE(bad.empty()) << "a child saw unexpected descriptors:\n" << bad.front();
    }
}

// A command that leaves a child running in the background (which holds the
// output pipes open) is answered when the command itself ends.
TEST(RunShellCommandEnd, ABackgroundChildDoesNotHoldTheRun) {
    EnvGuard path("PATH", std::string("/usr/bin:/bin"));
    const auto started = std::chrono::steady_clock::now();
    // The second echo comes after the sleep has started, so its text shows that output written
    // while the background child lives is still collected.
    const CommandResponse r = RunShellCommand(Command{"sh", {"-c", "echo started; sleep 20 & echo done >&2"}});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Stdout, "started\n");
    EXPECT_EQ(r.Stderr, "done\n");
}

TEST(RunShellCommandEnd, ATimeLimitKillsTheProgram) {
    EnvGuard path("PATH", std::string("/usr/bin:/bin"));
    const auto started = std::chrono::steady_clock::now();
    const CommandResponse r =
        RunShellCommand(Command{"sh", {"-c", "echo before; exec sleep 20"}, std::chrono::milliseconds(300)});
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the limit ended the run, not an early failure; the upper one
    // shows that nobody waited out the 20 seconds.
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(r.ExitCode, -1);
    EXPECT_EQ(r.Stdout, "before\n");
    // Quick programs are not touched by a limit.
    EXPECT_EQ(RunShellCommand(Command{"true", {}, std::chrono::milliseconds(5000)}).ExitCode, 0);
}

// Programs get the open-file limit the process started with, not the one
// it raised for its connections.
TEST(RunShellCommandEnd, ProgramsGetTheOriginalOpenFileLimit) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // The soft limit cannot go above the hard one, so with a hard limit of 512 or less there would
    // be no raise to observe.
    if (before.rlim_max <= 512) GTEST_SKIP() << "hard limit too low to tell";
    // The hard limit is carried over unchanged: a process without privileges could not raise it
    // again when the old values are restored.
    rlimit low = before;
    low.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    wvq::RaiseOpenFileLimit();
    // Without this check the test could pass with no raise at all, as the child would then print
    // 512 anyway.
    EXPECT_GT(wvq::OpenFileLimit(), 512u);
    EnvGuard path("PATH", std::string("/usr/bin:/bin"));
    const CommandResponse r = RunShellCommand(Command{"sh", {"-c", "ulimit -Sn"}});
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(r.Stdout, "512\n");
}

// The second half of a run, for outcomes a real program cannot easily
// produce (a failed read on a pipe).
TEST(ParseCmdResult, ProcessEndOutranksOtherFailures) {
    struct Case {
        const char* name;
        wvq::RunOutcome outcome;
        CommandResponse expected;
    };
    // The first value is a wait status: the exit code sits in the second byte, so 5 << 8 means
    // exit 5, and a bare signal number means death by that signal. A read failure replaces
    // standard error only after a clean exit, and the code stays 0. After a failed exit or a
    // signal the program's own standard error is kept. No status at all means it never started,
    // which gives -1.
    const Case cases[] = {
        {"clean_exit", {0, std::nullopt}, {"out", "err", 0}},
        {"exit_status", {5 << 8, std::nullopt}, {"out", "err", 5}},
        {"signal", {SIGKILL, std::nullopt}, {"out", "err", -1}},
        {"read_failure_after_clean_exit", {0, "read |0: input/output error"}, {"out", "read |0: input/output error", 0}},
        {"read_failure_after_failed_exit", {2 << 8, "read |0: input/output error"}, {"out", "err", 2}},
        {"read_failure_after_signal", {SIGTERM, "read |1: input/output error"}, {"out", "err", -1}},
        {"never_started", {std::nullopt, "fork/exec /x: permission denied"}, {"out", "fork/exec /x: permission denied", -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_response(wvq::parseCmdResult("out", c.outcome, "err"), c.expected);
    }
}

} // namespace
