/*
 * Builds wake packets and broadcasts them over UDP. FindWakeTargets lists where to send, one or
 * two targets for each usable interface plus the optional extra address, and SendWakeRound sends
 * the packet to each target on each port through one socket. A target with interface_index 0 is
 * left to the routing table; any other index ties the packet to that interface and its source
 * address. Failures are collected as text and do not stop the round, except when the socket cannot
 * be opened.
 */
#include "net/wake_sender.hpp"

#include "net/ipv4_address.hpp"
#include "os_error.hpp"
#include "unique_fd.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace wvq::control::net {

namespace {

constexpr std::uint16_t kWakePorts[] = {7, 9};

// getifaddrs also lists interfaces without an address, so the null test must come before the
// family is read.
bool CanCarryWake(const ifaddrs& entry) {
    return entry.ifa_addr != nullptr && entry.ifa_addr->sa_family == AF_INET && (entry.ifa_flags & IFF_UP) &&
           !(entry.ifa_flags & IFF_LOOPBACK) && (entry.ifa_flags & IFF_BROADCAST);
}

in_addr Broadcast() {
    in_addr address{};
    address.s_addr = htonl(INADDR_BROADCAST);
    return address;
}

// The socket's own address for error texts; if it cannot be read, the text is that of an unbound
// socket.
std::string LocalAddressText(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return "0.0.0.0:0";
    return Ipv4Text(local.sin_addr) + ":" + std::to_string(ntohs(local.sin_port));
}

// A UDP socket on all local addresses and a port the system picks, allowed
// to broadcast.
UniqueFd OpenBroadcastSocket(std::string& error) {
    const std::string context = "listen udp 0.0.0.0:0: ";
    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        error = context + "socket: " + ErrnoText(errno);
        return UniqueFd();
    }
    // Without SO_BROADCAST the system refuses sends to a broadcast address with EACCES.
    int on = 1;
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        error = context + "setsockopt: " + ErrnoText(errno);
        return UniqueFd();
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = context + "bind: " + ErrnoText(errno);
        return UniqueFd();
    }
    return socket;
}

// One packet; the error text, or nothing when it left whole.
std::optional<std::string> SendOne(int fd, const std::vector<std::uint8_t>& packet, const WakeTarget& target,
                                   std::uint16_t port) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr = target.destination;
    destination.sin_port = htons(port);
    // iovec has no const form; sendmsg only reads the bytes.
    iovec data{const_cast<std::uint8_t*>(packet.data()), packet.size()};
    msghdr message{};
    message.msg_name = &destination;
    message.msg_namelen = sizeof destination;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    // Aligned because a cmsghdr is written into it, and sized with CMSG_SPACE, which includes the
    // padding.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (target.interface_index != 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = static_cast<int>(target.interface_index);
        info.ipi_spec_dst = target.source;
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
    }
    ssize_t sent;
    do sent = ::sendmsg(fd, &message, 0);
    while (sent < 0 && errno == EINTR);
    // The socket is bound to all addresses, so getsockname would not show the source chosen
    // through IP_PKTINFO; it is taken from the target, with port 0 in the text.
    const std::string source = target.interface_index != 0 ? Ipv4Text(target.source) + ":0" : LocalAddressText(fd);
    const std::string context = "write udp " + source + "->" + Ipv4Text(target.destination) + ":" +
                                std::to_string(port) + ": ";
    // A routed packet is what sendto(2) sends; its text stays the same.
    if (sent < 0) return context + (target.interface_index != 0 ? "sendmsg: " : "sendto: ") + ErrnoText(errno);
    if (static_cast<std::size_t>(sent) != packet.size()) return context + "short write";
    return std::nullopt;
}

} // namespace

// Six bytes of 0xFF, then the address 16 times: 6 + 16 * 6 = 102 bytes. Addresses of 8 or 20
// bytes, which ParseMacAddress accepts, give nullopt here.
std::optional<std::vector<std::uint8_t>> BuildMagicPacket(const std::vector<std::uint8_t>& address) {
    if (address.size() != 6) return std::nullopt;
    std::vector<std::uint8_t> packet(6, 0xFF);
    packet.reserve(102);
    for (int repetition = 0; repetition < 16; ++repetition) packet.insert(packet.end(), address.begin(), address.end());
    return packet;
}

std::vector<WakeTarget> FindWakeTargets(std::optional<in_addr> wake_address) {
    std::vector<WakeTarget> targets;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            if (!CanCarryWake(*entry)) continue;
            // An alias ("eth0:1") sends through its device.
            std::string device = entry->ifa_name;
            // "eth0:1" becomes "eth0"; a name without a colon stays whole, since find then gives
            // npos.
            device = device.substr(0, device.find(':'));
            const unsigned index = ::if_nametoindex(device.c_str());
            // Index 0 must not get into a target of an interface, as SendOne takes it to mean a
            // routed packet.
            if (index == 0) continue;
            const in_addr own = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
            targets.push_back({entry->ifa_name, index, own, Broadcast()});
            if (entry->ifa_broadaddr != nullptr && entry->ifa_broadaddr->sa_family == AF_INET) {
                const in_addr directed = reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr;
                if (directed.s_addr != Broadcast().s_addr) targets.push_back({entry->ifa_name, index, own, directed});
            }
        }
        ::freeifaddrs(list);
    }
    // With no usable interface, or when the list cannot be read, one routed broadcast is still
    // tried, so the result is never empty.
    if (targets.empty()) targets.push_back({"", 0, {}, Broadcast()});
    if (wake_address) targets.push_back({"", 0, {}, *wake_address});
    return targets;
}

std::string WakeReport::FailureText() const {
    std::string text;
    // The separator goes before each failure but the first: "a; b".
    for (const auto& failure : failures) text += (text.empty() ? "" : "; ") + failure;
    return text;
}

WakeReport SendWakeRound(const std::vector<std::uint8_t>& packet, const std::vector<WakeTarget>& targets) {
    WakeReport report;
    std::string error;
    UniqueFd socket = OpenBroadcastSocket(error);
    if (socket.get() < 0) {
        report.socket_error = error;
        return report;
    }
    // Each target counts once per port, so three targets and two ports make six sends, each adding
    // either to packets_sent or to failures.
    for (const WakeTarget& target : targets) {
        for (const std::uint16_t port : kWakePorts) {
            if (auto failure = SendOne(socket.get(), packet, target, port)) {
                report.failures.push_back(target.interface.empty() ? *failure : target.interface + ": " + *failure);
            } else {
                ++report.packets_sent;
            }
        }
    }
    return report;
}

} // namespace wvq::control::net
