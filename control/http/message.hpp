#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wvq::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One parsed HTTP request, independent of the socket layer.
struct Request {
    std::string method;   // upper case as received, e.g. "GET"
    std::string target;   // request target as received, e.g. "/api/ping?ip=1"
    std::string raw_path; // target up to '?', still percent-encoded
    std::string path;     // raw_path percent-decoded once
    std::string query;    // target after '?', still encoded ("" when none)
    HeaderList headers;
    std::string body;
    std::optional<std::uint64_t> content_length; // when the request declared one

    // First value of a header, matched without regard to case; "" when absent.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
    // First value of a query parameter, decoded; "" when absent.
    std::string query_param(std::string_view name) const;
    // True when the query names the parameter, with any value (also empty).
    bool has_query_param(std::string_view name) const;
};

// One reply. The body is either owned text or a view into memory that
// outlives the reply (the embedded web app), so files are never copied.
struct Reply {
    unsigned status = 200;
    HeaderList headers;
    std::string body;
    std::string_view borrowed_body;
    bool use_borrowed = false;
    bool head_only = false; // send headers (with the real Content-Length) only

    void set_header(std::string name, std::string value); // replaces
    void add_header(std::string name, std::string value); // appends
    bool has_header(std::string_view name) const;
    std::string_view body_view() const { return use_borrowed ? borrowed_body : std::string_view(body); }
};

using Handler = Reply (*)(const Request&);

} // namespace wvq::http
