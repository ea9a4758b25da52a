#pragma once

#include "unique_fd.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wvq::http {

// Equal but for the letter case of ASCII letters (header names, host names).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One end of a TCP connection.
struct Endpoint {
    std::string address; // "127.0.0.1", "::1"
    unsigned short port = 0;
};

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
    // Where the body went instead of `body` when ServerOptions::body_file
    // chose a file for it; "" otherwise. The handler keeps the file by moving
    // it away: whatever is still at this path after the handler is removed.
    std::string body_file;
    Endpoint local; // the connection's end on this server
    Endpoint peer;  // the client's end
    // The user owning the client's socket, as the kernel named it when the
    // connection was accepted; none when it could not tell.
    std::optional<unsigned> peer_uid;

    // First value of a header, matched without regard to case; "" when absent.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
    // First value of a query parameter, decoded; "" when absent.
    std::string query_param(std::string_view name) const;
    // True when the query names the parameter, with any value (also empty).
    bool has_query_param(std::string_view name) const;
};

// An open file descriptor, shared by the replies that read it and closed
// with the last of them.
using FileHandle = UniqueFd;

// Bytes of an open file, read while the reply is written, so that a large
// file never sits in memory. A file that turns out shorter than `length`
// ends the connection.
struct FileSlice {
    std::shared_ptr<const FileHandle> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// One reply. The body is owned text, a view into memory that outlives the
// reply (the embedded web app), or a slice of an open file.
struct Reply {
    unsigned status = 200;
    HeaderList headers;
    std::string body;
    std::string_view borrowed_body;
    bool use_borrowed = false;
    std::optional<FileSlice> file_body; // when set, the body; `body` is ignored
    bool head_only = false; // send headers (with the real Content-Length) only
    // Runs on the connection's thread once the reply has been written (or its
    // writing failed), before the next request of the connection is read.
    std::function<void()> on_sent;

    void set_header(std::string name, std::string value); // replaces
    void add_header(std::string name, std::string value); // appends
    bool has_header(std::string_view name) const;
    std::string_view body_view() const { return use_borrowed ? borrowed_body : std::string_view(body); }
    std::uint64_t body_size() const { return file_body ? file_body->length : body_view().size(); }
};

using Handler = Reply (*)(const Request&);

} // namespace wvq::http
