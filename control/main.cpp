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

void RunServer() {
    wvq::http::Server server;
    // Only the app's own window needs the controller: loopback alone.
    if (auto error = server.Listen({.addresses = {"127.0.0.1", "::1"}, .port = kPort})) {
        wvq::log::error("Failed to start web server", {{"error", *error}});
        Exit(1);
    }
    std::printf("WVQ Vexora Control %s\n", wvq::kVersion);
    std::printf("http server started on %s\n", server.LocalAddress().c_str());
    std::fflush(stdout);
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

    std::thread(RunServer).detach();

    if (auto error = wvq::OpenBrowserWindow(std::string("http://localhost:") + kPortText, false)) {
        wvq::log::error("Failed to open browser window", {{"error", *error}});
        Exit(1);
    }
    Exit(0);
}
