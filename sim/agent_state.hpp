#pragma once

#include "screen.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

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
    // The request log of /_sim/log, oldest first; `body` is parsed JSON or null.
    void Record(std::string method, std::string path, nlohmann::ordered_json body);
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
    static constexpr std::size_t kKeyLimit = 1000;

    mutable std::mutex mutex_;
    std::deque<nlohmann::ordered_json> log_;
    Fault fault_;
    Shown shown_;
    std::deque<KeyInput> keys_;
    bool halted_ = false;
};

} // namespace wvq::sim
