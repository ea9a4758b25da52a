#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wvq {

// Opens the web app in a Chromium app window with a fresh profile and blocks
// until the browser has ended. Returns the error text, or nothing on success.
//
// The profile is a new directory "wvq-vexora-browser-<pid>-<random>" (mode
// 0700) in TMPDIR, or /tmp when TMPDIR is unset or empty, named for this
// process; it is removed once the window has closed, and profiles of earlier
// runs whose process is gone are removed first. "chromium" is tried first,
// then "chromium-browser", both with the same profile.
//
// Run as root, Chromium refuses to start without --no-sandbox: it gets the
// option, and one WARN line says why. A failure without DISPLAY and
// WAYLAND_DISPLAY says that no graphical session was found.
std::optional<std::string> OpenBrowserWindow(std::string_view address, bool fullscreen);

// The browser's arguments, in order.
std::vector<std::string> BrowserArguments(std::string_view address, bool fullscreen, const std::string& profile,
                                          bool as_root);

inline constexpr std::string_view kProfilePrefix = "wvq-vexora-browser-";
inline constexpr std::string_view kNoSandboxWarning =
    "Running as root: the browser starts without its sandbox, which Chromium demands for root; "
    "start the controller as a desktop user instead";
inline constexpr std::string_view kNoGraphicalSession =
    "no graphical session found (neither DISPLAY nor WAYLAND_DISPLAY is set)";

// Removes the profiles in `dir` that this user's earlier runs left behind:
// those named for a process that no longer runs, or that runs another program.
void RemoveAbandonedProfiles(const std::string& dir);

} // namespace wvq
