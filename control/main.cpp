// The controller: prepares its data directory, serves the web app and the
// /api routes on port 8080, and lives exactly as long as the browser window
// it opens on its own address.

#include "http/server.hpp"
#include "log.hpp"
#include "open_browser.hpp"
#include "open_file_limit.hpp"
#include "service.hpp"
#include "storage.hpp"
#include "storage_file.hpp"
#include "version.hpp"

#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr unsigned short kPort = 8080;
constexpr const char* kPortText = "8080";

// Ends the process at once: no destructors, no draining of connections.
[[noreturn]] void Exit(int status) {
    std::fflush(stdout);
    ::_exit(status);
}

wvq::http::ServerOptions ServerOptions() {
    wvq::http::ServerOptions options;
    // Only the app's own window needs the controller: loopback alone.
    options.addresses = {"127.0.0.1", "::1"};
    options.port = kPort;
    options.head_guard = wvq::control::CheckHead;
    options.slow_request = wvq::control::IsSlowRequest;
    return options;
}

// A start that cannot have the port ends here, before any window opens:
// whoever holds the port would get the window, and with it what the
// displays trust as the controller's page.
[[noreturn]] void PortUnavailable(const std::string& error) {
    wvq::log::error("Failed to start web server", {{"error", error}});
    Exit(1);
}

[[noreturn]] void Serve(wvq::http::Server& server) {
    std::string error = server.Serve(wvq::control::HandleRequest);
    wvq::log::error("Failed to start web server", {{"error", error}});
    Exit(1);
}

} // namespace

int main() {
    wvq::RaiseOpenFileLimit();
    auto storage_path = wvq::control::getStoragePath();
    if (storage_path.error) {
        wvq::log::error("Failed to initialize storage path", {{"error", *storage_path.error}});
        Exit(1);
    }
    wvq::control::SetStorageFile(storage_path.path + "/storage.json");
    wvq::control::RemoveStaleTemporaries(wvq::control::StorageFile());
    if (auto error = wvq::control::InitStorageFile()) {
        wvq::log::error("Failed to initialize storage.json", {{"error", *error}});
        Exit(1);
    }

    static wvq::http::Server server;
    if (auto error = server.Listen(ServerOptions())) PortUnavailable(*error);
    std::printf("WVQ Vexora Control %s\n", wvq::kVersion);
    std::printf("http server started on %s\n", server.LocalAddress().c_str());
    std::fflush(stdout);
    std::thread([] { Serve(server); }).detach();

    if (auto error = wvq::OpenBrowserWindow(std::string("http://localhost:") + kPortText, false)) {
        wvq::log::error("Failed to open browser window", {{"error", *error}});
        Exit(1);
    }
    Exit(0);
}
