#pragma once

#include "screen.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace wvq::sim {

// A failure the tests switch on: every /api request waits `delay` and, when
// `status` is not 0, is answered with that status.
struct Fault {
    std::chrono::milliseconds delay{0};
    unsigned status = 0;
};

struct KeyInput {
    std::string key;
    std::string action;
};

// Everything the simulated display remembers, shared by the connection
// threads: one mutex guards it all, and no method holds it while it waits.
class AgentState {
public:
    static constexpr std::size_t kLoggedBodyLimit = 64 * 1024;

    // The request log of /_sim/log, oldest first. Bodies are kept as text
    // (up to kLoggedBodyLimit bytes; a longer one is kept as "") and parsed
    // when the log is asked for: {"method", "path", "body": JSON or null}.
    void Record(std::string method, std::string path, std::string_view body);
    nlohmann::ordered_json Log() const;
    void ClearLog();

    void SetFault(Fault fault);
    Fault CurrentFault() const;

    void ShowHtml(std::string html);
    void ShowFile(std::string path, std::uint64_t size);
    void ApplyKeys(const std::vector<KeyInput>& inputs);
    Shown Screen() const;

    void MarkHalted();
    bool Halted() const;

    // {"shown": null | {"kind":"html","html"} | {"kind":"file","path","page"},
    //  "keys": [{key, action}...], "halted": bool}
    nlohmann::ordered_json Describe() const;

private:
    static constexpr std::size_t kLogLimit = 10000;
    static constexpr std::size_t kLogByteLimit = 16 * 1024 * 1024;
    static constexpr std::size_t kKeyLimit = 1000;

    struct LogEntry {
        std::string method;
        std::string path;
        std::string body;
        std::size_t bytes() const { return method.size() + path.size() + body.size(); }
    };

    mutable std::mutex mutex_;
    std::deque<LogEntry> log_;
    std::size_t log_bytes_ = 0;
    Fault fault_;
    Shown shown_;
    std::deque<KeyInput> keys_;
    bool halted_ = false;
};

} // namespace wvq::sim
