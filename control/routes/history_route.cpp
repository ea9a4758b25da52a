/*
 * Takes a page's list of shutdowns and hands it, one entry at a time, to a recorder function
 * installed from outside. SetHistoryRecorder has to run first: until then the route answers 503
 * without looking at the body. The whole list is bound and checked before the first entry is
 * recorded, so one bad item keeps the entire request out of the history.
 */
#include "routes/history_route.hpp"

#include "http/body_binder.hpp"
#include "http/json_reply.hpp"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace wvq::control {

namespace {

// Empty until SetHistoryRecorder runs. No lock guards it, so it must not be replaced while another
// thread may be in the route.
std::function<void(const schedule::HistoryEntry&)> g_recorder;

// A page shuts down at most what it lists; ids are the page's UUIDs.
constexpr std::size_t kMaxShutdowns = 1024;
constexpr std::size_t kMaxIdLength = 128;
constexpr const char* kInvalidBody = "Expected {\"shutdowns\": [{\"display_id\": text, \"group_id\": text}, ...]}";

// nullopt for a missing field, a value that is no text, or a text over the limit, which counts
// bytes: 128 pass, 129 do not. An empty text is returned as it is, so the caller decides whether
// it will do.
std::optional<std::string> IdOf(const nlohmann::json& entry, std::string_view field) {
    const nlohmann::json* value = http::FindField(entry, field);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    if (text.size() > kMaxIdLength) return std::nullopt;
    return text;
}

// `now` comes from the caller, so the entries of one request all bear the same time. An empty list
// is valid and leads to "recorded": 0.
std::optional<std::vector<schedule::HistoryEntry>> BindShutdowns(const http::Request& request, std::time_t now) {
    auto body = http::BindJsonBody(request);
    if (!body || !body->is_object()) return std::nullopt;
    const nlohmann::json* list = http::FindField(*body, "shutdowns");
    if (list == nullptr || !list->is_array() || list->size() > kMaxShutdowns) return std::nullopt;
    std::vector<schedule::HistoryEntry> entries;
    for (const nlohmann::json& item : *list) {
        auto display_id = IdOf(item, "display_id");
        auto group_id = IdOf(item, "group_id");
        // group_id has to be present but may be empty; display_id may not.
        if (!display_id || !group_id || display_id->empty()) return std::nullopt;
        entries.push_back({.time = now,
                           .group_id = *group_id,
                           .display_id = *display_id,
                           .action = "shutdown",
                           .result = "sent",
                           .detail = "",
                           .source = "page"});
    }
    return entries;
}

} // namespace

void SetHistoryRecorder(std::function<void(const schedule::HistoryEntry&)> recorder) { g_recorder = std::move(recorder); }

http::Reply recordShutdownsRoute(const http::Request& request) {
    if (!g_recorder) return http::ErrorResponse(request, 503, "Schedules are not running");
    auto entries = BindShutdowns(request, std::time(nullptr));
    if (!entries) return http::ErrorResponse(request, 400, kInvalidBody);
    for (const schedule::HistoryEntry& entry : *entries) g_recorder(entry);
    return http::JsonReply(request, 200, nlohmann::ordered_json{{"recorded", entries->size()}});
}

} // namespace wvq::control
