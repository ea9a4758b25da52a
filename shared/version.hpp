#pragma once

// The version of this build. The server reports it nowhere; the web app
// shows its own copy on the splash screen.
namespace wvq {
inline constexpr const char* kVersion = "v0.0.12";
}
