/*
 * Reads the text of a hardware address into bytes. The character at position 2 or 4 picks the
 * grouping, and the whole text is then held to that one form. Length is checked before contents,
 * so the indexing that follows stays inside the text. A mismatch at any step leaves an empty
 * optional, which becomes the error at the end.
 */
#include "net/mac_address.hpp"

#include "hex.hpp"

namespace wvq::control {

namespace {

// Two hex digits at `text[at]`, as one byte.
std::optional<std::uint8_t> HexByte(std::string_view text, std::size_t at) {
    const int high = HexDigitValue(text[at]);
    const int low = HexDigitValue(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<std::uint8_t>(high * 16 + low);
}

bool IsAddressLength(std::size_t byte_count) { return byte_count == 6 || byte_count == 8 || byte_count == 20; }

// `digits_per_group` hex digits per group, groups joined by `separator`.
std::optional<std::vector<std::uint8_t>> ParseGroups(std::string_view text, std::size_t digits_per_group,
                                                     char separator) {
    // Counting one more separator after the last group makes the length a multiple of the stride.
    // "00:11:22:33:44:55" has 17 characters: 18 / 3 = 6 groups, 6 * 2 / 2 = 6 bytes. A dotted text
    // of 14 gives 15 / 5 = 3 groups, also 6 bytes.
    const std::size_t stride = digits_per_group + 1;
    if ((text.size() + 1) % stride != 0) return std::nullopt;
    const std::size_t groups = (text.size() + 1) / stride;
    const std::size_t byte_count = groups * digits_per_group / 2;
    if (!IsAddressLength(byte_count)) return std::nullopt;

    std::vector<std::uint8_t> bytes;
    bytes.reserve(byte_count);
    for (std::size_t group = 0; group < groups; ++group) {
        const std::size_t start = group * stride;
        // No separator follows the last group; looking for one would read past the end.
        if (group + 1 < groups && text[start + digits_per_group] != separator) return std::nullopt;
        for (std::size_t digit = 0; digit < digits_per_group; digit += 2) {
            auto byte = HexByte(text, start + digit);
            if (!byte) return std::nullopt;
            bytes.push_back(*byte);
        }
    }
    return bytes;
}

} // namespace

MacAddressResult ParseMacAddress(std::string_view text) {
    std::optional<std::vector<std::uint8_t>> bytes;
    // The shortest accepted form, "xxxx.xxxx.xxxx", has 14 characters.
    if (text.size() >= 14) {
        if (text[2] == ':' || text[2] == '-')
            bytes = ParseGroups(text, 2, text[2]);
        else if (text[4] == '.')
            bytes = ParseGroups(text, 4, '.');
    }
    if (bytes) return {std::move(*bytes), std::nullopt};
    if (text.empty()) return {{}, "invalid MAC address"};
    return {{}, "address " + std::string(text) + ": invalid MAC address"};
}

} // namespace wvq::control
