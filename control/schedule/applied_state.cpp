/*
 * Reads and writes the state file of the schedule, one JSON document with two records: what was
 * last applied to each group, and when each override was first seen. The two loaders read the file
 * independently and skip single entries they cannot use. SaveAppliedStates builds the document
 * anew without reading the old one, so a caller has to pass both records; one left out is gone
 * from the file.
 */
#include "schedule/applied_state.hpp"

#include "schedule/civil_time.hpp"
#include "storage/storage_file.hpp"

namespace wvq::control::schedule {

AppliedStates LoadAppliedStates(const std::string& path) {
    AppliedStates states;
    FileContent content = ReadWholeFile(path);
    if (content.error) return states;
    // The false turns exceptions off: broken text gives a discarded value, which the is_object()
    // test below turns into an empty record.
    auto document = nlohmann::json::parse(content.data, nullptr, false);
    if (!document.is_object() || !document.contains("groups") || !document["groups"].is_object()) return states;
    for (const auto& [group, value] : document["groups"].items()) {
        // contains() has to come before the [] reads, since [] on a constant object must not be
        // used with a missing key.
        if (!value.is_object() || !value.contains("state") || !value.contains("at")) continue;
        if (!value["state"].is_string() || !value["at"].is_string()) continue;
        const std::string state = value["state"].get<std::string>();
        auto at = ParseIsoDateTime(value["at"].get<std::string>());
        if ((state != "open" && state != "closed") || !at) continue;
        std::optional<std::time_t> since;
        // Only "state" and "at" are required. A "since" that is absent or does not parse leaves
        // the entry valid without one.
        if (value.contains("since") && value["since"].is_string()) since = ParseIsoDateTime(value["since"].get<std::string>());
        states[group] = {state == "open" ? GroupState::open : GroupState::closed, *at, since};
    }
    return states;
}

// The line breaks keep the fields apart, as in "g1\nopen\n" plus the end text. That text goes in
// as written, so the same moment spelled differently makes a different key.
std::string OverrideKey(const Override& entry) {
    return entry.group_id + "\n" + std::string(StateName(entry.state)) + "\n" + entry.until_text;
}

OverridesSeen LoadOverridesSeen(const std::string& path) {
    OverridesSeen seen;
    FileContent content = ReadWholeFile(path);
    if (content.error) return seen;
    auto document = nlohmann::json::parse(content.data, nullptr, false);
    if (!document.is_object() || !document.contains("overrides_seen") || !document["overrides_seen"].is_array())
        return seen;
    for (const auto& entry : document["overrides_seen"]) {
        if (!entry.is_object() || !entry.contains("key") || !entry.contains("seen")) continue;
        if (!entry["key"].is_string() || !entry["seen"].is_string()) continue;
        // Should a key occur twice, the later entry wins.
        if (auto at = ParseIsoDateTime(entry["seen"].get<std::string>())) seen[entry["key"].get<std::string>()] = *at;
    }
    return seen;
}

std::optional<std::string> SaveAppliedStates(const std::string& path, const AppliedStates& states,
                                             const OverridesSeen& overrides_seen) {
    nlohmann::ordered_json groups = nlohmann::ordered_json::object();
    for (const auto& [group, applied] : states) {
        groups[group] = {{"state", StateName(applied.state)}, {"at", FormatLocalIso(applied.at)}};
        if (applied.since) groups[group]["since"] = FormatLocalIso(*applied.since);
    }
    nlohmann::ordered_json document = {{"version", 1}, {"groups", groups}};
    // With nothing seen the member is left out, which LoadOverridesSeen reads back as an empty
    // record.
    if (!overrides_seen.empty()) {
        nlohmann::ordered_json seen = nlohmann::ordered_json::array();
        for (const auto& [key, at] : overrides_seen) seen.push_back({{"key", key}, {"seen", FormatLocalIso(at)}});
        document["overrides_seen"] = seen;
    }
    return ReplaceFileAtomically(path, document.dump(2) + "\n");
}

} // namespace wvq::control::schedule
