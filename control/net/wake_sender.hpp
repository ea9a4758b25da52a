#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wvq::control::net {

// The magic packet: six bytes 0xFF, then the 6-byte address sixteen times.
// nullopt for addresses of any other length.
std::optional<std::vector<std::uint8_t>> BuildMagicPacket(const std::vector<std::uint8_t>& address);

// Where one round of a wake goes, each to UDP ports 7 and 9.
struct WakeTarget {
    std::string interface; // "" when the packet follows the routing table
    unsigned interface_index = 0;
    in_addr source{};      // the interface's own address (INADDR_ANY when routed)
    in_addr destination{};
};

// For every IPv4 interface that is up, not loopback and can broadcast: the
// limited broadcast out of it and its own directed broadcast. Without such an
// interface, the limited broadcast through the route. The wake address, when
// given, is added as a routed target.
std::vector<WakeTarget> FindWakeTargets(std::optional<in_addr> wake_address);

// What one round of sending did.
struct WakeReport {
    int packets_sent = 0;
    std::optional<std::string> socket_error; // no socket at all: nothing was tried
    std::vector<std::string> failures;       // "<interface>: write udp ...: sendmsg: ..." per failed packet
    std::string FailureText() const;         // the failures joined by "; "
};

// Sends the packet once to every target on ports 7 and 9. The outgoing
// interface is named in each packet (IP_PKTINFO), so a subnet without any
// route or gateway is reached too, and no privilege is needed.
WakeReport SendWakeRound(const std::vector<std::uint8_t>& packet, const std::vector<WakeTarget>& targets);

// The first packet is often lost while a network card wakes its link: the
// same round this many times more, 0.5 s apart (see wake_repeater).
inline constexpr int kWakeRepeats = 2;

} // namespace wvq::control::net
