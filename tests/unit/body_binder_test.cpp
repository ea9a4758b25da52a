#include "http/body_binder.hpp"
#include "http/json_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using nlohmann::json;
using wvq::http::BindJsonBody;
using wvq::http::FindField;
using wvq::http::ParseJsonDocument;
using wvq::http::Request;

constexpr std::uint64_t kBodySize = ~std::uint64_t{0}; // declare the body's real length
constexpr std::uint64_t kUndeclared = ~std::uint64_t{0} - 1;  // no Content-Length (chunked)

Request MakeRequest(std::optional<std::string> content_type, std::string body, std::uint64_t content_length) {
    Request request;
    request.method = "POST";
    if (content_type) request.headers.emplace_back("content-type", *content_type);
    if (content_length == kBodySize) request.content_length = body.size();
    else if (content_length != kUndeclared) request.content_length = content_length;
    request.body = std::move(body);
    return request;
}

// Bound values are compared by their written form, which also tells -0 from 0.
std::optional<std::string> Written(const std::optional<json>& value) {
    if (!value) return std::nullopt;
    return wvq::json::write(*value, false);
}

struct BindCase {
    const char* name;
    std::optional<std::string> content_type;
    std::string body;
    std::uint64_t content_length;
    std::optional<std::string> expected; // compact JSON; nullopt: binding fails
};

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
        EXPECT_EQ(Written(BindJsonBody(MakeRequest(c.content_type, c.body, c.content_length))), c.expected)
            << c.name;
    }
}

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
        EXPECT_EQ(Written(BindJsonBody(MakeRequest("application/json", c.body, c.content_length))), c.expected)
            << c.name;
    }
}

TEST(BodyBinderTest, DecodedValues) {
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
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(BindJsonBody(MakeRequest("application/json", nested(10000), kBodySize)).has_value());
    EXPECT_FALSE(BindJsonBody(MakeRequest("application/json", nested(10001), kBodySize)).has_value());
    EXPECT_FALSE(BindJsonBody(MakeRequest("application/json", std::string(500000, '{'), kBodySize)).has_value());
}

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
        EXPECT_EQ(document.error.empty(), document.value.has_value()) << c.name;
    }
}

TEST(FindFieldTest, CaseInsensitiveLastMatchWins) {
    const json record = json::parse(R"({"MAC_ADDRESS":"upper","mac_address":"lower","Mac_Address":"mixed","other":1})");
    // Sorted by bytes: MAC_ADDRESS, Mac_Address, mac_address, other.
    ASSERT_NE(FindField(record, "mac_address"), nullptr);
    EXPECT_EQ(*FindField(record, "mac_address"), "lower");
    EXPECT_EQ(*FindField(record, "MAC_address"), "lower");

    const json single = json::parse(R"({"Mac_AdDrEsS":"x"})");
    ASSERT_NE(FindField(single, "mac_address"), nullptr);
    EXPECT_EQ(*FindField(single, "mac_address"), "x");

    const json kelvin = json::parse("{\"\xE2\x84\xAA" "EY\":1,\"cla\xC5\xBF\xC5\xBF\":2}");
    ASSERT_NE(FindField(kelvin, "key"), nullptr);
    EXPECT_EQ(*FindField(kelvin, "key"), 1);
    ASSERT_NE(FindField(kelvin, "CLASS"), nullptr);
    EXPECT_EQ(*FindField(kelvin, "CLASS"), 2);
}

TEST(FindFieldTest, NoMatch) {
    const json record = json::parse(R"({"mac_address":"x","":1})");
    EXPECT_EQ(FindField(record, "mac"), nullptr);
    EXPECT_EQ(FindField(record, "mac_address_"), nullptr);
    EXPECT_EQ(FindField(record, "macaddress"), nullptr);
    EXPECT_EQ(FindField(json::object(), "mac_address"), nullptr);
    EXPECT_EQ(FindField(json::array({"mac_address"}), "mac_address"), nullptr);
    EXPECT_EQ(FindField(json("mac_address"), "mac_address"), nullptr);
    EXPECT_EQ(FindField(json(nullptr), "mac_address"), nullptr);
}

} // namespace
