/*
 * Turns the parsed storage document into a list of displays and searches it by linear scan;
 * malformed input shortens the list, down to an empty one, instead of raising an error.
 */
#include "schedule/registry.hpp"

namespace wvq::control::schedule {

namespace {

// A wrong type or an empty string counts as absent: "mac": "" reads as no address, and a numeric
// id drops its entry.
std::optional<std::string> Text(const nlohmann::json& object, const char* key) {
    const auto field = object.find(key);
    if (field == object.end() || !field->is_string() || field->get_ref<const std::string&>().empty())
        return std::nullopt;
    return field->get<std::string>();
}

} // namespace

// The pointers aim into `displays` and dangle once that vector reallocates or the registry is
// destroyed.
std::vector<const Display*> Registry::InGroup(const std::string& group_id) const {
    std::vector<const Display*> members;
    for (const Display& display : displays)
        if (display.group_id == group_id) members.push_back(&display);
    return members;
}

// Ids are not checked for duplicates on reading; the first one listed wins.
const Display* Registry::Find(const std::string& display_id) const {
    for (const Display& display : displays)
        if (display.id == display_id) return &display;
    return nullptr;
}

Registry ReadRegistry(const nlohmann::json& document) {
    Registry registry;
    if (!document.is_object()) return registry;
    const auto member = document.find("registry");
    if (member == document.end() || !member->is_object()) return registry;
    const auto displays = member->find("displays");
    if (displays == member->end() || !displays->is_array()) return registry;
    for (const nlohmann::json& entry : *displays) {
        if (!entry.is_object()) continue;
        auto id = Text(entry, "id"), ip = Text(entry, "ip"), group = Text(entry, "group_id");
        if (!id || !ip || !group) continue;
        // Values are matched to the fields of Display by position, so both orders must change
        // together.
        registry.displays.push_back(
            {*id, Text(entry, "name").value_or(*id), *ip, Text(entry, "mac"), Text(entry, "wake_address"), *group});
    }
    return registry;
}

} // namespace wvq::control::schedule
