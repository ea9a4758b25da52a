#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace wvq::control::schedule {

// A display as the page keeps it in the member "registry".
struct Display {
    std::string id;
    std::string name;
    std::string ip;
    std::optional<std::string> mac;
    std::optional<std::string> wake_address;
    std::string group_id;
};

struct Registry {
    std::vector<Display> displays; // in the page's order
    std::vector<const Display*> InGroup(const std::string& group_id) const;
    const Display* Find(const std::string& display_id) const;
};

// The displays of the member "registry" ({"version": 1, "groups": [...],
// "displays": [...]}). The page checks the member before it writes it; an
// entry that lacks what the engine needs (an id, a group, an address) is
// left out. Members the engine does not use are ignored.
Registry ReadRegistry(const nlohmann::json& document);

} // namespace wvq::control::schedule
