#pragma once

#include "schedule/plan.hpp"

#include <ctime>
#include <map>
#include <optional>
#include <string>

namespace wvq::control::schedule {

// What the engine applied last to a group, and when.
struct Applied {
    GroupState state = GroupState::closed;
    std::time_t at = 0;
    // The planned change it applied (when the state began, or the opening a
    // wake lead ran ahead of); none under an override, or in older files.
    std::optional<std::time_t> since;
};
using AppliedStates = std::map<std::string, Applied>;

// When the controller first saw each override, by OverrideKey.
using OverridesSeen = std::map<std::string, std::time_t>;
std::string OverrideKey(const Override& entry);

// schedule-state.json beside storage.json:
// {"version": 1, "groups": {"g1": {"state": "open", "at": "2026-...+01:00", "since": "2026-...+01:00"}}},
// "since" left out where there is none.
// A missing or unreadable file is an empty record.
AppliedStates LoadAppliedStates(const std::string& path);
// The member "overrides_seen" of the same file: [{"key": ..., "seen": ...}].
OverridesSeen LoadOverridesSeen(const std::string& path);
// Written whole by rename, so a crash leaves the old or the new record.
std::optional<std::string> SaveAppliedStates(const std::string& path, const AppliedStates& states,
                                             const OverridesSeen& overrides_seen = {});

} // namespace wvq::control::schedule
