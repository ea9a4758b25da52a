/*
 * Checks the MAC address parser with one table of texts that must give exact bytes and one of
 * texts that must be refused. Accepted are 6, 8 or 20 bytes, written as hex pairs joined by colons
 * or hyphens or as groups of four digits joined by dots, in either case of letters. For each
 * refused text in the table the error is compared whole and the bytes must be empty.
 */
#include "net/mac_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using wvq::control::ParseMacAddress;
using Bytes = std::vector<std::uint8_t>;

const Bytes kSix{0xD4, 0x81, 0xA6, 0xC4, 0xBF, 0x3F};
const Bytes kEight{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};

// Gives 0xA0 to 0xB3, the same sequence that TwentyText spells out, so the two have to change
// together.
Bytes Twenty() {
    Bytes bytes;
    for (int i = 0; i < 20; ++i) bytes.push_back(static_cast<std::uint8_t>(0xA0 + i));
    return bytes;
}

// "a0:a1:...:b3" with the given separator, or "a0a1.a2a3...." in groups of four.
std::string TwentyText(char separator) {
    std::string text;
    const char* hex = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        const int byte = 0xA0 + i;
        // A colon or hyphen goes before each byte but the first, a dot only before bytes with an
        // even index, which leaves two bytes to a group.
        if (i > 0 && (separator != '.' || i % 2 == 0)) text += separator;
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}

TEST(MacAddress, AcceptsEveryForm) {
    const struct {
        std::string text;
        Bytes bytes;
    } cases[] = {
        {"D4:81:A6:C4:BF:3F", kSix},
        {"d4:81:a6:c4:bf:3f", kSix},
        {"d4:81:A6:c4:Bf:3F", kSix},
        {"D4-81-A6-C4-BF-3F", kSix},
        {"d4-81-a6-c4-bf-3f", kSix},
        {"D481.A6C4.BF3F", kSix},
        {"d481.a6c4.bf3f", kSix},
        {"00:11:22:33:44:55:66:77", kEight},
        {"00-11-22-33-44-55-66-77", kEight},
        {"0011.2233.4455.6677", kEight},
        {TwentyText(':'), Twenty()},
        {TwentyText('-'), Twenty()},
        {TwentyText('.'), Twenty()},
        {"00:00:00:00:00:00", Bytes(6, 0)},
        {"ff:ff:ff:ff:ff:ff", Bytes(6, 0xFF)},
    };
    for (const auto& c : cases) {
        auto result = ParseMacAddress(c.text);
        EXPECT_FALSE(result.error) << c.text << ": " << result.error.value_or("");
        EXPECT_EQ(result.bytes, c.bytes) << c.text;
    }
}

// Some cases miss by very little: D4:81:A6:C4:B:F3F has the usual 17 characters with one separator
// out of place, and +4 would pass if the groups were read with strtol, which takes a sign.
TEST(MacAddress, RefusesEverythingElse) {
    const std::string cases[] = {
        // mixed separators
        "D4:81:A6:C4-BF:3F",
        "D4-81:A6:C4:BF:3F",
        "D4:81:A6:C4:BF-3F",
        "d481.a6c4-bf3f",
        // short or long groups, missing leading zeros
        "D4:81:A6:C4:BF:3",
        "4:81:A6:C4:BF:3F",
        "D4:81:A6:C4:BF:3F0",
        "D4:81:A6:C4:B:F3F",
        "d48.1a6c4.bf3f",
        "d481.a6c4.bf3",
        "d481.a6c4.bf3f0",
        // white space anywhere
        " D4:81:A6:C4:BF:3F",
        "D4:81:A6:C4:BF:3F ",
        "D4: 81:A6:C4:BF:3F",
        "D4:81:A6:C4:BF:3F\n",
        "d481.a6c4.bf3f\t",
        // other byte counts
        "D4:81:A6:C4:BF",
        "D4:81:A6:C4:BF:3F:00",
        "00:11:22:33:44:55:66:77:88:99",
        "d481.a6c4",
        "d481.a6c4.bf3f.0011.2233",
        // separators where they are not allowed or stray ones
        "D4:81:A6:C4:BF:3F:",
        ":D4:81:A6:C4:BF:3F",
        "D4::81:A6:C4:BF:3F",
        "D4.81.A6.C4.BF.3F",
        "D4_81_A6_C4_BF_3F",
        "D481:A6C4:BF3F",
        "D481-A6C4-BF3F",
        "D481A6C4BF3F",
        // not hexadecimal
        "G4:81:A6:C4:BF:3F",
        "0x:81:A6:C4:BF:3F",
        "+4:81:A6:C4:BF:3F",
        "d481.a6c4.bf3g",
        "D4:81:A6:C4:BF:\xC3\xA4",
    };
    for (const auto& text : cases) {
        auto result = ParseMacAddress(text);
        // Must hold before the error is dereferenced, so the first text wrongly accepted ends the
        // loop.
        ASSERT_TRUE(result.error) << text;
        EXPECT_EQ(*result.error, "address " + text + ": invalid MAC address");
        EXPECT_TRUE(result.bytes.empty()) << text;
    }
}

// With no text to quote, the error lacks the address part that the other refusals carry.
TEST(MacAddress, EmptyTextHasTheShortError) {
    auto result = ParseMacAddress("");
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, "invalid MAC address");
}

} // namespace
