/*
 * Works out from a file name alone, without opening the file, which Content-Type it gets and
 * whether it counts as an image. Both lookups reduce the name to a lower-case extension and
 * compare that with a fixed table.
 */
#include "content_type.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace wvq::sim {

namespace {

std::string ExtensionOf(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension, so ".png" has none, while "a/b.tar.PNG"
    // gives "png".
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string extension(name.substr(dot + 1));
    // The cast matters because tolower is undefined for negative values, which bytes above 127 can
    // be as plain char.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"svg", "image/svg+xml"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"pdf", "application/pdf"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"txt", "text/plain; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
};

// Kept apart from kTypes: a new image type needs an entry in both tables, in lower case.
constexpr std::string_view kImages[] = {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"};

} // namespace

std::string ContentTypeOf(std::string_view file_name) {
    const std::string extension = ExtensionOf(file_name);
    for (const auto& [known, type] : kTypes)
        if (extension == known) return std::string(type);
    return "application/octet-stream";
}

bool IsImageName(std::string_view file_name) {
    const std::string extension = ExtensionOf(file_name);
    return std::find(std::begin(kImages), std::end(kImages), extension) != std::end(kImages);
}

} // namespace wvq::sim
