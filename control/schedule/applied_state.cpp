#include "schedule/applied_state.hpp"

#include "schedule/civil_time.hpp"
#include "storage/storage_file.hpp"

namespace wvq::control::schedule {

AppliedStates LoadAppliedStates(const std::string& path) {
    AppliedStates states;
    FileContent content = ReadWholeFile(path);
    if (content.error) return states;
    auto document = nlohmann::json::parse(content.data, nullptr, false);
    if (!document.is_object() || !document.contains("groups") || !document["groups"].is_object()) return states;
    for (const auto& [group, value] : document["groups"].items()) {
        if (!value.is_object() || !value.contains("state") || !value.contains("at")) continue;
        if (!value["state"].is_string() || !value["at"].is_string()) continue;
        const std::string state = value["state"].get<std::string>();
        auto at = ParseIsoDateTime(value["at"].get<std::string>());
        if ((state != "open" && state != "closed") || !at) continue;
        std::optional<std::time_t> since;
        if (value.contains("since") && value["since"].is_string()) since = ParseIsoDateTime(value["since"].get<std::string>());
        states[group] = {state == "open" ? GroupState::open : GroupState::closed, *at, since};
    }
    return states;
}

std::optional<std::string> SaveAppliedStates(const std::string& path, const AppliedStates& states) {
    nlohmann::ordered_json groups = nlohmann::ordered_json::object();
    for (const auto& [group, applied] : states) {
        groups[group] = {{"state", StateName(applied.state)}, {"at", FormatLocalIso(applied.at)}};
        if (applied.since) groups[group]["since"] = FormatLocalIso(*applied.since);
    }
    nlohmann::ordered_json document = {{"version", 1}, {"groups", groups}};
    return ReplaceFileAtomically(path, document.dump(2) + "\n");
}

} // namespace wvq::control::schedule
