/*
 * Raises the process's soft limit of open files to its hard limit and remembers the earlier pair
 * in g_original, which has no lock of its own.
 */
#include "open_file_limit.hpp"

#include <sys/resource.h>

#include <limits>

namespace wvq {

namespace {

std::optional<rlimit> g_original;

} // namespace

void RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    // Copied before the change, but stored only once setrlimit succeeds, so an empty g_original
    // means nothing was raised.
    const rlimit original = limit;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) g_original = original;
}

std::optional<rlimit> OriginalOpenFileLimit() { return g_original; }

std::size_t OpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(limit.rlim_cur);
}

} // namespace wvq
