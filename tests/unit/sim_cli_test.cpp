/*
 * Turns argument lists into options and sorts addresses into loopback and the rest, with no
 * network or file access in the tests themselves. A parse yields either options or an error text,
 * and help is a flag of its own. The tests assert that the options exist before reading them,
 * because a refused parse leaves them empty.
 */
#include "cli.hpp"

#include <gtest/gtest.h>

namespace wvq::sim {
namespace {

TEST(IsLoopbackAddress, AllowsOnlyNumericLoopback) {
    for (const char* address : {"127.0.0.1", "127.0.0.2", "127.255.255.254", "127.1.2.3", "::1"})
        EXPECT_TRUE(IsLoopbackAddress(address)) << address;
    for (const char* address : {"192.0.2.1", "0.0.0.0", "128.0.0.1", "126.255.255.255", "::", "", "localhost",
                                "::ffff:127.0.0.1", "fe80::1", "127.1", "127.0.0.1 ", "[::1]", "1.127.0.0"})
        EXPECT_FALSE(IsLoopbackAddress(address)) << address;
}

TEST(ParseCommandLine, ReadsOptionsInBothForms) {
    auto parsed = ParseCommandLine({"--listen", "127.0.0.2", "--root=/srv/d1"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->listen, "127.0.0.2");
    EXPECT_EQ(parsed.options->root, "/srv/d1");
    EXPECT_EQ(parsed.options->port, 1323);
    EXPECT_EQ(parsed.options->name, "127.0.0.2"); // the address names it by default
    EXPECT_EQ(parsed.options->screen_width, 1920);
    EXPECT_EQ(parsed.options->screen_height, 1080);

    // Port 0 is a valid value and must not be mistaken for "not given", which would yield 1323.
    parsed = ParseCommandLine({"--port=0", "--listen=::1", "--root", "r", "--name", "Foyer", "--screen", "640x360"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->port, 0);
    EXPECT_EQ(parsed.options->name, "Foyer");
    EXPECT_EQ(parsed.options->screen_width, 640);
    EXPECT_EQ(parsed.options->screen_height, 360);
}

TEST(ParseCommandLine, RefusesIncompleteOrBadArguments) {
    // 65536 is one above the largest 16-bit port, and "80x" would pass a number parser that stops
    // at the first non-digit.
    const std::vector<std::vector<std::string>> cases = {
        {"--root", "r"},
        {"--listen", "127.0.0.2"},
        {"--listen", "127.0.0.2", "--root"},
        {"--listen", "127.0.0.2", "--root", "r", "--port", "65536"},
        {"--listen", "127.0.0.2", "--root", "r", "--port", "-1"},
        {"--listen", "127.0.0.2", "--root", "r", "--port", "80x"},
        {"--listen", "127.0.0.2", "--root", "r", "--screen", "1920"},
        {"--listen", "127.0.0.2", "--root", "r", "--screen", "0x0"},
        {"--listen", "127.0.0.2", "--root", "r", "--verbose"},
        {"127.0.0.2"},
    };
    for (const auto& args : cases) {
        auto parsed = ParseCommandLine(args);
        EXPECT_FALSE(parsed.options) << testing::PrintToString(args);
        EXPECT_FALSE(parsed.error.empty()) << testing::PrintToString(args);
    }
    EXPECT_TRUE(ParseCommandLine({"--help"}).help);
}

} // namespace
} // namespace wvq::sim
