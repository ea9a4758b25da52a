/*
 * Creates the per-user data directory under $HOME, holds the path of the storage file in one
 * process-wide string, and seeds that file with an empty JSON object when it does not exist.
 * SetStorageFile has to run before InitStorageFile, which works on whatever path is held at that
 * moment. Both route functions give the same 501 reply and touch no file.
 */
#include "storage.hpp"

#include "os_error.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wvq::control {

namespace {

std::string g_storage_file;

// mkdir -p: creates every missing directory; names the one that failed.
std::optional<std::string> MakeDirectories(const std::string& path) {
    // The search starts at index 1 to pass over a leading slash: "/a/b" gives "/a", then the whole
    // path once no slash is left, which ends the loop.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return "mkdir " + prefix + ": " + ErrnoText(errno);
        if (slash == std::string::npos) break;
    }
    // EEXIST is accepted above for a plain file too, so only this check tells that the path really
    // is a directory.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return "stat " + path + ": " + ErrnoText(errno);
    if (!S_ISDIR(status.st_mode)) return "mkdir " + path + ": " + ErrnoText(ENOTDIR);
    return std::nullopt;
}

} // namespace

StoragePathResult getStoragePath() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return {"", "unable to determine user home directory: $HOME is not defined"};
    std::string path = std::string(home) + "/.local/share/wvq-vexora/control";
    if (auto error = MakeDirectories(path)) return {"", "failed to create local config directory: " + *error};
    return {path, std::nullopt};
}

void SetStorageFile(std::string path) { g_storage_file = std::move(path); }

const std::string& StorageFile() { return g_storage_file; }

std::optional<std::string> InitStorageFile() {
    struct stat status {};
    if (::stat(g_storage_file.c_str(), &status) == 0 || errno != ENOENT) return std::nullopt;
    int fd = ::open(g_storage_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "open " + g_storage_file + ": " + ErrnoText(errno);
    const char content[] = "{}";
    ssize_t written = ::write(fd, content, 2);
    // Saved before close, which may overwrite errno.
    int write_errno = errno;
    ::close(fd);
    // A short write sets no errno, so it is reported as EIO.
    if (written != 2) return "write " + g_storage_file + ": " + ErrnoText(written < 0 ? write_errno : EIO);
    return std::nullopt;
}

// Placeholders until the storage document lands.
http::Reply getStorageRoute(const http::Request&) {
    http::Reply reply;
    reply.status = 501;
    reply.set_header("Content-Type", "application/json");
    reply.body = "{\"description\":\"Not implemented\"}\n";
    return reply;
}

http::Reply setStorageRoute(const http::Request& request) { return getStorageRoute(request); }

} // namespace wvq::control
