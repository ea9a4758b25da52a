/*
 * Turns file content already in memory into an HTTP reply: the whole file, one range, several
 * ranges or a 416. ServeFile has http::ParseRange judge the Range header, and the resulting status
 * picks the branch. Whole and single-range replies only point at the content, so the memory behind
 * it must outlive the reply; a multi-range body is built in the reply itself.
 */
#include "routes/static_files.hpp"

#include "http/byte_range.hpp"

#include <array>
#include <random>

namespace wvq::control {

namespace {

struct TypeByExtension {
    std::string_view extension;
    std::string_view type;
};

constexpr std::array kContentTypes{
    TypeByExtension{".html", "text/html; charset=utf-8"},
    TypeByExtension{".js", "text/javascript; charset=utf-8"},
    TypeByExtension{".css", "text/css; charset=utf-8"},
    TypeByExtension{".svg", "image/svg+xml"},
    TypeByExtension{".json", "application/json"},
    TypeByExtension{".png", "image/png"},
    TypeByExtension{".jpg", "image/jpeg"},
    TypeByExtension{".webp", "image/webp"},
    TypeByExtension{".woff2", "font/woff2"},
    TypeByExtension{".txt", "text/plain; charset=utf-8"},
};

// The end in a Content-Range is the last byte itself, hence the - 1: start 100 and length 50 of
// 1000 give "bytes 100-149/1000". The length must be at least 1, or there is no last byte to name.
std::string RangeText(const http::ByteRange& range, std::size_t size) {
    return "bytes " + std::to_string(range.start) + "-" + std::to_string(range.start + range.length - 1) + "/" +
           std::to_string(size);
}

std::string RandomBoundary() {
    // One generator per thread, seeded at its first use, so concurrent replies need no lock.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string boundary;
    // 60 characters stay within the 70 that a multipart boundary may have.
    for (int i = 0; i < 60; ++i) boundary.push_back(kHex[generator() % 16]);
    return boundary;
}

http::Reply RangeNotSatisfiable(http::Reply reply, bool no_overlap, std::size_t size) {
    reply.status = 416;
    reply.set_header("Content-Type", "text/plain; charset=utf-8");
    reply.set_header("X-Content-Type-Options", "nosniff");
    if (no_overlap) reply.set_header("Content-Range", "bytes */" + std::to_string(size));
    reply.body = no_overlap ? "invalid range: failed to overlap\n" : "invalid range\n";
    return reply;
}

} // namespace

std::string_view ContentTypeFor(std::string_view name) {
    std::size_t dot = name.rfind('.');
    std::size_t slash = name.rfind('/');
    // The dot must follow the last slash, or it belongs to a folder: "v1.2/readme" has no
    // extension and falls through to the default type. Extensions are matched with letter case, so
    // ".PNG" does too.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string_view extension = name.substr(dot);
        for (const auto& entry : kContentTypes)
            if (entry.extension == extension) return entry.type;
    }
    return "application/octet-stream";
}

http::Reply ServeFile(const http::Request& request, std::string_view name, std::string_view content,
                      http::Reply reply) {
    const std::size_t size = content.size();
    // Set before any branch returns, so a HEAD request is marked on the 416 replies as well.
    reply.head_only = request.method == "HEAD";

    // Without validators of our own, any If-Range fails, which means: send all.
    http::RangeRequest range = request.has_header("If-Range")
                                   ? http::RangeRequest{}
                                   : http::ParseRange(request.header("Range"), size);
    if (range.status == http::RangeStatus::invalid || range.status == http::RangeStatus::no_overlap)
        return RangeNotSatisfiable(std::move(reply), range.status == http::RangeStatus::no_overlap, size);

    reply.set_header("Accept-Ranges", "bytes");
    const std::string_view content_type = ContentTypeFor(name);
    if (range.status == http::RangeStatus::whole) {
        reply.status = 200;
        reply.set_header("Content-Type", std::string(content_type));
        reply.borrowed_body = content;
        reply.use_borrowed = true;
        return reply;
    }
    reply.status = 206;
    if (range.ranges.size() == 1) {
        const auto& only = range.ranges.front();
        reply.set_header("Content-Type", std::string(content_type));
        reply.set_header("Content-Range", RangeText(only, size));
        // substr on a string_view yields another view, so no bytes are copied here.
        reply.borrowed_body = content.substr(only.start, only.length);
        reply.use_borrowed = true;
        return reply;
    }
    const std::string boundary = RandomBoundary();
    std::string body;
    // Each part names its own range and the file's type, because the reply's own Content-Type is
    // taken by multipart/byteranges. Parts follow the order of range.ranges.
    for (const auto& part : range.ranges) {
        body += "--" + boundary + "\r\nContent-Range: " + RangeText(part, size) +
                "\r\nContent-Type: " + std::string(content_type) + "\r\n\r\n";
        body.append(content.substr(part.start, part.length));
        body += "\r\n";
    }
    // The two dashes after the boundary mark the end of the last part.
    body += "--" + boundary + "--\r\n";
    reply.set_header("Content-Type", "multipart/byteranges; boundary=" + boundary);
    reply.body = std::move(body);
    return reply;
}

} // namespace wvq::control
