// A stand-in for the display agent of one display PC, for tests and demos:
// it serves the agent's HTTP API on a loopback address, keeps its files in a
// directory of this machine and runs the commands it is sent with bash there.

#include "agent.hpp"
#include "cli.hpp"
#include "file_routes.hpp"
#include "halt_switch.hpp"
#include "http/server.hpp"
#include "log.hpp"
#include "open_file_limit.hpp"
#include "os_error.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kProgram = "wvq-vexora-agent-sim";

wvq::sim::HaltSwitch g_halt;

[[noreturn]] void Exit(int status) {
    g_halt.Remove();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

[[noreturn]] void Refuse(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    Exit(2);
}

// SIGINT, SIGTERM and SIGHUP end the process cleanly: they are blocked in
// every thread and taken here, so the helper directory is removed.
void StartSignalThread(const sigset_t& signals) {
    std::thread([signals] {
        int signal_number = 0;
        sigwait(&signals, &signal_number);
        Exit(0);
    }).detach();
}

} // namespace

int main(int argc, char** argv) {
    using namespace wvq::sim;
    const ParsedCommandLine parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parsed.options) Refuse(parsed.error + "\n" + kUsage);
    const Options& options = *parsed.options;
    if (!IsLoopbackAddress(options.listen))
        Refuse("refusing to listen on " + options.listen +
               ": not a loopback address (only 127.0.0.0/8 and ::1 are allowed, since this simulator runs the "
               "shell commands it is sent)");

    char root[PATH_MAX];
    struct stat info {};
    if (::realpath(options.root.c_str(), root) == nullptr) Refuse("--root " + options.root + ": " + wvq::ErrnoText(errno));
    if (::stat(root, &info) != 0 || !S_ISDIR(info.st_mode)) Refuse("--root " + options.root + ": not a directory");

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    StartSignalThread(signals);

    if (auto error = g_halt.Create()) {
        wvq::log::error("Failed to prepare the simulator's helper directory", {{"error", *error}});
        Exit(1);
    }
    // Commands find the logout stand-in before any real one, and start in
    // the file area: the working directory of this whole process.
    const char* path = std::getenv("PATH");
    std::string search = g_halt.bin_dir() + ":";
    search += path && *path ? path : "/usr/bin:/bin";
    ::setenv("PATH", search.c_str(), 1);
    if (::chdir(root) != 0) {
        wvq::log::error("Failed to enter the file area", {{"root", root}, {"error", wvq::ErrnoText(errno)}});
        Exit(1);
    }

    AgentContext context(FileArea(root), options.screen_width, options.screen_height);
    context.halt_requested = [] { return g_halt.Requested(); };
    context.power_off = [name = options.name] {
        wvq::log::warn("Display halted by xfce4-session-logout", {{"name", name}});
        Exit(0);
    };
    Agent agent(context);
    RemoveStagingLeftovers(context);

    wvq::http::Server server;
    wvq::RaiseOpenFileLimit();
    wvq::http::ServerOptions server_options{.addresses = {options.listen}, .port = options.port};
    server_options.body_limit = 16ull * 1024 * 1024;
    server_options.body_file = [&agent](const wvq::http::Request& head) { return agent.ChooseBodyFile(head); };
    server_options.head_guard = [&agent](const wvq::http::Request& head) { return agent.CheckHead(head); };
    if (auto error = server.Listen(server_options)) {
        wvq::log::error("Failed to start the display simulator", {{"name", options.name}, {"error", *error}});
        Exit(1);
    }
    std::printf("%s %s listening on http://%s, file area %s\n", kProgram, options.name.c_str(),
                server.LocalAddress().c_str(), root);
    std::fflush(stdout);

    const std::string error = server.Serve([&agent](const wvq::http::Request& request) { return agent.Handle(request); });
    wvq::log::error("Display simulator stopped", {{"name", options.name}, {"error", error}});
    Exit(1);
}
