/*
 * Keeps what the simulated display remembers between requests: a bounded log of calls, the fault
 * to inject, the screen, the latest key inputs and the halt mark. Each public method locks the one
 * mutex itself and hands out copies, so callers hold no reference into the shared state. The
 * screen is replaced by ShowHtml and ShowFile, changed in place by ApplyKeys, and read back by
 * Screen and Describe.
 */
#include "agent_state.hpp"

namespace wvq::sim {

using nlohmann::ordered_json;

void AgentState::Record(std::string method, std::string path, std::string_view body) {
    // Built before the lock is taken, so copying the body holds up no other thread. A body of
    // 65536 bytes is still kept; one byte more is stored as "", which Log reports as null.
    LogEntry entry{std::move(method), std::move(path), std::string(body.size() <= kLoggedBodyLimit ? body : "")};
    std::lock_guard lock(mutex_);
    log_bytes_ += entry.bytes();
    log_.push_back(std::move(entry));
    // The oldest entries go until both limits hold, but the newest stays even if it alone exceeds
    // the byte limit. The size is subtracted first, since pop_front destroys the entry.
    while (log_.size() > kLogLimit || (log_bytes_ > kLogByteLimit && log_.size() > 1)) {
        log_bytes_ -= log_.front().bytes();
        log_.pop_front();
    }
}

nlohmann::ordered_json AgentState::Log() const {
    std::deque<LogEntry> entries;
    {
        std::lock_guard lock(mutex_);
        entries = log_;
    }
    // Parsed here, outside the lock, and only ever moved: copying a value
    // recurses once per level of nesting.
    ordered_json log = ordered_json::array();
    for (auto& entry : entries) {
        // With exceptions off, malformed text parses to a discarded value, which the next line
        // turns into null.
        ordered_json body = entry.body.empty() ? ordered_json() : ordered_json::parse(entry.body, nullptr, false);
        if (body.is_discarded()) body = nullptr;
        ordered_json item = ordered_json::object();
        item["method"] = std::move(entry.method);
        item["path"] = std::move(entry.path);
        item["body"] = std::move(body);
        log.push_back(std::move(item));
    }
    return log;
}

void AgentState::ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
    log_bytes_ = 0;
}

void AgentState::SetFault(Fault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

Fault AgentState::CurrentFault() const {
    std::lock_guard lock(mutex_);
    return fault_;
}

void AgentState::ShowHtml(std::string html) {
    std::lock_guard lock(mutex_);
    shown_ = Shown{Shown::Kind::html, std::move(html), 0, 0};
}

void AgentState::ShowFile(std::string path, std::uint64_t size) {
    std::lock_guard lock(mutex_);
    shown_ = Shown{Shown::Kind::file, std::move(path), size, 0};
}

void AgentState::ApplyKeys(const std::vector<KeyInput>& inputs) {
    std::lock_guard lock(mutex_);
    // One lock spans the batch, so a reader sees none or all of its effects.
    for (const KeyInput& input : inputs) {
        ApplyKey(shown_, input.key, input.action);
        if (keys_.size() == kKeyLimit) keys_.pop_front();
        keys_.push_back(input);
    }
}

Shown AgentState::Screen() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

void AgentState::MarkHalted() {
    std::lock_guard lock(mutex_);
    halted_ = true;
}

bool AgentState::Halted() const {
    std::lock_guard lock(mutex_);
    return halted_;
}

nlohmann::ordered_json AgentState::Describe() const {
    std::lock_guard lock(mutex_);
    ordered_json shown = nullptr;
    if (shown_.kind == Shown::Kind::html) shown = {{"kind", "html"}, {"html", shown_.text}};
    if (shown_.kind == Shown::Kind::file) shown = {{"kind", "file"}, {"path", shown_.text}, {"page", shown_.page}};
    ordered_json keys = ordered_json::array();
    for (const KeyInput& input : keys_) keys.push_back({{"key", input.key}, {"action", input.action}});
    return ordered_json{{"shown", shown}, {"keys", keys}, {"halted", halted_}};
}

} // namespace wvq::sim
