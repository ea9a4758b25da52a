/*
 * Answers whether displays can be reached, for one address from the query or for a batch from a
 * JSON body. Both routes take their states from the net probes and shape them with
 * PingResponseBody, so a batch holds for each address what a single probe would have replied. A
 * batch is first reduced to a list of distinct addresses or to a BatchFailure, which becomes a
 * 400; probing starts only once the list has passed.
 */
#include "routes/ping.hpp"

#include "http/body_binder.hpp"
#include "http/json_reply.hpp"
#include "net/batch_probe.hpp"
#include "net/probe.hpp"
#include "routes/wake_on_lan.hpp"

#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace wvq::control {

namespace {

// PingResponse: "status" before "error", both always present.
nlohmann::ordered_json PingResponseBody(std::string_view state, const std::string& error = "") {
    return nlohmann::ordered_json{{"status", state}, {"error", error}};
}

http::Reply PingResponse(const http::Request& request, unsigned status, std::string_view state,
                         const std::string& error = "") {
    return http::JsonReply(request, status, PingResponseBody(state, error));
}

// A batch's addresses, each once, in the order first named; or why not.
struct BatchFailure {
    std::string_view description;
    // Held as a copy, because the parsed body it comes from ends with ReadBatchAddresses.
    std::optional<nlohmann::json> address; // the first entry that is no address
};
using BatchAddresses = std::variant<std::vector<std::string>, BatchFailure>;

// An address is what the single probe takes: a text that is not empty.
BatchAddresses ReadBatchAddresses(const http::Request& request) {
    auto body = http::BindJsonBody(request);
    if (!body || !body->is_object()) return BatchFailure{BadRequestDescription, std::nullopt};
    const nlohmann::json* ips = http::FindField(*body, "ips");
    if (ips == nullptr || !ips->is_array()) return BatchFailure{BadRequestDescription, std::nullopt};
    std::vector<std::string> addresses;
    std::unordered_set<std::string> seen;
    for (const nlohmann::json& entry : *ips) {
        // The type is tested first because get_ref throws when the value is not a string.
        if (!entry.is_string() || entry.get_ref<const std::string&>().empty())
            return BatchFailure{kInvalidIpAddress, entry};
        const std::string& address = entry.get_ref<const std::string&>();
        // insert reports true only for a new address, so ["a", "b", "a"] yields a, b. The set has
        // no order of its own; the vector keeps the one the client used.
        if (seen.insert(address).second) addresses.push_back(address);
    }
    // Counted after duplicates are dropped: 2000 entries naming 1000 addresses pass, 1025 distinct
    // ones do not.
    if (addresses.size() > kMaxBatchAddresses) return BatchFailure{kTooManyIpAddresses, std::nullopt};
    return addresses;
}

http::Reply BatchFailureReply(const http::Request& request, const BatchFailure& failure) {
    nlohmann::ordered_json body{{"description", failure.description}};
    // Echoed with the JSON type it was sent in, so an entry 5 comes back as the number 5. The key
    // is absent when the fault is not in one entry.
    if (failure.address) body["ip"] = *failure.address;
    return http::JsonReply(request, 400, body);
}

} // namespace

http::Reply pingRoute(const http::Request& request) {
    const std::string ip = request.query_param("ip");
    if (ip.empty()) return PingResponse(request, 400, "", "missing 'ip' query parameter");
    // Every probe outcome is a 200, an offline display included; the state is in the body.
    return PingResponse(request, 200, net::ProbeStatusName(net::ProbeDisplay(ip)));
}

http::Reply batchPingRoute(const http::Request& request) {
    BatchAddresses read = ReadBatchAddresses(request);
    if (const auto* failure = std::get_if<BatchFailure>(&read)) return BatchFailureReply(request, *failure);
    const auto& addresses = std::get<std::vector<std::string>>(read);
    const std::vector<net::ProbeStatus> statuses = net::ProbeDisplays(addresses);
    // Made an object explicitly, so that an empty batch answers {} and not null.
    nlohmann::ordered_json results = nlohmann::ordered_json::object();
    // Pairs the two lists by index, which relies on ProbeDisplays returning one status per address
    // in the same order.
    for (std::size_t i = 0; i < addresses.size(); ++i)
        results[addresses[i]] = PingResponseBody(net::ProbeStatusName(statuses[i]));
    return http::JsonReply(request, 200, nlohmann::ordered_json{{"results", std::move(results)}});
}

} // namespace wvq::control
