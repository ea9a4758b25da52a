/*
 * Turns the path part of a URL into a location on disk that lies inside the root, or into an HTTP
 * status with a reason. Split checks the text without touching the disk; Existing and ForWriting
 * then resolve the pieces with realpath and let Contains judge the result. Existing resolves the
 * whole path at once, while ForWriting goes folder by folder because it may have to create them.
 */
#include "file_area.hpp"

#include "os_error.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <optional>
#include <vector>

namespace wvq::sim {

namespace fs = std::filesystem;

namespace {

// Each piece of a path costs a lookup of the whole path so far, so a path's
// cost grows with the square of its depth: limits far beyond any real file
// area keep one request from taking seconds.
constexpr std::size_t kMaxPathBytes = 4096;
constexpr std::size_t kMaxPathDepth = 64;

struct Pieces {
    std::vector<std::string> names;
    bool escapes = false;
    bool too_long = false;
};

Pieces Split(std::string_view relative) {
    Pieces pieces;
    // The system calls take C strings, which end at the first null byte, so the path used would be
    // shorter than the one checked.
    if (relative.find('\0') != std::string_view::npos) {
        pieces.escapes = true;
        return pieces;
    }
    if (relative.size() > kMaxPathBytes) {
        pieces.too_long = true;
        return pieces;
    }
    std::size_t pos = 0;
    // Ends because pos moves past the size after the last piece: "a/b" is read at 0 and 2, then
    // pos is 4. An empty text yields one empty piece, which is skipped.
    while (pos <= relative.size()) {
        std::size_t next = relative.find('/', pos);
        if (next == std::string_view::npos) next = relative.size();
        std::string_view piece = relative.substr(pos, next - pos);
        pos = next + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") pieces.escapes = true;
        // No file system takes a longer name; refused alike for every method.
        if (piece.size() > NAME_MAX) pieces.too_long = true;
        // Tested before adding, so 64 pieces pass and the 65th is refused.
        if (pieces.names.size() == kMaxPathDepth) {
            pieces.too_long = true;
            break;
        }
        pieces.names.emplace_back(piece);
    }
    return pieces;
}

AreaPath Refused(unsigned status, std::string description) {
    AreaPath result;
    result.status = status;
    result.description = std::move(description);
    return result;
}

AreaPath Outside() { return Refused(403, "path leaves the file area"); }

AreaPath TooLong() { return Refused(414, "path too long or too deep"); }

// realpath(3): the canonical form of an existing path, or the errno.
std::optional<fs::path> RealPath(const fs::path& path, int& error) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) {
        // Saved at once, before another call can overwrite errno.
        error = errno;
        return std::nullopt;
    }
    return fs::path(buffer);
}

} // namespace

bool FileArea::Contains(const fs::path& canonical) const {
    const std::string& root = root_.native();
    const std::string& path = canonical.native();
    // The general test below would look for a "/" at index 1 and so refuse "/etc".
    if (root == "/") return !path.empty() && path.front() == '/';
    // The separator check keeps a sibling out: with the root "/srv/area", "/srv/area2" shares the
    // prefix but has "2" where "/" must stand.
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

AreaPath FileArea::Existing(std::string_view relative) const {
    Pieces pieces = Split(relative);
    if (pieces.too_long) return TooLong();
    if (pieces.escapes) return Outside();
    fs::path joined = root_;
    for (const auto& name : pieces.names) joined /= name;
    int error = 0;
    auto canonical = RealPath(joined, error);
    if (!canonical) {
        // ENOTDIR arises when a piece lies below a plain file, as in "a.txt/b", and counts as not
        // found too.
        if (error == ENOENT || error == ENOTDIR) return Refused(404, "no such file or folder");
        return Refused(403, ErrnoText(error));
    }
    if (!Contains(*canonical)) return Outside();
    return AreaPath{*canonical, 0, {}};
}

AreaPath FileArea::ForWriting(std::string_view relative) const {
    Pieces pieces = Split(relative);
    if (pieces.too_long) return TooLong();
    if (pieces.escapes) return Outside();
    if (pieces.names.empty()) return Refused(409, "the file area itself is a folder");
    fs::path folder = root_;
    // Stops before the last piece: for "a/b/c.txt" it handles a and b. Folders made before a later
    // refusal stay.
    for (std::size_t i = 0; i + 1 < pieces.names.size(); ++i) {
        fs::path next = folder / pieces.names[i];
        // EEXIST is no failure, but the entry may be a file or a link, so the checks below run for
        // it too.
        if (::mkdir(next.c_str(), 0755) != 0 && errno != EEXIST) return Refused(403, ErrnoText(errno));
        int error = 0;
        auto canonical = RealPath(next, error);
        if (!canonical) return Refused(403, ErrnoText(error));
        if (!Contains(*canonical)) return Outside();
        struct stat info {};
        if (::stat(canonical->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return Refused(409, pieces.names[i] + " is not a folder");
        // Going on from the resolved path means the next mkdir happens in a place already found to
        // be inside the root.
        folder = *canonical;
    }
    fs::path target = folder / pieces.names.back();
    struct stat info {};
    // stat follows links, so a link to a folder is refused too. A target that does not exist fails
    // stat and is accepted.
    if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return Refused(409, pieces.names.back() + " is a folder");
    return AreaPath{target, 0, {}};
}

} // namespace wvq::sim
