#pragma once

#include <cstddef>
#include <optional>
#include <sys/resource.h>

namespace wvq {

// Raises the soft limit of open files to the hard limit: the default soft
// limit (often 1,024) is soon used up by connections alone. Call it before
// any other thread starts.
void RaiseOpenFileLimit();

// The limits as they were before RaiseOpenFileLimit raised them, for the
// programs we start: many of them (Chromium among them) are not made for a
// huge soft limit. Nothing when it raised nothing.
std::optional<rlimit> OriginalOpenFileLimit();

// The soft limit of open files now.
std::size_t OpenFileLimit();

} // namespace wvq
