// The controller: prepares its data directory, serves the web app and the
// /api routes on port 8080, runs the opening hours, and lives as long as the
// browser window it opens on its own address, or, with --service, until
// SIGTERM or SIGINT without a window.

#include "http/server.hpp"
#include "instance/instance_lock.hpp"
#include "instance/listener_owner.hpp"
#include "log.hpp"
#include "open_browser.hpp"
#include "open_file_limit.hpp"
#include "schedule/engine.hpp"
#include "routes/history_route.hpp"
#include "routes/schedule_route.hpp"
#include "service.hpp"
#include "storage/file_watcher.hpp"
#include "storage/storage.hpp"
#include "storage/data_directory.hpp"
#include "storage/storage_file.hpp"
#include "version.hpp"

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

constexpr unsigned short kPort = 8080;
constexpr const char* kPortText = "8080";
constexpr std::uint64_t kMaxRequestBody = 16 * 1024 * 1024;
// Test-only: seconds added to the clock of the opening hours.
constexpr const char* kClockOffsetVariable = "WVQ_TEST_CLOCK_OFFSET_SECONDS";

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
    // No route takes more than the storage document, which may take 16 MB
    // as stored: a larger body is refused on its head, or as soon as its
    // chunks pass the limit, never read whole and parsed first.
    options.body_limit = kMaxRequestBody;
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

void OpenWindowAndExit() {
    if (auto error = wvq::OpenBrowserWindow(std::string("http://localhost:") + kPortText, false)) {
        wvq::log::error("Failed to open browser window", {{"error", *error}});
        Exit(1);
    }
    Exit(0);
}

int g_signal_pipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 0;
    [[maybe_unused]] auto ignored = ::write(g_signal_pipe[1], &byte, 1);
}

// Blocks until SIGTERM or SIGINT.
void WaitForStopSignal() {
    char byte;
    while (::read(g_signal_pipe[0], &byte, 1) < 0) {
    }
}

std::time_t ClockOffset() {
    const char* text = std::getenv(kClockOffsetVariable);
    return text != nullptr ? static_cast<std::time_t>(std::strtoll(text, nullptr, 10)) : 0;
}

} // namespace

constexpr const char* kUsage =
    "Usage: wvq-vexora-control [--service | --version | --help]\n"
    "\n"
    "Serves the WVQ Vexora Control web app on http://localhost:8080 (loopback only)\n"
    "and opens it in a Chromium app window; ends when the window is closed.\n"
    "A start while a controller of this user runs opens a window on that one.\n"
    "\n"
    "  --service  serve the web app and run the opening hours without a window,\n"
    "             until SIGTERM or SIGINT\n"
    "  --version  print the version and exit\n"
    "  --help     print this help and exit\n"
    "\n"
    "Data: $HOME/.local/share/wvq-vexora/control/ (storage.json, schedule-state.json,\n"
    "schedule-log.jsonl). See wvq-vexora-control(1).\n";

int main(int argc, char** argv) {
    bool service = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--version") {
            std::printf("WVQ Vexora Control %s\n", wvq::kVersion);
            Exit(0);
        }
        if (argument == "--help") {
            std::fputs(kUsage, stdout);
            Exit(0);
        }
        if (argument == "--service") {
            service = true;
        } else {
            wvq::log::error("Unknown argument", {{"argument", argv[index]}});
            Exit(2);
        }
    }
    if (service) {
        // Installed before any thread starts; programs started later get
        // the default handling back with exec.
        if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) Exit(1);
        std::signal(SIGTERM, OnStopSignal);
        std::signal(SIGINT, OnStopSignal);
    }

    wvq::RaiseOpenFileLimit();
    auto storage_path = wvq::control::getStoragePath();
    if (storage_path.error) {
        wvq::log::error("Failed to initialize storage path", {{"error", *storage_path.error}});
        Exit(1);
    }
    // Checked before anything is read or written there, the lock file included.
    if (auto error = wvq::control::SecureDataDirectory(storage_path.path)) {
        wvq::log::error("Refusing to use the data directory", {{"error", *error}});
        Exit(1);
    }

    // One controller per user: a second plain start opens its window on the
    // running one, found by its lock and its listening socket, not by the
    // port alone, which anyone may hold.
    wvq::control::InstanceLock lock = wvq::control::AcquireInstanceLock(storage_path.path);
    if (lock.other_pid) {
        if (!service && wvq::control::OwnsLoopbackListener(*lock.other_pid, kPort)) OpenWindowAndExit();
        wvq::log::error("Failed to start controller",
                        {{"error", "controller " + std::to_string(*lock.other_pid) + " is already running"}});
        Exit(1);
    }
    if (lock.error) {
        wvq::log::error("Failed to start controller", {{"error", *lock.error}});
        Exit(1);
    }

    wvq::control::SetStorageFile(storage_path.path + "/storage.json");
    wvq::control::RemoveStaleTemporaries(wvq::control::StorageFile());
    wvq::control::RemoveStaleTemporaries(storage_path.path + "/schedule-state.json");
    if (auto error = wvq::control::InitStorageFile()) {
        wvq::log::error("Failed to initialize storage.json", {{"error", *error}});
        Exit(1);
    }

    static wvq::http::Server server;
    if (auto error = server.Listen(ServerOptions())) PortUnavailable(*error);
    std::printf("WVQ Vexora Control %s\n", wvq::kVersion);
    std::printf("http server started on %s\n", server.LocalAddress().c_str());
    std::fflush(stdout);

    const std::time_t offset = ClockOffset();
    static wvq::control::schedule::Engine engine({
        .storage_file = wvq::control::StorageFile(),
        .state_file = storage_path.path + "/schedule-state.json",
        .history_file = storage_path.path + "/schedule-log.jsonl",
        .service = service,
        .now = [offset] { return std::time(nullptr) + offset; },
    });
    wvq::control::SetStorageChangedCallback([] { engine.DocumentChanged(); });
    // A hand edit of the file is read as a save through the page is.
    static wvq::control::FileWatcher storage_watcher(wvq::control::StorageFile(), [] { engine.DocumentChanged(); });
    if (storage_watcher.error())
        wvq::log::warn("Hand edits of the storage file are read only at the next save", {{"error", *storage_watcher.error()}});
    wvq::control::SetScheduleStatusSource([] { return engine.Status(); });
    wvq::control::SetHistoryRecorder([](const wvq::control::schedule::HistoryEntry& entry) { engine.Record(entry); });
    engine.Start();

    std::thread([] {
        std::string error = server.Serve(wvq::control::HandleRequest);
        wvq::log::error("Failed to start web server", {{"error", error}});
        Exit(1);
    }).detach();

    if (service) {
        WaitForStopSignal();
        Exit(0);
    }
    OpenWindowAndExit();
}
