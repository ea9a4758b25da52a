#include "net/ipv4_address.hpp"

#include <arpa/inet.h>

namespace wvq::control::net {

std::optional<in_addr> ParseWakeAddress(std::string_view text) {
    // inet_pton takes exactly four decimal parts without leading zeros, unlike
    // inet_aton, which would also read "1", "0x7f.1" or "010.0.0.1".
    if (text.empty() || text.size() > 15) return std::nullopt;
    const std::string copy(text);
    in_addr address{};
    if (::inet_pton(AF_INET, copy.c_str(), &address) != 1) return std::nullopt;
    const std::uint32_t host_order = ntohl(address.s_addr);
    if (host_order == 0) return std::nullopt;
    if ((host_order >> 28) == 0xE) return std::nullopt; // 224.0.0.0/4
    return address;
}

std::string Ipv4Text(in_addr address) {
    char text[INET_ADDRSTRLEN] = "0.0.0.0";
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

} // namespace wvq::control::net
