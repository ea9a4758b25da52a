#pragma once

#include <span>

#include "embed.hpp"

// Filled in by the sources that tools/embed_pack generates from the built UI.
namespace wvq::embed::detail {

// Sorted by name in byte order, names unique; find_file relies on it.
extern const std::span<const File> packed_files;

} // namespace wvq::embed::detail
