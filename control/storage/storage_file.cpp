/*
 * Reads a file whole and replaces it by way of a temporary file beside it, which is written,
 * flushed, closed and renamed over the target in that order. A replacement first resolves a
 * symbolic link, since the temporary file and the rename must work in the directory of the real
 * file. The cleanup of leftovers resolves the path the same way and reads the writer's process id
 * back out of the name, so the code that builds the names and the code that judges them must
 * change together. Read and write failures come back as text; no text means success.
 */
#include "storage/storage_file.hpp"

#include "http/body_binder.hpp"

#include "os_error.hpp"
#include "unique_fd.hpp"
#include "write_all.hpp"

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <signal.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace wvq::control {

namespace {

// The error number arrives by value, so building the strings here cannot change errno before it
// becomes text.
std::string Failure(std::string_view operation, const std::string& path, int error_number) {
    return std::string(operation) + " " + path + ": " + ErrnoText(error_number);
}

// Where the content must land: the target of a symbolic link, else the path.
std::string ResolveTarget(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

struct SplitPath {
    std::string directory; // with its final "/", or "" for the current one
    std::string base;
};

// "/data/storage.json" gives "/data/" and "storage.json", while "storage.json" gives "" and the
// whole name. The kept slash lets callers append a file name directly.
SplitPath Split(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos) return {"", target};
    return {target.substr(0, slash + 1), target.substr(slash + 1)};
}

// What every temporary file of `base` starts with; the writer's process id follows.
std::string TemporaryPrefix(const std::string& base) { return "." + base + ".tmp-"; }

// A name no other writer of this process or another one uses at the moment.
std::string TemporaryName(const std::string& target) {
    // Shared by all threads, so two calls within the same nanosecond still get different names.
    // For "/data/storage.json", process 4242, nanosecond 517 and count 3 the result is
    // "/data/.storage.json.tmp-4242-517-3".
    static std::atomic<unsigned long> counter{0};
    const SplitPath split = Split(target);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return split.directory + TemporaryPrefix(split.base) + std::to_string(::getpid()) + "-" +
           std::to_string(now.tv_nsec) + "-" + std::to_string(counter.fetch_add(1));
}

// True when the temporary file `name` can no longer be finished by its writer.
bool IsStale(int directory_fd, const std::string& name, std::size_t prefix_size) {
    struct stat status {};
    // An entry that has vanished, or is a link or directory, does not count as stale and stays
    // untouched.
    if (::fstatat(directory_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return false;
    constexpr auto kOldest = std::chrono::minutes(10);
    const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(status.st_mtime);
    // Age is tested before the process id, because the id may meanwhile belong to an unrelated
    // program, which would otherwise keep the leftover alive.
    if (age > kOldest) return true;
    const std::size_t dash = name.find('-', prefix_size);
    // In ".storage.json.tmp-4242-517-3" the prefix takes 18 characters and the next dash is at 22,
    // so the four characters "4242" are taken.
    const std::string digits = name.substr(prefix_size, dash == std::string::npos ? std::string::npos : dash - prefix_size);
    // At most nine digits keeps std::stol from throwing and the value within a 32-bit pid_t. A
    // name without a usable id counts as stale.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return true;
    const pid_t writer = static_cast<pid_t>(std::stol(digits));
    // Signal 0 delivers nothing and only probes for the process. EPERM means that it exists under
    // another user, so just ESRCH counts as gone. Files with our own id count as leftovers too, so
    // the cleanup must not overlap a write in this process.
    return writer == ::getpid() || (::kill(writer, 0) != 0 && errno == ESRCH);
}

// Makes the rename itself durable; a failure here no longer endangers data.
void SyncDirectoryOf(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    // For "/storage.json" the slash is at 0 and substr would give an empty name, so the root is
    // spelled out; a bare file name means the current directory.
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Everything up to the rename; the temporary file is left for the caller.
std::optional<std::string> WriteTemporary(const std::string& temporary, const std::string& target,
                                          std::string_view content, UniqueFd& file) {
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    // The bits are set before the rename, so the new content never appears under the final name
    // with other permissions. With no regular file to replace, the mode given at creation stays.
    if (replacing && ::fchmod(file.get(), existing.st_mode & 07777) != 0) return Failure("chmod", temporary, errno);
    if (auto error = WriteAll(file.get(), content)) return Failure("write", temporary, *error);
    // Must come before the rename: otherwise a power loss could leave the final name on a file
    // whose data never reached the disk.
    if (::fsync(file.get()) != 0) return Failure("sync", temporary, errno);
    // Checked because some file systems report a delayed write error only on close.
    if (file.close() != 0) return Failure("close", temporary, errno);
    return std::nullopt;
}

} // namespace

FileContent ReadWholeFile(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return {"", Failure("open", path, errno)};
    std::string data;
    struct stat status {};
    // The size only serves to reserve memory. The loop below reads to end of file, so a file that
    // grows meanwhile, or reports size 0, is still read in full.
    if (::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        data.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            // Bytes read so far are dropped, so a caller never gets a partial file along with an
            // error.
            return {"", Failure("read", path, errno)};
        }
        if (count == 0) break;
        data.append(buffer, static_cast<std::size_t>(count));
    }
    return {std::move(data), std::nullopt};
}

void RemoveStaleTemporaries(const std::string& path) {
    const SplitPath split = Split(ResolveTarget(path));
    const std::string prefix = TemporaryPrefix(split.base);
    DIR* directory = ::opendir(split.directory.empty() ? "." : split.directory.c_str());
    if (directory == nullptr) return;
    // Status checks and removals go through this descriptor, so entry names need no directory in
    // front. It belongs to the DIR and is closed with it.
    const int directory_fd = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.starts_with(prefix) && IsStale(directory_fd, name, prefix.size()))
            ::unlinkat(directory_fd, name.c_str(), 0);
    }
    ::closedir(directory);
}

std::optional<std::string> ReplaceFileAtomically(const std::string& path, std::string_view content) {
    const std::string target = ResolveTarget(path);
    std::string temporary;
    int fd = -1;
    // O_EXCL makes open fail on an existing name instead of sharing that file. Only such a
    // collision is retried, with a fresh name; any other error ends the attempt at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryName(target);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return Failure("open", temporary, errno);
    }
    if (fd < 0) return Failure("open", temporary, EEXIST);

    UniqueFd file(fd);
    auto error = WriteTemporary(temporary, target, content, file);
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = "rename " + temporary + " " + target + ": " + ErrnoText(errno);
    // Whichever step failed, the target has not been replaced yet, so removing the temporary file
    // is all the undoing needed.
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    SyncDirectoryOf(target);
    return std::nullopt;
}

std::optional<nlohmann::json> ReadJsonDocumentFile(const std::string& path) {
    FileContent content = ReadWholeFile(path);
    if (content.error) return std::nullopt;
    return http::ParseJsonDocument(content.data).value;
}

} // namespace wvq::control
