#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace wvq::sim {

// A path inside the file area, or why there is none. `status` is an HTTP
// status: 0 when `path` is usable, 403 for a path that would leave the area,
// 404 for one that does not exist, 409 when a folder is in the way, 414 for
// one longer than 4,096 bytes or deeper than 64 pieces, or with a name longer
// than 255 bytes.
struct AreaPath {
    std::filesystem::path path;
    unsigned status = 0;
    std::string description;
};

// Every lookup is confined to `root`, which must be canonical (realpath).
// `relative` is the decoded part of the URL after "/file/": "/"-separated,
// empty pieces and "." ignored, a ".." piece refused outright. The resolved
// location must lie in the root also after following symlinks.
class FileArea {
public:
    explicit FileArea(std::filesystem::path root) : root_(std::move(root)) {}
    const std::filesystem::path& root() const { return root_; }

    // An existing entry (file or folder; the root itself for "").
    AreaPath Existing(std::string_view relative) const;

    // Where a new file goes: missing parent folders are created (inside the
    // root only); the file itself need not exist, but must not be a folder.
    AreaPath ForWriting(std::string_view relative) const;

    // True when `canonical` is the root or below it.
    bool Contains(const std::filesystem::path& canonical) const;

private:
    std::filesystem::path root_;
};

} // namespace wvq::sim
