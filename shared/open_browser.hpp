#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wvq {

// Opens the web app in a Chromium app window with a fresh profile and blocks
// until the browser has ended. Returns the error text, or nothing on success.
//
// The profile is a new directory "wvq-vexora-browser-<random>" (mode 0700) in
// TMPDIR, or /tmp when TMPDIR is unset or empty; it is left behind. "chromium"
// is tried first, then "chromium-browser", both with the same profile.
std::optional<std::string> OpenBrowserWindow(std::string_view address, bool fullscreen);

} // namespace wvq
