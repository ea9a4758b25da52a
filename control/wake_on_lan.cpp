/*
 * Broadcasts one UDP packet built from the hardware address in a request. The route binds the
 * body, parses the address, opens a socket and sends, and the first step that fails decides the
 * reply: 400 for the input, 500 for the socket or the send. System error details go to the log,
 * while the client gets a general text. Success means that the system accepted the packet; no
 * answer from the target machine is awaited.
 */
#include "wake_on_lan.hpp"

#include "http/body_binder.hpp"
#include "http/json_reply.hpp"
#include "log.hpp"
#include "mac_address.hpp"
#include "os_error.hpp"
#include "unique_fd.hpp"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace wvq::control {

namespace {

constexpr std::uint16_t kWakeOnLanPort = 7;
// Used only in error texts; it must be changed together with kWakeOnLanPort.
constexpr const char* kDestinationText = "255.255.255.255:7";
// 6 + 16 * 6 bytes. It only sizes the reservation; the real length comes from what is inserted.
constexpr std::size_t kPacketSize = 102;

struct WakeOnLanRequest {
    std::string MACAddress;
};

// The body as the request record: an object whose "mac_address" (any letter
// case) is a text or null; a null body or a missing key leave it empty.
std::optional<WakeOnLanRequest> BindWakeOnLanRequest(const http::Request& request) {
    auto body = http::BindJsonBody(request);
    if (!body) return std::nullopt;
    WakeOnLanRequest record;
    // Null and a missing key are not binding errors: the empty text goes on to ParseMacAddress,
    // which judges it like any other value.
    if (body->is_null()) return record;
    if (!body->is_object()) return std::nullopt;
    const nlohmann::json* field = http::FindField(*body, "mac_address");
    if (field == nullptr || field->is_null()) return record;
    if (!field->is_string()) return std::nullopt;
    record.MACAddress = field->get_ref<const std::string&>();
    return record;
}

// The socket is usable only when there is no error; it closes when this record goes out of scope,
// so it must outlive the send.
struct OpenedSocket {
    UniqueFd socket;
    std::optional<std::string> error;
};

// A UDP socket on all local addresses and a port the system picks, allowed to
// broadcast.
OpenedSocket OpenBroadcastSocket() {
    const std::string context = "listen udp 0.0.0.0:0: ";
    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return {UniqueFd(), context + "socket: " + ErrnoText(errno)};
    int on = 1;
    // Without this option the system refuses a send to the broadcast address with a permission
    // error.
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return {UniqueFd(), context + "setsockopt: " + ErrnoText(errno)};
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    // Binding now, rather than leaving it to the first send, fixes the port early and reports a
    // failure as one of opening the socket.
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return {UniqueFd(), context + "bind: " + ErrnoText(errno)};
    return {std::move(socket), std::nullopt};
}

// Asks the system for the address, because the port is known only after bind; the zero address
// stands in when the query fails.
std::string LocalAddressText(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return "0.0.0.0:0";
    char address[INET_ADDRSTRLEN] = "0.0.0.0";
    ::inet_ntop(AF_INET, &local.sin_addr, address, sizeof address);
    return std::string(address) + ":" + std::to_string(ntohs(local.sin_port));
}

// Six bytes 0xFF, then the address sixteen times; only 6-byte addresses.
std::optional<std::vector<std::uint8_t>> BuildMagicPacket(const std::vector<std::uint8_t>& address) {
    // A longer address would change the layout: 8 bytes would give 6 + 16 * 8 = 134 bytes instead
    // of 102.
    if (address.size() != 6) return std::nullopt;
    std::vector<std::uint8_t> packet(6, 0xFF);
    packet.reserve(kPacketSize);
    for (int repetition = 0; repetition < 16; ++repetition) packet.insert(packet.end(), address.begin(), address.end());
    return packet;
}

std::optional<std::string> SendMagicPacket(int fd, const std::vector<std::uint8_t>& address) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    // Address and port must be in network byte order, hence htonl and htons.
    destination.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    destination.sin_port = htons(kWakeOnLanPort);

    auto packet = BuildMagicPacket(address);
    if (!packet) return "invalid hardware address target";

    ssize_t sent;
    // A signal that interrupts the call before anything is sent only causes another try.
    do {
        sent = ::sendto(fd, packet->data(), packet->size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                        sizeof destination);
    } while (sent < 0 && errno == EINTR);
    const std::string context = "write udp " + LocalAddressText(fd) + "->" + kDestinationText + ": ";
    if (sent < 0) return context + "sendto: " + ErrnoText(errno);
    if (static_cast<std::size_t>(sent) != packet->size()) return context + "short write";
    return std::nullopt;
}

} // namespace

http::Reply wakeOnLanRoute(const http::Request& request) {
    auto record = BindWakeOnLanRequest(request);
    if (!record) return http::ErrorResponse(request, 400, BadRequestDescription);

    auto address = ParseMacAddress(record->MACAddress);
    if (address.error) {
        // The rejected text and the parser's reason are logged here, since the reply names
        // neither.
        log::warn("Invalid MAC address provided", {{"mac_address", record->MACAddress}, {"error", *address.error}});
        return http::ErrorResponse(request, 400, "Invalid MAC address");
    }

    OpenedSocket opened = OpenBroadcastSocket();
    if (opened.error) {
        log::error("Failed to create Wake-on-LAN client", {{"error", *opened.error}});
        return http::ErrorResponse(request, 500, "Failed to create Wake-on-LAN client");
    }

    // Only the descriptor number is lent here; the local record keeps ownership and closes the
    // socket on every return below.
    if (auto send_error = SendMagicPacket(opened.socket.get(), address.bytes)) {
        log::error("Failed to send Wake-on-LAN packet", {{"error", *send_error}});
        return http::ErrorResponse(request, 500, "Failed to send Wake-on-LAN packet");
    }
    return http::JsonReply(request, 200, nlohmann::json::object());
}

} // namespace wvq::control
