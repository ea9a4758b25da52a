#pragma once

#include <optional>
#include <span>
#include <string_view>

// The built web app, compiled into the executable (read-only).
// Names are relative to the tree's root without a leading "/":
// "index.html", "_app/immutable/entry/start.abc.js"; "" is the root itself.
namespace wvq::embed {

struct File {
    std::string_view name;
    std::string_view data;
};

// The contents of the file `name`; nullopt for directories and unknown names.
std::optional<std::string_view> find_file(std::string_view name) noexcept;

// True for the root "" and for every directory that holds a file somewhere
// below it ("_app", "_app/immutable"). Files and unknown names are false.
bool is_directory(std::string_view name) noexcept;

// Every file of the tree, sorted by name (byte order). The views stay valid
// for the life of the process.
std::span<const File> list_files() noexcept;

} // namespace wvq::embed
