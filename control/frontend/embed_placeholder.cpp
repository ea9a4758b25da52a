/*
 * Stands for an empty tree: no file is ever found, and only the root "" is a directory.
 */
#include "embed.hpp"
namespace wvq::embed {
std::optional<std::string_view> find_file(std::string_view) { return std::nullopt; }
bool is_directory(std::string_view name) { return name.empty(); }
}
