#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wvq::control {

// A parsed hardware address (6, 8 or 20 bytes), or the parser's error text.
struct MacAddressResult {
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> error;
};

// Accepts, in either letter case and nothing else:
//   6, 8 or 20 groups of two hex digits, all separated by ':' or all by '-'
//   3, 4 or 10 groups of four hex digits separated by '.'
// The error text is "address <text>: invalid MAC address", or
// "invalid MAC address" for an empty text.
MacAddressResult ParseMacAddress(std::string_view text);

} // namespace wvq::control
