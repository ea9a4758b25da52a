/*
 * Runs tables of texts through the JSON entry points: BindJsonBody for a whole request, ReadJson
 * with an explicit extent, and ParseJsonDocument for a text that must be one value; FindField's
 * key lookup comes last. Bound values and documents are compared as written text by way of
 * Written. ReadJson results are compared as json values by ExpectRead, with added checks of type
 * and sign for numbers. In the tables nullopt means failure, while a JSON null is a successful
 * result.
 */
#include "http/body_binder.hpp"
#include "http/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

using nlohmann::json;
using wvq::http::BindJsonBody;
using wvq::http::FindField;
using wvq::http::JsonExtent;
using wvq::http::ParseJsonDocument;
using wvq::http::ReadJson;
using wvq::http::Request;

// Both markers sit at the very top of the 64-bit range, so the lengths that rows declare
// literally, 0 and 4, cannot be mistaken for them.
constexpr std::uint64_t kBodySize = ~std::uint64_t{0}; // declare the body's real length
constexpr std::uint64_t kUndeclared = ~std::uint64_t{0} - 1;  // no Content-Length (chunked)

Request MakeRequest(std::optional<std::string> content_type, std::string body, std::uint64_t content_length) {
    Request request;
    request.method = "POST";
    // A nullopt type adds no header at all, which is a different case from a header with an empty
    // value.
    if (content_type) request.headers.emplace_back("content-type", *content_type);
    // Has to read the size before the body is moved into the request below. With kUndeclared
    // neither branch runs and content_length keeps its initial state.
    if (content_length == kBodySize) request.content_length = body.size();
    else if (content_length != kUndeclared) request.content_length = content_length;
    request.body = std::move(body);
    return request;
}

// Bound values are compared by their written form, which also tells -0 from 0.
std::optional<std::string> Written(const std::optional<json>& value) {
    // Keeps a failed bind apart from a bound null, which is written as the text "null".
    if (!value) return std::nullopt;
    return wvq::json::write(*value, false);
}

// One row for BindJsonBody. Tests that fix the content type themselves leave that column as an
// empty string, which they do not read.
struct BindCase {
    const char* name;
    std::optional<std::string> content_type;
    std::string body;
    std::uint64_t content_length;
    std::optional<std::string> expected; // compact JSON; nullopt: binding fails
};

// The body is good in nearly every row, so the header decides. Anything from the semicolon on is
// ignored and white space around the type is trimmed, even a no-break space (C2 A0). What remains
// must equal "application/json" exactly, in lower case: neither a longer name such as
// "application/jsonx" nor a "+json" suffix will do.
TEST(BodyBinderTest, MediaType) {
    const std::string body = R"({"a":1})";
    const BindCase cases[] = {
        {"plain", "application/json", body, kBodySize, R"({"a":1})"},
        {"charset parameter", "application/json; charset=utf-8", body, kBodySize, R"({"a":1})"},
        {"white space around", " application/json ; charset=utf-8", body, kBodySize, R"({"a":1})"},
        {"empty parameter list", "application/json;", body, kBodySize, R"({"a":1})"},
        {"tab and no-break space trimmed", "\tapplication/json\xC2\xA0", body, kBodySize, R"({"a":1})"},
        {"letter case matters", "Application/JSON", body, kBodySize, std::nullopt},
        {"text/plain", "text/plain", body, kBodySize, std::nullopt},
        {"missing", std::nullopt, body, kBodySize, std::nullopt},
        {"empty", "", body, kBodySize, std::nullopt},
        {"suffix type", "application/problem+json", body, kBodySize, std::nullopt},
        {"prefix only", "application/jsonx", body, kBodySize, std::nullopt},
        {"XML refused", "application/xml", body, kBodySize, std::nullopt},
        {"text XML refused", "text/xml", body, kBodySize, std::nullopt},
        {"form refused", "application/x-www-form-urlencoded", "a=1", kBodySize, std::nullopt},
        {"multipart refused", "multipart/form-data; boundary=x", body, kBodySize, std::nullopt},
    };
    for (const auto& c : cases) {
        // The row's name is printed on failure, because all rows share this one line.
        EXPECT_EQ(Written(BindJsonBody(MakeRequest(c.content_type, c.body, c.content_length))), c.expected)
            << c.name;
    }
}

// A declared length of 0 decides first: the result is null whatever the content type, and even
// "{broken" is not parsed. Without a declared length, or with one above 0, the body is read as
// JSON, and then an empty or blank text fails because it holds no value.
TEST(BodyBinderTest, DeclaredEmptyBodyBindsNull) {
    const BindCase cases[] = {
        {"no content type", std::nullopt, "", 0, "null"},
        {"any content type", "text/plain", "", 0, "null"},
        {"body not looked at", "application/json", "{broken", 0, "null"},
        {"chunked and empty", "application/json", "", kUndeclared, std::nullopt},
        {"declared length but nothing sent", "application/json", "", 4, std::nullopt},
        {"only white space", "application/json", " \r\n\t", kBodySize, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written(BindJsonBody(MakeRequest(c.content_type, c.body, c.content_length))), c.expected)
            << c.name;
    }
}

// Reading stops where the first value is complete, so "1 2" binds 1, and "01" binds 0 because a
// number may not go on after a leading zero. An error before that point still fails the bind: a
// missing value, a missing bracket, a comment or a number too large for a double.
TEST(BodyBinderTest, FirstValueOnly) {
    const BindCase cases[] = {
        {"trailing text", "", R"({"a":1} trailing)", kBodySize, R"({"a":1})"},
        {"second value", "", "1 2", kBodySize, "1"},
        {"extra bracket", "", "[1,2]]", kBodySize, "[1,2]"},
        {"literal followed by digit", "", "true1", kBodySize, "true"},
        {"leading zero ends the number", "", "01", kBodySize, "0"},
        {"leading white space", "", "\n  \"x\"", kBodySize, R"("x")"},
        {"null value", "", "null", kBodySize, "null"},
        {"syntax error in the value", "", R"({"a":})", kBodySize, std::nullopt},
        {"value cut short", "", R"({"a":1)", kBodySize, std::nullopt},
        {"literal cut short", "", "tru", kBodySize, std::nullopt},
        {"not JSON", "", "mac_address=1", kBodySize, std::nullopt},
        {"comment", "", "/* x */ 1", kBodySize, std::nullopt},
        {"byte order mark", "", "\xEF\xBB\xBF{}", kBodySize, std::nullopt},
        {"number overflow", "", "[1e400]", kBodySize, std::nullopt},
        {"raw control byte in string", "", "\"a\tb\"", kBodySize, std::nullopt},
    };
    for (const auto& c : cases) {
        // The content type is fixed to the accepted one, so a row can fail only because of its
        // body.
        EXPECT_EQ(Written(BindJsonBody(MakeRequest("application/json", c.body, c.content_length))), c.expected)
            << c.name;
    }
}

// How accepted text turns into values. A repeated key keeps its last value. "-0" stays negative,
// also inside containers. An integer beyond 64 bits becomes the nearest double. Bytes that are not
// UTF-8, and lone surrogate escapes, turn into U+FFFD (EF BF BD) within strings but are errors
// elsewhere.
TEST(BodyBinderTest, DecodedValues) {
    // "-01" shows the effect of position. On its own it binds -0 and the 1 is ignored as trailing
    // text; in "[-01]" the 1 stands where a comma or bracket must follow, so the whole bind fails.
    const BindCase cases[] = {
        {"repeated key, last wins", "", R"({"a":1,"a":{"b":2}})", kBodySize, R"({"a":{"b":2}})"},
        {"negative zero", "", "-0", kBodySize, "-0"},
        {"negative zero in containers", "", R"([-0,{"k":-0},-0.5,-0e1,1e-0])", kBodySize, R"([-0,{"k":-0},-0.5,-0,1])"},
        {"negative zero then digit", "", "-01", kBodySize, "-0"},
        {"negative zero then digit inside array", "", "[-01]", kBodySize, std::nullopt},
        {"'-0' inside a string untouched", "", R"(["\"-0", "-0"])", kBodySize, R"(["\"-0","-0"])"},
        {"large integer through double", "", "123456789012345678901234", kBodySize, "1.2345678901234569e+23"},
        {"invalid UTF-8 in a string", "", "\"a\xFF\xC3\"", kBodySize, "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"invalid UTF-8 outside strings", "", "[\xFF]", kBodySize, std::nullopt},
        {"lone high surrogate", "", R"("\ud800x")", kBodySize, "\"\xEF\xBF\xBDx\""},
        {"lone low surrogate", "", R"("\uDC00")", kBodySize, "\"\xEF\xBF\xBD\""},
        {"surrogate pair", "", R"("\ud83d\ude00")", kBodySize, "\"\xF0\x9F\x98\x80\""},
        {"high surrogate before a pair", "", R"("\ud800\ud83d\ude00")", kBodySize, "\"\xEF\xBF\xBD\xF0\x9F\x98\x80\""},
        {"escaped backslash before u", "", R"("\\ud800")", kBodySize, R"("\\ud800")"},
        {"surrogate-like escape outside a string", "", R"(\ud800)", kBodySize, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written(BindJsonBody(MakeRequest("application/json", c.body, c.content_length))), c.expected)
            << c.name;
    }
}

TEST(BodyBinderTest, NestingLimit) {
    // nested(2) gives "[[]]": the depth counts the open brackets at the innermost point.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // 10000 levels are the deepest accepted and one more is refused, which pins the limit from
    // both sides.
    EXPECT_TRUE(BindJsonBody(MakeRequest("application/json", nested(10000), kBodySize)).has_value());
    EXPECT_FALSE(BindJsonBody(MakeRequest("application/json", nested(10001), kBodySize)).has_value());
    // A very long run of opening braces must also come back as an ordinary failed bind, not as a
    // crash.
    EXPECT_FALSE(BindJsonBody(MakeRequest("application/json", std::string(500000, '{'), kBodySize)).has_value());
}

// The reader on its own, in both extents. `expected` nullopt: an error.
struct ReadCase {
    const char* name;
    std::string text;
    std::optional<json> expected;
};

// Both tables of single texts and the test of the two extents go through here, so each row also
// checks the pairing of value and error.
void ExpectRead(const ReadCase& c, JsonExtent extent) {
    const auto document = ReadJson(c.text, extent);
    // Compares the optionals: two empty ones are equal, and an empty one never equals a JSON null.
    // Numbers compare by value across types, so 1 equals 1.0 here; the Numbers test looks at the
    // type separately.
    EXPECT_EQ(document.value, c.expected) << c.name;
    // Exactly one of the two must be present: a value with no error text, or an error text with no
    // value.
    EXPECT_EQ(document.error.empty(), document.value.has_value()) << c.name << ": " << document.error;
}

// Raw literals, R"(...)", hand the backslashes to the reader under test. In ordinary literals the
// C++ compiler resolves them first, which is how the rows get raw control bytes and broken UTF-8
// into the text.
TEST(ReadJsonTest, Strings) {
    // A surrogate pair is joined into one code point: d83d and de00 give 0x10000 + (0x3d << 10) +
    // 0x200 = 0x1F600, written F0 9F 98 80. A half without its partner becomes one U+FFFD and the
    // escape after it is still read normally. Malformed UTF-8 costs one U+FFFD per byte, so the
    // three bytes ED A0 80 give three. Texts with a NUL pass their length, since a plain literal
    // would end there.
    const ReadCase cases[] = {
        {"every short escape", R"("\"\\\/\b\f\n\r\t")", json("\"\\/\b\f\n\r\t")},
        {"escapes between plain runs", R"("a\nb\tc")", json("a\nb\tc")},
        {"\\u escapes of 1, 2 and 3 bytes", R"("\u0041\u00e9\u20AC")", json("A\xC3\xA9\xE2\x82\xAC")},
        {"\\u0000 kept", R"("a\u0000b")", json(std::string("a\0b", 3))},
        {"surrogate pair, upper case hex", R"("\uD83D\uDE00")", json("\xF0\x9F\x98\x80")},
        {"lone high surrogate at the end", R"("\ud800")", json("\xEF\xBF\xBD")},
        {"high surrogate before a plain escape", R"("\ud800\u0041")", json("\xEF\xBF\xBD" "A")},
        {"high surrogate before an escaped quote", R"("\ud800\"")", json("\xEF\xBF\xBD\"")},
        {"low before high", R"("\udc00\ud800")", json("\xEF\xBF\xBD\xEF\xBF\xBD")},
        {"two high surrogates, then a low one", R"("\ud800\udbff\udfff")", json("\xEF\xBF\xBD\xF4\x8F\xBF\xBF")},
        {"well-formed UTF-8 kept", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\"", json("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD")},
        {"lone continuation byte", "\"a\x80z\"", json("a\xEF\xBF\xBDz")},
        {"overlong form, one per byte", "\"\xC0\xAF\"", json("\xEF\xBF\xBD\xEF\xBF\xBD")},
        {"truncated sequence before the quote", "\"\xE2\x82\"", json("\xEF\xBF\xBD\xEF\xBF\xBD")},
        {"encoded surrogate", "\"\xED\xA0\x80\"", json("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")},
        {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", json("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")},
        {"invalid UTF-8 in a key", "{\"k\xFF\":1}", json{{"k\xEF\xBF\xBD", 1}}},
        {"DEL is not a control character here", "\"\x7F\"", json("\x7F")},
        {"unknown escape", R"("\x41")", std::nullopt},
        {"escaped apostrophe", R"("\'")", std::nullopt},
        {"upper case \\U", R"("\U0041")", std::nullopt},
        {"short \\u escape", R"("\u12")", std::nullopt},
        {"non-hex \\u escape", R"("\u12G4")", std::nullopt},
        {"bad escape after a high surrogate", R"("\ud800\uZZZZ")", std::nullopt},
        {"raw NUL", std::string("\"a\0\"", 4), std::nullopt},
        {"raw line feed", "\"a\nb\"", std::nullopt},
        {"raw 0x1F", "\"\x1F\"", std::nullopt},
        {"not terminated", R"("abc)", std::nullopt},
        {"backslash at the end", R"("abc\)", std::nullopt},
        {"cut inside a UTF-8 sequence", "\"\xE2\x82", std::nullopt},
        {"single quotes", "'a'", std::nullopt},
    };
    // The whole text must be the string, so anything left after the closing quote would fail the
    // row.
    for (const auto& c : cases) ExpectRead(c, JsonExtent::kWholeText);
}

TEST(ReadJsonTest, Numbers) {
    // These two fix the stored type: json keeps unsigned, signed and floating numbers apart, and a
    // plain literal such as 42 would be stored as signed.
    const auto u = [](std::uint64_t v) { return json(v); };
    const auto i = [](std::int64_t v) { return json(v); };
    // An integer is unsigned up to 2^64 - 1 and signed down to -2^63; one step beyond either end
    // it becomes a double. "-0" is a double too, since integers have no negative zero. Too small a
    // value sinks to zero and keeps its sign, but too large a value is an error: 400 nines with
    // "e-10" still come to about 1e390, above the largest double, near 1.8e308.
    const ReadCase cases[] = {
        {"zero", "0", u(0)},
        {"unsigned", "42", u(42)},
        {"negative", "-12", i(-12)},
        {"uint64 maximum", "18446744073709551615", u(std::numeric_limits<std::uint64_t>::max())},
        {"beyond uint64", "18446744073709551616", json(18446744073709551616.0)},
        {"int64 minimum", "-9223372036854775808", i(std::numeric_limits<std::int64_t>::min())},
        {"below int64", "-9223372036854775809", json(-9223372036854775809.0)},
        {"far beyond uint64", "123456789012345678901234", json(1.2345678901234569e+23)},
        {"negative zero", "-0", json(-0.0)},
        {"negative zero with fraction", "-0.0", json(-0.0)},
        {"fraction", "-1.5", json(-1.5)},
        {"exponent", "1E2", json(100.0)},
        {"exponent with plus", "1e+2", json(100.0)},
        {"negative exponent", "25e-2", json(0.25)},
        {"fraction and exponent", "1.25e1", json(12.5)},
        {"smallest subnormal", "5e-324", json(5e-324)},
        {"underflow to zero", "1e-400", json(0.0)},
        {"underflow keeps the sign", "-1e-400", json(-0.0)},
        {"underflow by leading zeros", "0." + std::string(400, '0') + "1", json(0.0)},
        {"overflow", "1e400", std::nullopt},
        {"negative overflow", "-1e400", std::nullopt},
        {"overflow by digits", std::string(400, '9'), std::nullopt},
        {"overflow despite a negative exponent", std::string(400, '9') + "e-10", std::nullopt},
        {"leading zero", "01", std::nullopt},
        {"negative leading zero", "-01", std::nullopt},
        {"plus sign", "+1", std::nullopt},
        {"bare minus", "-", std::nullopt},
        {"minus before a letter", "-a", std::nullopt},
        {"fraction without digits", "1.", std::nullopt},
        {"fraction without integer part", ".5", std::nullopt},
        {"exponent after a bare point", "1.e5", std::nullopt},
        {"exponent without digits", "1e", std::nullopt},
        {"exponent sign without digits", "1e+", std::nullopt},
        {"hexadecimal", "0x10", std::nullopt},
        {"NaN", "NaN", std::nullopt},
        {"infinity", "-Infinity", std::nullopt},
    };
    for (const auto& c : cases) {
        ExpectRead(c, JsonExtent::kWholeText);
        // Read a second time because ExpectRead returns nothing, and its comparison sees neither
        // the type nor the sign of zero.
        const auto document = ReadJson(c.text, JsonExtent::kWholeText);
        // Rows that expect an error are finished. Testing both sides also avoids reading an empty
        // optional after ExpectRead has reported a mismatch.
        if (!document.value || !c.expected) continue;
        // Catches an integer returned as a double, or signed in place of unsigned, which json's
        // equality would accept.
        EXPECT_EQ(document.value->type(), c.expected->type()) << c.name;
        if (c.expected->is_number_float()) {
            // -0.0 == 0.0 holds in floating point, so the sign bit has to be compared by itself.
            EXPECT_EQ(std::signbit(document.value->get<double>()), std::signbit(c.expected->get<double>())) << c.name;
        }
    }
}

// Structure rather than single values: which bytes count as white space, where commas, colons and
// keys may stand, and what a repeated key does.
TEST(ReadJsonTest, Grammar) {
    // In the expected values, braces around pairs that start with a string build an object, and
    // other braces build an array; json::array and json::object say so outright. A repeated key
    // replaces the old value as a whole and nothing is merged: [1,[2]] followed by [3] leaves [3].
    // Space, tab, carriage return and line feed are the only white space.
    const ReadCase cases[] = {
        {"literals", "[true,false,null]", json::array({true, false, nullptr})},
        {"empty containers with space inside", "[ { } , [\t] ]", json::array({json::object(), json::array()})},
        {"all four white space bytes", " \t\r\n{ \t\r\n\"a\" \t\r\n: \t\r\n[ \t\r\n1 \t\r\n, 2 ] \t\r\n} \t\r\n",
         json{{"a", {1, 2}}}},
        {"repeated key replaces a container", R"({"a":[1,2],"b":0,"a":"x"})", json{{"a", "x"}, {"b", 0}}},
        {"repeated key replaces an array", R"({"a":[1,[2]],"a":[3]})", json{{"a", {3}}}},
        {"repeated key in a nested object", R"({"o":{"k":1,"k":null}})", json{{"o", {{"k", nullptr}}}}},
        {"keys sorted by bytes", R"({"b":1,"B":2,"a":3})", json{{"B", 2}, {"a", 3}, {"b", 1}}},
        {"form feed is not white space", "\f1", std::nullopt},
        {"vertical tab is not white space", "1\v", std::nullopt},
        {"no-break space is not white space", "\xC2\xA0" "1", std::nullopt},
        {"trailing comma in an array", "[1,]", std::nullopt},
        {"trailing comma in an object", R"({"a":1,})", std::nullopt},
        {"empty array element", "[1,,2]", std::nullopt},
        {"lone comma in an object", "{,}", std::nullopt},
        {"missing comma", "[1 2]", std::nullopt},
        {"missing colon", R"({"a" 1})", std::nullopt},
        {"unquoted key", "{a:1}", std::nullopt},
        {"number as key", "{1:1}", std::nullopt},
        {"line comment", "// c\n1", std::nullopt},
        {"block comment inside", "[1/* c */]", std::nullopt},
        {"literal in the wrong case", "True", std::nullopt},
        {"literal cut short", "nul", std::nullopt},
        {"literal run on inside an array", "[nullx]", std::nullopt},
        {"mismatched brackets", "[1}", std::nullopt},
        {"unclosed array", "[1,2", std::nullopt},
        {"unclosed object after a colon", R"({"a":)", std::nullopt},
        {"byte beyond ASCII outside strings", "[1,\xC3\xA9]", std::nullopt},
    };
    for (const auto& c : cases) ExpectRead(c, JsonExtent::kWholeText);
}

// What follows the value: refused for a stored document, ignored for a body.
TEST(ReadJsonTest, TextAfterTheValue) {
    // Each row gives one text and two results, so the extents can be compared side by side.
    const struct {
        const char* name;
        std::string text;
        std::optional<json> whole_text;
        std::optional<json> first_value;
    } cases[] = {
        {"white space only", "[1] \t\r\n", json::array({1}), json::array({1})},
        {"garbage", "[1]x", std::nullopt, json::array({1})},
        {"second value", R"({"a":1}{"b":2})", std::nullopt, json{{"a", 1}}},
        {"string then number", R"("s"1)", std::nullopt, json("s")},
        {"literal then letters", "falsey", std::nullopt, json(false)},
        {"number then letters", "12ab", std::nullopt, json(12)},
        {"number then a second point", "1.5.3", std::nullopt, json(1.5)},
        {"comma after the value", "1,", std::nullopt, json(1)},
        {"invalid UTF-8 after the value", "1\xFF", std::nullopt, json(1)},
        {"empty", "", std::nullopt, std::nullopt},
        {"white space only, no value", " \r\n\t", std::nullopt, std::nullopt},
        {"byte order mark", "\xEF\xBB\xBF" "1", std::nullopt, std::nullopt},
        {"byte order mark after white space", " \xEF\xBB\xBF" "1", std::nullopt, std::nullopt},
    };
    // "1.5.3" shows the difference: as a whole text it is an error, as a first value it is 1.5 and
    // the rest is left alone. Trouble before the value, such as a byte order mark, fails in both
    // extents.
    for (const auto& c : cases) {
        ExpectRead({c.name, c.text, c.whole_text}, JsonExtent::kWholeText);
        ExpectRead({c.name, c.text, c.first_value}, JsonExtent::kFirstValue);
    }
}

TEST(ReadJsonTest, NestingLimitInBothExtents) {
    const auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    std::string objects;
    // Builds {"k":{"k":...1...}} with 10000 objects. The number inside adds no level, so this sits
    // exactly at the limit.
    for (int i = 0; i < 10000; ++i) objects += R"({"k":)";
    objects += "1" + std::string(10000, '}');
    for (const auto extent : {JsonExtent::kWholeText, JsonExtent::kFirstValue}) {
        EXPECT_TRUE(ReadJson(arrays(10000), extent).value.has_value());
        EXPECT_TRUE(ReadJson(objects, extent).value.has_value());
        // One array around the 10000 objects makes 10001 levels, which shows that arrays and
        // objects are counted together.
        EXPECT_TRUE(ReadJson("[" + objects + "]", extent).error.find("exceeded max depth") != std::string::npos);
        const auto too_deep = ReadJson(arrays(10001), extent);
        EXPECT_FALSE(too_deep.value.has_value());
        // Looks for the reason too, so that a failure from some other syntax error would not pass
        // for the limit.
        EXPECT_NE(too_deep.error.find("exceeded max depth"), std::string::npos) << too_deep.error;
    }
}

// Lines and columns start at 1, and the place is that of the offending byte. In "[1,\n  x]" the x
// is the third byte of the second line. A raw control byte is reported where it stands, a number
// that overflows at its first digit, and a text that ends too soon one column after its last byte,
// so "[1" gives column 3.
TEST(ReadJsonTest, ErrorNamesThePlace) {
    const struct {
        std::string text;
        std::string place;
    } cases[] = {
        {"[1,\n  x]", "line 2, column 3"},
        {"{\"a\":1,\n\"b\":2,\n}", "line 3, column 1"},
        {"\"ab\x01\"", "line 1, column 4"},
        {"[1e400]", "line 1, column 2"},
        {"[1", "line 1, column 3"},
    };
    for (const auto& c : cases) {
        const auto document = ReadJson(c.text, JsonExtent::kWholeText);
        // Searches for the place within the message, leaving the rest of the wording free.
        EXPECT_NE(document.error.find(c.place), std::string::npos) << c.text << ": " << document.error;
    }
}

// White space may surround the value but nothing else may follow it, unlike with a request body.
// The first row also shows that keys are written in sorted order: "b" comes first in the text and
// "a" first in the result.
TEST(ParseJsonDocumentTest, WholeTextIsOneValue) {
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    } cases[] = {
        {"white space around", " \n{\"b\":1,\"a\":[true,null]}\n ", R"({"a":[true,null],"b":1})"},
        {"negative zero", "-0", "-0"},
        {"trailing text", "{} x", std::nullopt},
        {"second value", "1 2", std::nullopt},
        {"empty", "", std::nullopt},
        {"only white space", "  \n", std::nullopt},
        {"byte order mark", "\xEF\xBB\xBF{}", std::nullopt},
        {"too deep", std::string(10001, '[') + std::string(10001, ']'), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto document = ParseJsonDocument(c.text);
        EXPECT_EQ(Written(document.value), c.expected) << c.name;
        // As in ExpectRead, a failure must explain itself and a success must leave no error text.
        EXPECT_EQ(document.error.empty(), document.value.has_value()) << c.name;
    }
}

// When several keys differ only in letter case, the last one in the object's own order is taken.
TEST(FindFieldTest, CaseInsensitiveLastMatchWins) {
    // The text puts "Mac_Address" last, so the expected "lower" proves that the sorted order
    // counts and not the order of writing. Capitals have smaller codes than small letters ('M' is
    // 0x4D, 'm' is 0x6D), which puts the all-lower-case key at the end.
    const json record = json::parse(R"({"MAC_ADDRESS":"upper","mac_address":"lower","Mac_Address":"mixed","other":1})");
    // Sorted by bytes: MAC_ADDRESS, Mac_Address, mac_address, other.
    ASSERT_NE(FindField(record, "mac_address"), nullptr);
    EXPECT_EQ(*FindField(record, "mac_address"), "lower");
    // The spelling asked for does not matter: an exact match gets no preference, and this query
    // resembles none of the keys exactly.
    EXPECT_EQ(*FindField(record, "MAC_address"), "lower");

    const json single = json::parse(R"({"Mac_AdDrEsS":"x"})");
    // ASSERT ends the test on a null pointer, which the next line would otherwise dereference.
    ASSERT_NE(FindField(single, "mac_address"), nullptr);
    EXPECT_EQ(*FindField(single, "mac_address"), "x");

    // Case folding reaches beyond ASCII: the Kelvin sign (E2 84 AA) matches k, and the long s (C5
    // BF) matches s. Such keys are longer in bytes than the name asked for, 5 against 3 for "key",
    // so unequal byte lengths cannot rule out a match. The first literal is split because E is a
    // hex digit and would be read as part of \xAA.
    const json kelvin = json::parse("{\"\xE2\x84\xAA" "EY\":1,\"cla\xC5\xBF\xC5\xBF\":2}");
    ASSERT_NE(FindField(kelvin, "key"), nullptr);
    EXPECT_EQ(*FindField(kelvin, "key"), 1);
    ASSERT_NE(FindField(kelvin, "CLASS"), nullptr);
    EXPECT_EQ(*FindField(kelvin, "CLASS"), 2);
}

// Apart from case the whole name must agree: a shorter name, an extra underscore or a missing one
// finds nothing.
TEST(FindFieldTest, NoMatch) {
    const json record = json::parse(R"({"mac_address":"x","":1})");
    EXPECT_EQ(FindField(record, "mac"), nullptr);
    EXPECT_EQ(FindField(record, "mac_address_"), nullptr);
    EXPECT_EQ(FindField(record, "macaddress"), nullptr);
    EXPECT_EQ(FindField(json::object(), "mac_address"), nullptr);
    // A value that is not an object has no fields, so the answer is a null pointer, even when the
    // array or string holds the very name as its content.
    EXPECT_EQ(FindField(json::array({"mac_address"}), "mac_address"), nullptr);
    EXPECT_EQ(FindField(json("mac_address"), "mac_address"), nullptr);
    EXPECT_EQ(FindField(json(nullptr), "mac_address"), nullptr);
}

} // namespace
