/*
 * Feeds a table of Range header values to ParseRange for a file of 10 bytes, then compares the
 * status and, where ranges are expected, the list of start and length pairs.
 */
#include "http/byte_range.hpp"

#include <gtest/gtest.h>

namespace wvq::http {
namespace {

struct RangeCase {
    const char* header;
    RangeStatus status;
    // The second number is a length, while the header names the last byte inclusively: bytes=2-5
    // covers offsets 2, 3, 4 and 5 and so becomes {2, 4}.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges; // start, length
};

TEST(ParseRange, AgainstATenByteFile) {
    const RangeCase cases[] = {
        {"", RangeStatus::whole, {}},
        {"bytes=0-0", RangeStatus::ranges, {{0, 1}}},
        {"bytes=2-5", RangeStatus::ranges, {{2, 4}}},
        {"bytes=7-", RangeStatus::ranges, {{7, 3}}},
        {"bytes=8-100", RangeStatus::ranges, {{8, 2}}},
        {"bytes=-3", RangeStatus::ranges, {{7, 3}}},
        {"bytes=-30", RangeStatus::ranges, {{0, 10}}},
        {"bytes= 1-2 , 4-5", RangeStatus::ranges, {{1, 2}, {4, 2}}},
        {"bytes=0-5,3-9", RangeStatus::whole, {}}, // asks for more than the file
        {"bytes=10-", RangeStatus::no_overlap, {}},
        {"bytes=10-20,30-", RangeStatus::no_overlap, {}},
        {"bytes=10-,2-3", RangeStatus::ranges, {{2, 2}}},
        {"bytes=5-2", RangeStatus::invalid, {}},
        {"bytes=a-b", RangeStatus::invalid, {}},
        {"bytes=1", RangeStatus::invalid, {}},
        {"bytes=--1", RangeStatus::invalid, {}},
        {"items=0-1", RangeStatus::invalid, {}},
    };
    for (const auto& c : cases) {
        RangeRequest result = ParseRange(c.header, 10);
        EXPECT_EQ(result.status, c.status) << c.header;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
        for (const auto& r : result.ranges) got.emplace_back(r.start, r.length);
        // The list is compared only when ranges are expected, so the empty lists in the other rows
        // say nothing about what ParseRange leaves there.
        if (c.status == RangeStatus::ranges) EXPECT_EQ(got, c.ranges) << c.header;
    }
}

} // namespace
} // namespace wvq::http
