#include "storage/data_directory.hpp"

#include "os_error.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wvq::control {

namespace {

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

// Who owns `path` and whether others may write it; `what` names it in the text.
std::optional<std::string> Trusted(const std::string& path, const struct stat& status, const char* what) {
    if (status.st_uid != ::geteuid())
        return std::string(what) + " " + path + " belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    if (!S_ISLNK(status.st_mode) && (status.st_mode & kWritableByOthers) != 0)
        return std::string(what) + " " + path + " is writable by group or others";
    return std::nullopt;
}

} // namespace

std::optional<std::string> SecureDataDirectory(const std::string& directory) {
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0) return "stat " + directory + ": " + ErrnoText(errno);
    if (S_ISLNK(status.st_mode)) {
        if (auto error = Trusted(directory, status, "data directory (its link)")) return error;
        if (::stat(directory.c_str(), &status) != 0) return "stat " + directory + ": " + ErrnoText(errno);
    }
    if (!S_ISDIR(status.st_mode)) return "data directory " + directory + " is no directory";
    if (status.st_uid != ::geteuid()) return Trusted(directory, status, "data directory");
    // Ours, but perhaps open to others: made private rather than refused.
    if ((status.st_mode & 07777) != 0700 && ::chmod(directory.c_str(), 0700) != 0)
        return "chmod " + directory + ": " + ErrnoText(errno);

    const std::string document = directory + "/storage.json";
    if (::lstat(document.c_str(), &status) != 0) {
        if (errno == ENOENT) return std::nullopt; // made at start, 0600
        return "stat " + document + ": " + ErrnoText(errno);
    }
    if (auto error = Trusted(document, status, "storage file")) return error;
    // A link is followed by every read and write: what it leads to must be trusted too.
    if (S_ISLNK(status.st_mode)) {
        if (::stat(document.c_str(), &status) != 0) {
            if (errno == ENOENT) return std::nullopt;
            return "stat " + document + ": " + ErrnoText(errno);
        }
        if (auto error = Trusted(document, status, "storage file (the file its link leads to)")) return error;
    }
    return std::nullopt;
}

} // namespace wvq::control
