#include "routes/wake_on_lan.hpp"

#include "http/body_binder.hpp"
#include "http/json_reply.hpp"
#include "log.hpp"
#include "net/mac_address.hpp"
#include "net/ipv4_address.hpp"
#include "net/wake_repeater.hpp"
#include "net/wake_sender.hpp"
#include "utf8.hpp"

#include <optional>
#include <string>

namespace wvq::control {

namespace {

constexpr std::string_view kInvalidMac = "Invalid MAC address";
constexpr std::string_view kInvalidWakeAddress = "Invalid wake address";
constexpr std::string_view kCreateFailed = "Failed to create Wake-on-LAN client";
constexpr std::string_view kSendFailed = "Failed to send Wake-on-LAN packet";
constexpr std::string_view kTooManyWakes = "Too many wake requests";

// A log value never carries more than this many characters of what a client
// sent: an 8 MB address would otherwise write 16 MB to standard error.
constexpr std::size_t kLoggedCharacters = 64;

struct WakeOnLanRequest {
    std::string MACAddress;
    std::optional<nlohmann::json> WakeAddress; // as sent; absent or null: none
};

// The body as the request record: an object whose "mac_address" (any letter
// case) is a text or null; a null body or a missing key leave it empty.
std::optional<WakeOnLanRequest> BindWakeOnLanRequest(const http::Request& request) {
    auto body = http::BindJsonBody(request);
    if (!body) return std::nullopt;
    WakeOnLanRequest record;
    if (body->is_null()) return record;
    if (!body->is_object()) return std::nullopt;
    if (const nlohmann::json* wake = http::FindField(*body, "wake_address"); wake != nullptr && !wake->is_null())
        record.WakeAddress = *wake;
    const nlohmann::json* field = http::FindField(*body, "mac_address");
    if (field == nullptr || field->is_null()) return record;
    if (!field->is_string()) return std::nullopt;
    record.MACAddress = field->get_ref<const std::string&>();
    return record;
}

// The first kLoggedCharacters characters, cut between characters.
std::string Shortened(const std::string& text) {
    std::size_t position = 0;
    for (std::size_t count = 0; count < kLoggedCharacters && position < text.size(); ++count)
        position += utf8::decode(text, position).width;
    return text.substr(0, position);
}

std::optional<in_addr> WakeAddressOf(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    return net::ParseWakeAddress(value.get_ref<const std::string&>());
}

} // namespace

http::Reply wakeOnLanRoute(const http::Request& request) {
    auto record = BindWakeOnLanRequest(request);
    if (!record) return http::ErrorResponse(request, 400, BadRequestDescription);

    auto address = ParseMacAddress(record->MACAddress);
    if (address.error) {
        std::string logged = Shortened(record->MACAddress);
        // The parser's text names the whole address too.
        std::string error = logged.size() == record->MACAddress.size() ? *address.error
                                                                         : "address " + logged + ": invalid MAC address";
        log::warn("Invalid MAC address provided", {{"mac_address", std::move(logged)}, {"error", std::move(error)}});
        return http::ErrorResponse(request, 400, kInvalidMac);
    }

    std::optional<in_addr> wake_address;
    if (record->WakeAddress) {
        wake_address = WakeAddressOf(*record->WakeAddress);
        if (!wake_address) return http::ErrorResponse(request, 400, kInvalidWakeAddress);
    }

    auto packet = net::BuildMagicPacket(address.bytes);
    if (!packet) {
        log::error(kSendFailed, {{"error", "invalid hardware address target"}});
        return http::ErrorResponse(request, 500, kSendFailed);
    }
    // Refused before anything is sent: a flood of wakes must not pile up
    // repeats (each wake's repeats hold a place for a second).
    auto repeats = net::SharedWakeRepeater().Reserve();
    if (!repeats) return http::ErrorResponse(request, 503, kTooManyWakes);
    auto targets = net::FindWakeTargets(wake_address);
    net::WakeReport report = net::SendWakeRound(*packet, targets);
    if (report.socket_error) {
        log::error(kCreateFailed, {{"error", *report.socket_error}});
        return http::ErrorResponse(request, 500, kCreateFailed);
    }
    if (report.packets_sent == 0) {
        log::error(kSendFailed, {{"error", report.FailureText()}});
        return http::ErrorResponse(request, 500, kSendFailed);
    }
    std::move(*repeats).Fill(std::move(*packet), std::move(targets));
    return http::JsonReply(request, 200, nlohmann::json::object());
}

} // namespace wvq::control
