/*
 * Pins down, with input and expected output side by side, how paths are cleaned, percent escapes
 * decoded and query strings split.
 */
#include "http/url.hpp"

#include <gtest/gtest.h>

namespace wvq::http {
namespace {

TEST(CleanPath, ResolvesDotsAndNeverClimbsAboveRoot) {
    // A rooted path drops a .. that would climb above the root, while a relative one keeps it: in
    // a/../../b the first .. cancels a and the second stays. Escapes are not decoded here, so
    // ..%2f counts as an ordinary name.
    const std::pair<std::string, std::string> cases[] = {
        {"/", "/"},
        {"//", "/"},
        {"/a//b/", "/a/b"},
        {"/a/./b/.", "/a/b"},
        {"/a/../b", "/b"},
        {"/../../etc/passwd", "/etc/passwd"},
        {"/a/b/../../..", "/"},
        {"/_app/immutable/", "/_app/immutable"},
        {"/..%2f", "/..%2f"},
        {"a/../../b", "../b"},
        {"", "."},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(CleanPath(input), expected) << input;
}

TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnes) {
    EXPECT_EQ(PercentDecode("/a%20b%2Fc"), "/a b/c");
    EXPECT_EQ(PercentDecode("a+b"), "a+b");
    EXPECT_EQ(PercentDecode("a+b", true), "a b");
    EXPECT_EQ(PercentDecode("%e4%B8%ad"), "\xe4\xb8\xad");
    for (const char* broken : {"%", "%4", "%zz", "/a%g0", "abc%"}) EXPECT_FALSE(PercentDecode(broken)) << broken;
}

TEST(ParseQuery, KeepsOrderDecodesAndSkipsBrokenPairs) {
    // Seven pieces give five pairs: bad=%zz has a broken escape and x;y=1 holds a semicolon, so
    // both are dropped.
    auto pairs = ParseQuery("=123&ip=127.0.0.5&pretty&ip=second&bad=%zz&a%20b=c+d&x;y=1");
    ASSERT_EQ(pairs.size(), 5u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"", "123"}));
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"ip", "127.0.0.5"}));
    EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"pretty", ""}));
    EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"ip", "second"}));
    EXPECT_EQ(pairs[4], (std::pair<std::string, std::string>{"a b", "c d"}));
    EXPECT_TRUE(ParseQuery("").empty());
}

} // namespace
} // namespace wvq::http
