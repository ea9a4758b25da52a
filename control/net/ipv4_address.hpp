#pragma once

#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>

namespace wvq::control::net {

// A plain dotted IPv4 address ("192.0.2.255"): four decimal parts and
// nothing else. Names, IPv6, multicast and 0.0.0.0 are refused, since a
// packet to any of them would not reach one machine or one subnet.
std::optional<in_addr> ParseWakeAddress(std::string_view text);

// "192.0.2.255"
std::string Ipv4Text(in_addr address);

} // namespace wvq::control::net
