/*
 * Runs Chromium on a throwaway profile directory and waits for it to end. OpenBrowserWindow first
 * clears leftover profiles, then makes a new one, builds the arguments and tries two program names
 * in turn through RunShellCommand. The directory's name carries the pid of the process that made
 * it, and the cleanup reads that pid back to decide whether the directory is still in use. The
 * name format therefore ties make_profile_dir and OwnerOf together. Failures come back as text,
 * standard exceptions included.
 */
#include "open_browser.hpp"

#include "command_runner.hpp"
#include "log.hpp"
#include "os_error.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wvq {

namespace {

constexpr int kMaxNameTries = 10000;

// `path` is meaningful only while `failure` is empty.
struct ProfileDir {
    std::string path;
    std::optional<std::string> failure;
};

// A TMPDIR that is set but empty counts as unset. The result is therefore never empty, which InDir
// relies on.
std::string TempDir() {
    const char* env = std::getenv("TMPDIR");
    return env && *env ? env : "/tmp";
}

// `dir` must not be empty, because back() needs a character. "/tmp" and "/tmp/" both lead to
// "/tmp/name".
std::string InDir(const std::string& dir, std::string_view name) {
    return dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

// A fresh directory named for this process with a random suffix, retried on
// name clashes. Failures read "<op> <path>: <reason>", naming the path that
// failed.
ProfileDir make_profile_dir(const std::string& dir) {
    // For pid 4321 in /tmp this is "/tmp/wvq-vexora-browser-4321-"; OwnerOf expects the digits
    // between the prefix and the next dash.
    const std::string prefix = InDir(dir, kProfilePrefix) + std::to_string(::getpid()) + "-";
    std::random_device seed;
    std::mt19937 rng(seed());
    for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
        const std::string path = prefix + std::to_string(static_cast<std::uint32_t>(rng()));
        // mkdir tests for the name and creates it in one step, so a directory that already exists
        // is never taken over.
        if (::mkdir(path.c_str(), 0700) == 0) return {path, std::nullopt};
        // Saved at once, because the stat below overwrites errno.
        const int err = errno;
        if (err == EEXIST) continue;
        // A missing temporary directory is the likelier story than a
        // missing profile; say which path is really absent.
        struct stat info {};
        if (err == ENOENT && ::stat(dir.c_str(), &info) != 0 && errno == ENOENT) {
            return {{}, "stat " + dir + ": " + ErrnoText(ENOENT)};
        }
        return {{}, "mkdir " + path + ": " + ErrnoText(err)};
    }
    return {{}, "mkdirtemp " + prefix + "*: " + ErrnoText(EEXIST)};
}

// A removal error is dropped on purpose of the error_code overload; what stays behind can be
// picked up by a later RemoveAbandonedProfiles.
void RemoveTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// The kernel's short name of a process, or "" when the process is gone and the file can't be
// opened. "self" works as a pid here and names the calling process.
std::string ProgramOf(const std::string& pid) {
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The pid a profile name carries, as text; "" for names without one.
std::string OwnerOf(std::string_view name) {
    if (name.substr(0, kProfilePrefix.size()) != kProfilePrefix) return "";
    name.remove_prefix(kProfilePrefix.size());
    const std::size_t dash = name.find('-');
    // `dash` is also the number of characters in the pid. At most nine digits pass, so the largest
    // value, 999999999, still fits the int that std::stoi returns later.
    if (dash == std::string_view::npos || dash == 0 || dash > 9) return "";
    for (char c : name.substr(0, dash))
        if (c < '0' || c > '9') return "";
    return std::string(name.substr(0, dash));
}

bool HasGraphicalSession() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

} // namespace

// The separate user data directory makes Chromium start an instance of its own instead of handing
// the address to one already running, so waiting for the process means waiting for this window.
std::vector<std::string> BrowserArguments(std::string_view address, bool fullscreen, const std::string& profile,
                                          bool as_root) {
    std::vector<std::string> args = {
        "--app=" + std::string(address),
        "--autoplay-policy=no-user-gesture-required",
        "--user-data-dir=" + profile,
    };
    if (as_root) args.push_back("--no-sandbox");
    if (fullscreen) args.push_back("--start-fullscreen");
    return args;
}

void RemoveAbandonedProfiles(const std::string& dir) {
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return;
    const std::string self = ProgramOf("self");
    while (const dirent* entry = ::readdir(listing)) {
        const std::string owner = OwnerOf(entry->d_name);
        if (owner.empty()) continue;
        const std::string path = InDir(dir, entry->d_name);
        // Only our own directories: never a link, nor another user's.
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        // Signal 0 delivers nothing and only asks whether the pid exists. EPERM also means it
        // does, but under a user we may not signal.
        const bool running = ::kill(std::stoi(owner), 0) == 0 || errno == EPERM;
        // Pids are reused, so a live pid alone doesn't keep a directory: if 4321 now belongs to a
        // program with another name, its profile is removed.
        if (running && ProgramOf(owner) == self) continue;
        RemoveTree(path);
    }
    ::closedir(listing);
}

std::optional<std::string> OpenBrowserWindow(std::string_view address, bool fullscreen) {
    try {
        const std::string dir = TempDir();
        RemoveAbandonedProfiles(dir);
        const ProfileDir profile = make_profile_dir(dir);
        // No directory was made in this case, so there is nothing to remove.
        if (profile.failure) return profile.failure;

        const bool as_root = ::geteuid() == 0;
        if (as_root) log::warn(kNoSandboxWarning);
        const std::vector<std::string> args = BrowserArguments(address, fullscreen, profile.path, as_root);

        std::string failures;
        bool first = true;
        // Any exit code other than 0 moves on to the next name, including the -1 of a program that
        // could not be started.
        for (const char* browser : {"chromium", "chromium-browser"}) {
            const CommandResponse result = RunShellCommand(Command{browser, args});
            if (result.ExitCode == 0) {
                RemoveTree(profile.path);
                return std::nullopt;
            }
            if (!first) failures += ' ';
            // Both attempts' texts are kept, separated by a space, so the final message shows why
            // each name failed.
            failures += result.Stderr;
            first = false;
        }
        RemoveTree(profile.path);
        // The hint is added only after both names have failed; a missing display variable doesn't
        // prevent the attempt.
        const std::string session = HasGraphicalSession() ? "" : std::string(kNoGraphicalSession) + ": ";
        return "failed to open browser window: " + session + "[" + failures + "]";
    } catch (const std::exception& e) {
        return std::string("failed to open browser window: ") + e.what();
    }
}

} // namespace wvq
