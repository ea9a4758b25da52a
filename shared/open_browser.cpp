#include "open_browser.hpp"

#include "command_runner.hpp"
#include "os_error.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>
#include <sys/stat.h>
#include <vector>

namespace wvq {

namespace {

constexpr const char* kProfilePrefix = "wvq-vexora-browser-";
constexpr int kMaxNameTries = 10000;

struct ProfileDir {
    std::string path;
    std::optional<std::string> failure;
};

// A fresh directory with a random numeric suffix, retried on name clashes.
// Failures read "<op> <path>: <reason>", naming the path that failed.
ProfileDir make_profile_dir() {
    const char* env = std::getenv("TMPDIR");
    const std::string dir = env && *env ? env : "/tmp";
    const std::string prefix = dir.back() == '/' ? dir + kProfilePrefix : dir + "/" + kProfilePrefix;

    std::random_device seed;
    std::mt19937 rng(seed());
    for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
        const std::string path = prefix + std::to_string(static_cast<std::uint32_t>(rng()));
        if (::mkdir(path.c_str(), 0700) == 0) return {path, std::nullopt};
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

} // namespace

std::optional<std::string> OpenBrowserWindow(std::string_view address, bool fullscreen) {
    try {
        const ProfileDir profile = make_profile_dir();
        if (profile.failure) return profile.failure;

        std::vector<std::string> args = {
            "--app=" + std::string(address),
            "--autoplay-policy=no-user-gesture-required",
            "--user-data-dir=" + profile.path,
        };
        if (fullscreen) args.push_back("--start-fullscreen");

        std::string failures;
        bool first = true;
        for (const char* browser : {"chromium", "chromium-browser"}) {
            const CommandResponse result = RunShellCommand(Command{browser, args});
            if (result.ExitCode == 0) return std::nullopt;
            if (!first) failures += ' ';
            failures += result.Stderr;
            first = false;
        }
        return "failed to open browser window: [" + failures + "]";
    } catch (const std::exception& e) {
        return std::string("failed to open browser window: ") + e.what();
    }
}

} // namespace wvq
