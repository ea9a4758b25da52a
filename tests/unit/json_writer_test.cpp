/*
 * Fixes the exact text that write and format_number produce, in compact and indented form. Compact
 * and Pretty unwrap the optional result for the tables, while the failure tests look at the
 * optional itself. Numbers, strings and layout are compared byte for byte, so a change in
 * rounding, escaping or indentation shows up here. A value that JSON cannot express has to make
 * the whole call fail.
 */
#include "http/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using wvq::json::format_number;
using wvq::json::write;

std::string Compact(const json& value) {
    auto text = write(value, false);
    EXPECT_TRUE(text.has_value());
    // The placeholder matches no expected text, so a failed write is reported by the caller's
    // comparison too and the remaining rows still run.
    return text.value_or("<failed>");
}

std::string Pretty(const json& value) {
    auto text = write(value, true);
    EXPECT_TRUE(text.has_value());
    return text.value_or("<failed>");
}

struct NumberCase {
    const char* name;
    json value;
    const char* expected;
};

TEST(JsonWriterTest, NumbersAsShortestDoubles) {
    // Plain digits are expected from 1e-6 up to just below 1e21 and an exponent outside that
    // range, so 1e-7 and 1e21 are the first values past each edge. For 2^60, which is
    // 1152921504606846976, the 16 digits 1152921504606847 already identify the double, and three
    // zeros fill the rest.
    const NumberCase cases[] = {
        {"zero", 0, "0"},
        {"negative zero", -0.0, "-0"},
        {"one", 1, "1"},
        {"fraction", 1.5, "1.5"},
        {"tenth", 0.1, "0.1"},
        {"fraction with integer part", 123456.789, "123456.789"},
        {"below the exponent limit", 1e20, "100000000000000000000"},
        {"largest below 1e21", 999999999999999900000.0, "999999999999999900000"},
        {"exponent limit", 1e21, "1e+21"},
        {"large, many digits", 123456789012345678901234.0, "1.2345678901234569e+23"},
        {"three-digit exponent", 1e100, "1e+100"},
        {"largest double", 1.7976931348623157e308, "1.7976931348623157e+308"},
        {"smallest plain", 1e-6, "0.000001"},
        {"small plain with digits", 0.000123, "0.000123"},
        {"below the plain limit", 1e-7, "1e-7"},
        {"negative small", -1.5e-9, "-1.5e-9"},
        {"two-digit negative exponent", 1.5e-10, "1.5e-10"},
        {"smallest subnormal", -5e-324, "-5e-324"},
        // Integers go through double: precision is lost above 2^53 and only
        // the shortest digits are kept, padded with zeros.
        {"2^53 + 1 as integer", std::int64_t{9007199254740993}, "9007199254740992"},
        {"2^60 as integer", std::int64_t{1} << 60, "1152921504606847000"},
        {"int64 min", std::numeric_limits<std::int64_t>::min(), "-9223372036854776000"},
        {"uint64 max", std::numeric_limits<std::uint64_t>::max(), "18446744073709552000"},
        {"negative integer", -42, "-42"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Compact(c.value), c.expected) << c.name;
        // A number on its own has nothing to indent, so both forms have to agree.
        EXPECT_EQ(Pretty(c.value), c.expected) << c.name;
    }
}

TEST(JsonWriterTest, FormatNumberMatchesWriter) {
    EXPECT_EQ(format_number(-0.0), "-0");
    EXPECT_EQ(format_number(2.5e-7), "2.5e-7");
    EXPECT_EQ(format_number(1e21), "1e+21");
}

TEST(JsonWriterTest, NonFiniteNumbersFail) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(format_number(nan).has_value());
    EXPECT_FALSE(format_number(-inf).has_value());
    // The library's own dump would print null here; this writer is expected to refuse instead.
    EXPECT_FALSE(write(json(inf), false).has_value());
    // The bad value sits behind a good one inside a nested array, so the failure has to travel up
    // and no partial text may be returned.
    EXPECT_FALSE(write(json{{"a", json::array({1, nan})}}, true).has_value());
    EXPECT_FALSE(write(ordered_json{{"a", inf}}, false).has_value());
}

TEST(JsonWriterTest, ValuesWithoutJsonTextFail) {
    // Binary and discarded values can exist in the library's type but have no JSON notation.
    EXPECT_FALSE(write(json::binary({1, 2}), false).has_value());
    EXPECT_FALSE(write(json{{"a", json(json::value_t::discarded)}}, false).has_value());
}

struct StringCase {
    const char* name;
    std::string input;
    std::string expected; // without the surrounding quotes
};

TEST(JsonWriterTest, StringEscapes) {
    const StringCase cases[] = {
        {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
        {"short escapes", "\n\r\t\b\f", "\\n\\r\\t\\b\\f"},
        {"other control bytes, lower-case hex", std::string("\x00\x01\x1f\x1b", 4), "\\u0000\\u0001\\u001f\\u001b"},
        {"HTML characters", "<a href='x'>&", "\\u003ca href='x'\\u003e\\u0026"},
        {"slash and DEL stay raw", "/\x7f", "/\x7f"},
        {"non-ASCII stays raw", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u2028b\\u2029"},
        {"a real U+FFFD stays raw", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"stray byte", "a\xFF" "b", "a\\ufffdb"},
        {"lone continuation byte", "\x80", "\\ufffd"},
        {"cut short at the end", "a\xC3", "a\\ufffd"},
        {"cut short, one escape per byte", "\xE2\x82x", "\\ufffd\\ufffdx"},
        {"encoded surrogate", "\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},
        {"overlong slash", "\xC0\xAF", "\\ufffd\\ufffd"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Compact(json(c.input)), "\"" + c.expected + "\"") << c.name;
    }
}

TEST(JsonWriterTest, KeysAreEscapedAndSortedByBytes) {
    // The order follows the raw keys, not their escaped text: "<" is 0x3C and comes before "B" at
    // 0x42, whereas the backslash of its escaped form, 0x5C, would put it after. The two-byte key
    // starts with 0xC3 and comes last.
    const json value = {{"b", 1}, {"\xC3\xA9", 2}, {"B", 3}, {"a", 4}, {"<k>", 5}};
    EXPECT_EQ(Compact(value), "{\"\\u003ck\\u003e\":5,\"B\":3,\"a\":4,\"b\":1,\"\xC3\xA9\":2}");
}

TEST(JsonWriterTest, CompactHasNoWhiteSpace) {
    EXPECT_EQ(Compact(json::parse(R"({"b":1,"a":[true,null]})")), R"({"a":[true,null],"b":1})");
    // Spaces between tokens vanish, but the one inside the string has to survive.
    EXPECT_EQ(Compact(json::parse(R"({ "x" : [ { } , [ ] , "a b" ] })")), R"({"x":[{},[],"a b"]})");
}

TEST(JsonWriterTest, PrettyLayout) {
    // Each level adds two spaces, and the text ends without a line break.
    EXPECT_EQ(Pretty(json::parse(R"({"b":1,"a":[true,null]})")),
              "{\n  \"a\": [\n    true,\n    null\n  ],\n  \"b\": 1\n}");
    // Empty objects and arrays stay on one line at any depth; only containers with content are
    // opened up.
    EXPECT_EQ(Pretty(json::parse(R"({"a":{},"b":[],"c":[{},[[]],{"d":{}}]})")),
              "{\n"
              "  \"a\": {},\n"
              "  \"b\": [],\n"
              "  \"c\": [\n"
              "    {},\n"
              "    [\n"
              "      []\n"
              "    ],\n"
              "    {\n"
              "      \"d\": {}\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(Pretty(json::object()), "{}");
    EXPECT_EQ(Pretty(json::array()), "[]");
    EXPECT_EQ(Pretty(json("<b>")), "\"\\u003cb\\u003e\"");
    EXPECT_EQ(Pretty(nullptr), "null");
}

TEST(JsonWriterTest, OrderedJsonKeepsInsertionOrder) {
    ordered_json value;
    value["status"] = "app_online";
    value["error"] = "";
    // The nested object has to be ordered_json as well. Its keys z and a are out of alphabetical
    // order so that any sorting would show.
    value["nested"] = ordered_json{{"z", 1}, {"a", 2}};
    EXPECT_EQ(write(value, false), R"({"status":"app_online","error":"","nested":{"z":1,"a":2}})");
    EXPECT_EQ(write(value, true),
              "{\n  \"status\": \"app_online\",\n  \"error\": \"\",\n  \"nested\": {\n    \"z\": 1,\n    \"a\": 2\n  }\n}");
}

TEST(JsonWriterTest, DeepNestingDoesNotExhaustTheStack) {
    // With 200000 levels, a writer that calls itself once per level would risk running out of
    // stack.
    const std::string nested = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_EQ(write(json::parse(nested), false), nested);

    // Indentation grows with the square of the depth: 1000 levels already take about 2 million
    // spaces, and 200000 would take about 80 billion. Hence the smaller depth.
    const auto pretty = write(json::parse(std::string(1000, '[') + std::string(1000, ']')), true);
    ASSERT_TRUE(pretty.has_value());
    // Only both ends are compared. Six characters cover the outermost bracket, a line break and
    // the second bracket with its two spaces.
    EXPECT_EQ(pretty->substr(0, 6), "[\n  [\n");
    EXPECT_EQ(pretty->substr(pretty->size() - 6), "\n  ]\n]");
}

} // namespace
