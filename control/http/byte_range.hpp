#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace wvq::http {

struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

enum class RangeStatus {
    whole,         // no Range header, or one to ignore: send the whole file
    ranges,        // send the listed ranges
    invalid,       // malformed header: 416
    no_overlap,    // well-formed but every range lies beyond the end: 416
};

struct RangeRequest {
    RangeStatus status = RangeStatus::whole;
    std::vector<ByteRange> ranges;
};

// Reads a "bytes=" Range header against a file of `size` bytes. Ranges that
// together ask for more than the file are ignored (the whole file is sent).
RangeRequest ParseRange(std::string_view header, std::uint64_t size);

} // namespace wvq::http
