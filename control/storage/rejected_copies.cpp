#include "storage/rejected_copies.hpp"

#include "storage/storage_file.hpp"

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wvq::control {

namespace {

struct SplitPath {
    std::string directory; // with its final "/", or "" for the current one
    std::string base;
};

SplitPath Split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string Prefix(const std::string& base, std::string_view kind) { return base + "." + std::string(kind) + "-"; }

bool Exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The number of a copy within its second: 1 for "…Z", N for "…Z-N".
struct CopyOrder {
    std::string stamp;
    unsigned long number = 1;
};

CopyOrder OrderOf(const std::string& name) {
    const std::size_t z = name.rfind('Z');
    if (z == std::string::npos || z + 1 >= name.size() || name[z + 1] != '-') return {name, 1};
    const std::string digits = name.substr(z + 2);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return {name, 1};
    return {name.substr(0, z + 1), std::stoul(digits)};
}

bool NameBefore(const std::string& a, const std::string& b) {
    const CopyOrder x = OrderOf(a), y = OrderOf(b);
    return x.stamp != y.stamp ? x.stamp < y.stamp : x.number < y.number;
}

// The copies of `base` in `directory` by name order: their stamps sort as
// their times do, and within one second by their number.
std::vector<std::string> ListCopies(const SplitPath& split, std::string_view kind) {
    std::vector<std::string> names;
    DIR* directory = ::opendir(split.directory.empty() ? "." : split.directory.c_str());
    if (directory == nullptr) return names;
    const std::string prefix = Prefix(split.base, kind);
    while (const dirent* entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        if (name.starts_with(prefix)) names.push_back(std::move(name));
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end(), NameBefore);
    return names;
}

// Oldest first by the files' modification times: a stamp tells the clock of
// the moment it was written, which may have been set wrong (ahead) then.
std::vector<std::string> ByAge(const SplitPath& split, std::vector<std::string> names) {
    struct Aged {
        std::string name;
        struct timespec modified;
    };
    std::vector<Aged> aged;
    for (std::string& name : names) {
        struct stat status {};
        if (::lstat((split.directory + name).c_str(), &status) != 0) continue;
        aged.push_back({std::move(name), status.st_mtim});
    }
    std::stable_sort(aged.begin(), aged.end(), [](const Aged& a, const Aged& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
        return a.modified.tv_nsec < b.modified.tv_nsec;
    });
    std::vector<std::string> sorted;
    for (Aged& entry : aged) sorted.push_back(std::move(entry.name));
    return sorted;
}

} // namespace

std::string CopyName(const std::string& path, std::string_view kind, std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return Prefix(Split(path).base, kind) + stamp;
}

std::string RejectedCopyName(const std::string& path, std::chrono::system_clock::time_point now) {
    return CopyName(path, kRejectedKind, now);
}

KeptCopy KeepRejectedCopy(const std::string& path, std::string_view bytes, std::chrono::system_clock::time_point now) {
    return KeepCopy(path, kRejectedKind, bytes, now);
}

KeptCopy KeepCopy(const std::string& path, std::string_view kind, std::string_view bytes, std::chrono::system_clock::time_point now) {
    const SplitPath split = Split(path);
    const std::string stem = CopyName(path, kind, now);
    // After the copies of this second, even when older ones of it were removed.
    unsigned long last = 0;
    for (const std::string& copy : ListCopies(split, kind)) {
        const CopyOrder order = OrderOf(copy);
        if (order.stamp == stem) last = std::max(last, order.number);
    }
    std::string name = last == 0 ? stem : stem + "-" + std::to_string(last + 1);
    for (unsigned long number = last + 2; Exists(split.directory + name); ++number) name = stem + "-" + std::to_string(number);
    if (auto error = ReplaceFileAtomically(split.directory + name, bytes)) return {"", error};

    // The copy just written is the only place its bytes are kept: never
    // removed, whatever the others' stamps or times say.
    std::vector<std::string> others;
    for (std::string& copy : ListCopies(split, kind))
        if (copy != name) others.push_back(std::move(copy));
    others = ByAge(split, std::move(others));
    for (std::size_t i = 0; i + kMaxRejectedCopies < others.size() + 1; ++i)
        ::unlink((split.directory + others[i]).c_str());
    return {name, std::nullopt};
}

} // namespace wvq::control
