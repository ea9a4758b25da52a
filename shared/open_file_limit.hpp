#pragma once

#include <cstddef>

namespace wvq {

// Raises the soft limit of open files to the hard limit: the default soft
// limit (often 1,024) is soon used up by connections alone.
void RaiseOpenFileLimit();

// The soft limit of open files now.
std::size_t OpenFileLimit();

} // namespace wvq
