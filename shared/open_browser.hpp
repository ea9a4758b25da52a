#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wvq {

// Opens the web app in a Chromium app window with a fresh profile and blocks
// until the browser has ended. Returns the error text, or nothing on success.
std::optional<std::string> OpenBrowserWindow(std::string_view address, bool fullscreen);

} // namespace wvq
