/*
 * Drives the browser launcher against small shell scripts that stand in for Chromium and write
 * down the arguments they get. The fixture builds a new directory for each of its tests and points
 * PATH and TMPDIR into it, so a launch finds only the commands the test has put there. Afterwards
 * the tests take the profile directory out of the recorded arguments and check the returned error,
 * where nullopt means success, and what is left on disk. Profile names carry the pid of their
 * owner, which lets the cleanup tell ended runs from running ones.
 */
#include "open_browser.hpp"

#include "env_guard.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using wvq::OpenBrowserWindow;

constexpr const char* kAddress = "http://localhost:8080";
constexpr const char* kAutoplay = "--autoplay-policy=no-user-gesture-required";
constexpr std::string_view kProfilePrefix = wvq::kProfilePrefix;

// Has to match the launcher's wording to the letter, since the tests compare whole error strings.
std::string not_found(const std::string& name) {
    return "exec: \"" + name + "\": executable file not found in $PATH";
}


// A sandbox with fake browsers in bin/ (the only PATH entry, so a real
// Chromium on the machine is never started) and profiles in tmp/.
class OpenBrowserTest : public testing::Test {
protected:
    // The guards sit in optionals so that they can be made here, once the directories exist, and
    // last beyond this function until TearDown drops them.
    void SetUp() override {
        char pattern[] = "/tmp/wvq-browser-test-XXXXXX";
        root_ = mkdtemp(pattern);
        fs::create_directories(bin());
        fs::create_directories(tmp());
        path_.emplace("PATH", bin().string());
        tmpdir_.emplace("TMPDIR", tmp().string());
        // Names a display whatever the machine has, so that failures come without the wording for
        // a missing graphical session; the test of that wording takes DISPLAY away itself.
        display_.emplace("DISPLAY", ":0");
        wayland_.emplace("WAYLAND_DISPLAY", std::nullopt);
    }
    // Drops the guards in the reverse order of their making, then removes the tree. The error_code
    // overload keeps a failed removal from throwing.
    void TearDown() override {
        wayland_.reset();
        display_.reset();
        tmpdir_.reset();
        path_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path bin() const { return root_ / "bin"; }
    fs::path tmp() const { return root_ / "tmp"; }
    // Lies beside bin and tmp, so a record is neither found as a command nor counted as a profile.
    fs::path record(const std::string& browser) const { return root_ / ("argv-" + browser); }

    // A fake browser that records its arguments, one per line, then runs
    // `tail` (shell builtins only: PATH holds nothing else).
    void fake_browser(const std::string& name, const std::string& tail) const {
        const fs::path file = bin() / name;
        // The script's > starts the record anew on each run, so it holds the last launch only. The
        // stream is a temporary that closes at the end of this statement, so the script is
        // complete on disk before it is made executable. A second call with the same name replaces
        // the script.
        std::ofstream(file) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record(name).string() << "'\n" << tail << "\n";
        fs::permissions(file, fs::perms(0755));
    }

    // nullopt means that the script never ran, because the shell creates the file as soon as it
    // does. An argument with a line break in it would come back as two.
    std::optional<std::vector<std::string>> recorded_args(const std::string& browser) const {
        std::ifstream in(record(browser));
        if (!in) return std::nullopt;
        std::vector<std::string> args;
        for (std::string line; std::getline(in, line);) args.push_back(line);
        return args;
    }

    // Lists whatever is in tmp without looking at names, so a leftover of any kind is counted.
    std::vector<fs::path> profiles() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(tmp())) found.push_back(entry.path());
        return found;
    }

    // From --user-data-dir=/tmp/p it returns /tmp/p, and an empty string if no argument starts
    // with the flag. rfind with position 0 can match only at the front.
    static std::string profile_from(const std::vector<std::string>& args) {
        const std::string flag = "--user-data-dir=";
        for (const auto& arg : args) {
            if (arg.rfind(flag, 0) == 0) return arg.substr(flag.size());
        }
        return {};
    }

    // Looks at the path alone and not at the disk, because the profile is already gone once a
    // launch has returned.
    static void expect_fresh_profile(const fs::path& dir, const fs::path& parent) {
        EXPECT_EQ(dir.parent_path(), parent);
        const std::string name = dir.filename().string();
        // Named for the process that owns it, with a unique suffix.
        const std::string owned = std::string(kProfilePrefix) + std::to_string(::getpid()) + "-";
        // A failed ASSERT ends only this helper; the calling test goes on.
        ASSERT_EQ(name.rfind(owned, 0), 0u) << name;
        EXPECT_GT(name.size(), owned.size()) << "no unique suffix";
    }

    fs::path root_;
    std::optional<EnvGuard> path_;
    std::optional<EnvGuard> tmpdir_;
    std::optional<EnvGuard> display_;
    std::optional<EnvGuard> wayland_;
};

// The vectors are compared whole, so order counts: --no-sandbox comes before --start-fullscreen
// when both apply. Root is a parameter, so both branches are covered whoever runs the tests.
TEST(BrowserArguments, InOrderWithNoSandboxForRootOnly) {
    const std::string profile = "/tmp/p";
    const std::vector<std::string> base = {"--app=http://localhost:8080", kAutoplay, "--user-data-dir=/tmp/p"};
    struct Case {
        bool fullscreen;
        bool as_root;
        std::vector<std::string> tail;
    };
    for (const Case& c : {Case{false, false, {}}, Case{true, false, {"--start-fullscreen"}},
                          Case{false, true, {"--no-sandbox"}}, Case{true, true, {"--no-sandbox", "--start-fullscreen"}}}) {
        std::vector<std::string> expected = base;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(wvq::BrowserArguments(kAddress, c.fullscreen, profile, c.as_root), expected)
            << c.fullscreen << c.as_root;
    }
}

TEST_F(OpenBrowserTest, PassesArgumentsAndRemovesTheProfileOnceTheWindowHasClosed) {
    // The browser notes its profile's mode while it runs.
    fake_browser("chromium", "stat -c %a \"${3#--user-data-dir=}\" > '" + (root_ / "mode").string() + "'; exit 0");
    // PATH holds only bin, so the script could not find stat without this link.
    fs::create_symlink("/usr/bin/stat", bin() / "stat");
    ASSERT_EQ(OpenBrowserWindow(kAddress, true), std::nullopt);

    const auto args = recorded_args("chromium");
    ASSERT_TRUE(args);
    const std::string profile = profile_from(*args);
    // The profile's suffix cannot be known beforehand, so the expected list is built from the
    // recorded path.
    EXPECT_EQ(*args, wvq::BrowserArguments(kAddress, true, profile, ::geteuid() == 0));
    expect_fresh_profile(profile, tmp());
    std::string mode;
    std::ifstream(root_ / "mode") >> mode;
    // Read and write access for the owner only, seen while the browser was running.
    EXPECT_EQ(mode, "700");
    EXPECT_FALSE(fs::exists(profile));
}

struct LaunchCase {
    const char* name;
    std::optional<std::string> chromium;         // script tail, or not installed
    std::optional<std::string> chromium_browser; // script tail, or not installed
    std::optional<std::string> expected_error;
};

// gtest prints a parameter it cannot print as a byte dump; the case's name says it.
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class OpenBrowserLaunch : public OpenBrowserTest, public testing::WithParamInterface<LaunchCase> {};

TEST_P(OpenBrowserLaunch, TriesChromiumThenChromiumBrowser) {
    const LaunchCase& c = GetParam();
    // An entry of nullopt leaves no file in bin, which is how a command counts as not installed.
    if (c.chromium) fake_browser("chromium", *c.chromium);
    if (c.chromium_browser) fake_browser("chromium-browser", *c.chromium_browser);

    EXPECT_EQ(OpenBrowserWindow(kAddress, false), c.expected_error);

    // Whatever the outcome: one profile, shared by every attempt, and gone
    // once the browser has ended.
    EXPECT_TRUE(profiles().empty());
    const auto first = recorded_args("chromium");
    const auto second = recorded_args("chromium-browser");
    EXPECT_EQ(first.has_value(), c.chromium.has_value());
    // Both records exist only where the first command ran and failed; the second must then have
    // been given the same directory.
    if (first && second) {
        EXPECT_EQ(profile_from(*first), profile_from(*second));
    }
    // The second command only runs after the first has failed.
    const bool first_succeeded = c.chromium && c.chromium->find("exit 0") != std::string::npos;
    EXPECT_EQ(second.has_value(), c.chromium_browser.has_value() && !first_succeeded);
}

// The error lists one text per command, joined by a space: its stderr if it ran, the not-found
// text if it is not installed. A silent first failure followed by "two" therefore gives [ two],
// with the space kept. In first_killed_by_signal the script sends SEGV to its own shell, which
// must count as a failure just as a nonzero exit code does.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenBrowserLaunch,
    testing::Values(
        LaunchCase{"first_succeeds", "exit 0", "exit 0", std::nullopt},
        LaunchCase{"only_second_installed", std::nullopt, "exit 0", std::nullopt},
        LaunchCase{"first_fails_second_succeeds", "printf boom >&2; exit 1", "exit 0", std::nullopt},
        LaunchCase{"neither_installed", std::nullopt, std::nullopt,
                   "failed to open browser window: [" + not_found("chromium") + " " + not_found("chromium-browser") + "]"},
        LaunchCase{"first_fails_second_missing", "printf boom >&2; exit 1", std::nullopt,
                   "failed to open browser window: [boom " + not_found("chromium-browser") + "]"},
        LaunchCase{"both_fail", "printf 'one' >&2; exit 1", "printf 'two' >&2; exit 2",
                   "failed to open browser window: [one two]"},
        LaunchCase{"silent_failure_keeps_separator", "exit 1", "printf 'two' >&2; exit 1",
                   "failed to open browser window: [ two]"},
        LaunchCase{"first_killed_by_signal", "printf 'crashed' >&2; kill -SEGV $$", std::nullopt,
                   "failed to open browser window: [crashed " + not_found("chromium-browser") + "]"}),
    [](const testing::TestParamInfo<LaunchCase>& info) { return info.param.name; });

TEST_F(OpenBrowserTest, EveryLaunchGetsItsOwnProfile) {
    fake_browser("chromium", "exit 0");
    ASSERT_EQ(OpenBrowserWindow(kAddress, false), std::nullopt);
    // Read before the next launch, which overwrites the record.
    const std::string first = profile_from(*recorded_args("chromium"));
    ASSERT_EQ(OpenBrowserWindow(kAddress, false), std::nullopt);
    const std::string second = profile_from(*recorded_args("chromium"));
    EXPECT_NE(first, second);
}

TEST_F(OpenBrowserTest, AFailureWithoutAGraphicalSessionSaysSo) {
    fake_browser("chromium", "printf 'cannot open display' >&2; exit 1");
    const std::string tail = "[cannot open display " + not_found("chromium-browser") + "]";
    EXPECT_EQ(OpenBrowserWindow(kAddress, false), "failed to open browser window: " + tail);
    {
        // SetUp has already given nullopt for WAYLAND_DISPLAY, so no display is left and the
        // failure gets the extra words in front of the list.
        EnvGuard display("DISPLAY", std::nullopt);
        EXPECT_EQ(OpenBrowserWindow(kAddress, false),
                  "failed to open browser window: " + std::string(wvq::kNoGraphicalSession) + ": " + tail);
        // The environment alone never stops a start: the browser is tried.
        fake_browser("chromium", "exit 0");
        EXPECT_EQ(OpenBrowserWindow(kAddress, false), std::nullopt);
        // A Wayland display alone is enough: the next failure lacks the extra words although
        // DISPLAY is still gone. That script prints nothing, hence the space right after the
        // bracket.
        EnvGuard wayland("WAYLAND_DISPLAY", "wayland-0");
        fake_browser("chromium", "exit 1");
        EXPECT_EQ(OpenBrowserWindow(kAddress, false), "failed to open browser window: [ " + not_found("chromium-browser") + "]");
    }
}

// Profiles of earlier runs go when their process is gone; a running
// controller's, another program's name and foreign entries stay.
TEST_F(OpenBrowserTest, ProfilesOfEndedRunsAreRemovedAtStart) {
    // Yields the pid of a process that has ended. Without the waitpid the child would stay a
    // zombie and its pid would still be taken; _exit keeps it from running the test program's own
    // exit handlers.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    // Puts a file two levels down, so a removal has to be recursive to succeed.
    const auto make = [&](const std::string& name) {
        fs::create_directories(tmp() / name / "Default");
        std::ofstream(tmp() / name / "Default" / "Cookies") << "x";
        return tmp() / name;
    };
    const fs::path gone = make(std::string(kProfilePrefix) + std::to_string(ended) + "-1");
    const fs::path other_program = make(std::string(kProfilePrefix) + "1-2"); // pid 1 runs something else
    const fs::path ours = make(std::string(kProfilePrefix) + std::to_string(::getpid()) + "-3");
    // Has the prefix and a number but no dash and suffix after them, so it does not count as a
    // profile with an owner.
    const fs::path unmarked = make(std::string(kProfilePrefix) + "12345");
    const fs::path unrelated = make("something-else-" + std::to_string(ended) + "-1");
    // Named like the profile of an ended run, but a link to one that must stay. The check below
    // uses is_symlink because exists would follow the link and say nothing about the link itself.
    fs::create_directory_symlink(ours, tmp() / (std::string(kProfilePrefix) + std::to_string(ended) + "-4"));

    wvq::RemoveAbandonedProfiles(tmp().string());
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(other_program));
    EXPECT_TRUE(fs::exists(ours / "Default" / "Cookies"));
    EXPECT_TRUE(fs::exists(unmarked));
    EXPECT_TRUE(fs::exists(unrelated));
    EXPECT_TRUE(fs::is_symlink(tmp() / (std::string(kProfilePrefix) + std::to_string(ended) + "-4")));
}

TEST_F(OpenBrowserTest, UnusableTempDirStartsNoBrowser) {
    fake_browser("chromium", "exit 0");
    const std::string missing = (root_ / "missing").string();
    const std::string file = (root_ / "file").string();
    std::ofstream(file) << "not a directory";

    {
        // With a missing directory the launch must stop with an error and not create the directory
        // on the way.
        EnvGuard tmpdir("TMPDIR", missing);
        EXPECT_EQ(OpenBrowserWindow(kAddress, false), "stat " + missing + ": no such file or directory");
        EXPECT_FALSE(fs::exists(missing));
    }
    {
        EnvGuard tmpdir("TMPDIR", file);
        const auto error = OpenBrowserWindow(kAddress, false);
        ASSERT_TRUE(error);
        // The profile's unique suffix stands in the middle of the message, so only its start and
        // its end can be compared.
        const std::string start = "mkdir " + file + "/" + std::string(kProfilePrefix);
        EXPECT_EQ(error->rfind(start, 0), 0u) << *error;
        EXPECT_TRUE(error->ends_with(": not a directory")) << *error;
    }
    // chromium is installed in the sandbox, so the missing record shows that neither launch got as
    // far as starting it.
    EXPECT_FALSE(recorded_args("chromium"));
}

// This profile lands in the machine's real /tmp, which TearDown does not clear, so the last check
// also shows that nothing stays behind there.
TEST_F(OpenBrowserTest, EmptyTmpdirMeansSlashTmp) {
    fake_browser("chromium", "exit 0");
    EnvGuard tmpdir("TMPDIR", std::string());
    ASSERT_EQ(OpenBrowserWindow(kAddress, false), std::nullopt);
    const fs::path profile = profile_from(*recorded_args("chromium"));
    EXPECT_EQ(profile.parent_path(), "/tmp");
    EXPECT_FALSE(fs::exists(profile));
}

} // namespace
