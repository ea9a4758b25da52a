/*
 * Serves the files of the area: download, upload, show on screen and preview. Reading routes go
 * through OpenRegularFile, which yields an open handle or a finished refusal. An upload is first
 * written to a staging file at the top of the area and then renamed onto its target, so a partly
 * written file never appears under the final name. Staging names share one prefix, by which
 * RemoveStagingLeftovers finds the remains of unfinished uploads.
 */
#include "file_routes.hpp"

#include "content_type.hpp"
#include "http/json_reply.hpp"
#include "http/url.hpp"
#include "os_error.hpp"
#include "png.hpp"
#include "unique_fd.hpp"
#include "write_all.hpp"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace wvq::sim {

namespace {

// An open regular file of the area, or the reply refusing it.
struct OpenedFile {
    // Shared, so a reply that streams the file keeps the descriptor open after the route has
    // returned.
    std::shared_ptr<const http::FileHandle> handle;
    std::filesystem::path path;
    std::uint64_t size = 0;
    // Must be looked at first: when it is set, path and size have not been filled in.
    std::optional<http::Reply> refusal;
};

OpenedFile OpenRegularFile(const AgentContext& context, const http::Request& request, std::string_view relative) {
    OpenedFile opened;
    AreaPath found = context.area.Existing(relative);
    if (found.status != 0) {
        opened.refusal = http::ErrorResponse(request, found.status, found.description);
        return opened;
    }
    // O_CLOEXEC keeps the descriptor from leaking into programs this process starts, such as the
    // shell commands.
    const int fd = ::open(found.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        opened.refusal = http::ErrorResponse(request, 403, ErrnoText(errno));
        return opened;
    }
    // Made before the checks, so the descriptor already has an owner when the refusal below
    // returns early.
    opened.handle = std::make_shared<const http::FileHandle>(fd);
    struct stat info {};
    // Asks the open descriptor, not the path, so type and size belong to the very file that will
    // be read, even if the name is replaced meanwhile. A folder passes Existing and is refused
    // here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        opened.refusal = http::ErrorResponse(request, 400, "not a file");
        return opened;
    }
    opened.path = std::move(found.path);
    opened.size = static_cast<std::uint64_t>(info.st_size);
    return opened;
}

std::string RandomSuffix() {
    // Atomic, because uploads on several connection threads draw from it at once. The counter
    // separates names within one run, the random seed those of different runs.
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t seed = std::random_device{}() ^ (std::uint64_t(std::random_device{}()) << 32);
    // Large enough: 16 hex digits, a dash, at most 20 decimal digits and the final null make 38.
    char text[40];
    std::snprintf(text, sizeof text, "%016llx-%llu", static_cast<unsigned long long>(seed),
                  static_cast<unsigned long long>(counter.fetch_add(1)));
    return text;
}

// The UI path ("/a/b.png") of a request's relative path.
std::string UiPath(std::string_view relative) {
    std::string path = "/";
    path += relative;
    return http::CleanPath(path);
}

// The name the request asked for; a symlink's target may be named otherwise.
std::string RequestedName(std::string_view relative) {
    return std::filesystem::path(UiPath(relative)).filename().string();
}

// Saved under its own name when a browser follows a link to it: a link's
// download attribute counts only within one origin.
std::string AttachmentDisposition(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string ascii, encoded;
    // Goes byte by byte: "é" in UTF-8 is C3 A9 and becomes "__" in the plain name and "%C3%A9" in
    // the encoded one. The unsigned type keeps the shifts below within 0 to 15.
    for (unsigned char c : name) {
        // A quote or backslash would end or escape the quoted string, and a control character such
        // as a line break would break the header.
        ascii += (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') ? '_' : static_cast<char>(c);
        if (std::isalnum(c) || std::string_view("-._~").find(static_cast<char>(c)) != std::string_view::npos) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

// RemoveStagingLeftovers deletes by this prefix, so a file in the root that a user names this way
// is removed as well.
constexpr std::string_view kStagingPrefix = ".wvq-sim-upload-";

// Always at the top of the area, where RemoveStagingLeftovers looks.
std::filesystem::path StagingPath(const AgentContext& context) {
    // Inside the area, because rename in PostFileRoute cannot move a file to another file system.
    return context.area.root() / (std::string(kStagingPrefix) + RandomSuffix());
}

// Writes a body that arrived in memory (an empty file, say) beside the target.
std::optional<std::string> WriteStaged(const std::filesystem::path& staged, const std::string& bytes) {
    // O_EXCL makes the open fail if the name exists, so no other file is overwritten.
    UniqueFd file(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) return ErrnoText(errno);
    if (auto error = WriteAll(file.get(), bytes)) {
        // Closes the half-written file before its name is removed. The error was stored earlier,
        // so these calls cannot change what is reported.
        file.reset();
        ::unlink(staged.c_str());
        return ErrnoText(*error);
    }
    return std::nullopt;
}

} // namespace

// Only names the staging path and the size limit; nothing is created on disk here.
std::optional<http::BodyFile> UploadStagingFile(const AgentContext& context) {
    return http::BodyFile{StagingPath(context).string(), kUploadLimit};
}

// Not a pure check: ForWriting creates missing parent folders, so they exist even if the body
// never arrives.
std::optional<http::Reply> RefuseUploadPath(AgentContext& context, const http::Request& head,
                                            std::string_view relative) {
    AreaPath target = context.area.ForWriting(relative);
    if (target.status != 0) return http::ErrorResponse(head, target.status, target.description);
    return std::nullopt;
}

// Must run while no upload is in progress, since it cannot tell a live staging file from a
// leftover. If the root cannot be opened the loop does nothing, and a folder with the prefix stays
// because unlink does not remove folders.
void RemoveStagingLeftovers(const AgentContext& context) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(context.area.root(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kStagingPrefix, 0) == 0) ::unlink(entry.path().c_str());
    }
}

http::Reply GetFileRoute(AgentContext& context, const http::Request& request, std::string_view relative) {
    OpenedFile opened = OpenRegularFile(context, request, relative);
    if (opened.refusal) return std::move(*opened.refusal);
    http::Reply reply;
    const std::string name = RequestedName(relative);
    reply.set_header("Content-Type", ContentTypeOf(name));
    reply.set_header("Content-Disposition", AttachmentDisposition(name));
    // The reply refers to the open file instead of loading it, so memory use does not grow with
    // the file's size.
    reply.file_body = http::FileSlice{opened.handle, 0, opened.size};
    reply.head_only = request.method == "HEAD";
    return reply;
}

http::Reply PostFileRoute(AgentContext& context, const http::Request& request, std::string_view relative) {
    // Resolved anew although the path may have been checked with the head, because folders can
    // change while the body arrives.
    AreaPath target = context.area.ForWriting(relative);
    if (target.status != 0) return http::ErrorResponse(request, target.status, target.description);
    std::string staged = request.body_file;
    // An empty body_file means that the body came in memory and still has to be written out.
    if (staged.empty()) {
        staged = StagingPath(context).string();
        if (auto error = WriteStaged(staged, request.body)) return http::ErrorResponse(request, 500, *error);
    }
    // Replaces an existing target in one step: a download already under way keeps reading the old
    // file through its handle, and a new one opens the complete new file.
    if (::rename(staged.c_str(), target.path.c_str()) != 0) {
        // Kept because the unlink that follows may overwrite errno.
        const int error = errno;
        ::unlink(staged.c_str());
        return http::ErrorResponse(request, 500, "store " + target.path.filename().string() + ": " + ErrnoText(error));
    }
    return http::JsonReply(request, 200, nlohmann::ordered_json::object());
}

http::Reply ShowFileRoute(AgentContext& context, const http::Request& request, std::string_view relative) {
    OpenedFile opened = OpenRegularFile(context, request, relative);
    if (opened.refusal) return std::move(*opened.refusal);
    // Records only the path and the size, once opening has shown that the file exists; the
    // contents are not read.
    context.state.ShowFile(UiPath(relative), opened.size);
    return http::JsonReply(request, 200, nlohmann::ordered_json::object());
}

http::Reply PreviewRoute(AgentContext& context, const http::Request& request, std::string_view relative) {
    OpenedFile opened = OpenRegularFile(context, request, relative);
    if (opened.refusal) return std::move(*opened.refusal);
    const std::string name = RequestedName(relative);
    // Comes after the open, so a missing file gives 404 whatever its extension.
    if (!IsImageName(name)) return http::ErrorResponse(request, 415, "no preview for this type of file");
    http::Reply reply;
    // Drawn from the name and the size alone; the image data itself is not decoded.
    reply.body = EncodePng(ThumbnailPicture(name, opened.size));
    if (reply.body.empty()) return http::ErrorResponse(request, 500, "could not encode the preview");
    reply.set_header("Content-Type", "image/png");
    return reply;
}

} // namespace wvq::sim
