#pragma once

#include <optional>
#include <string_view>

// The built web app, compiled into the executable (read-only).
// Names are relative to the tree's root without a leading "/":
// "index.html", "_app/immutable/entry/start.abc.js"; "" is the root itself.
namespace wvq::embed {

std::optional<std::string_view> find_file(std::string_view name);
bool is_directory(std::string_view name);

} // namespace wvq::embed
