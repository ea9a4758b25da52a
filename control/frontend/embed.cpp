#include "embed.hpp"

#include <algorithm>

#include "embed_table.hpp"

namespace wvq::embed {
namespace {

// Orders a file name against `prefix` followed by one "/", without building
// that string: the first name not below this key is where the directory's
// contents would start.
bool name_before_dir_key(std::string_view name, std::string_view prefix) noexcept {
    const auto head = name.substr(0, prefix.size());
    if (head != prefix) return head < prefix;
    if (name.size() == prefix.size()) return true;
    return static_cast<unsigned char>(name[prefix.size()]) < static_cast<unsigned char>('/');
}

} // namespace

std::span<const File> list_files() noexcept { return detail::packed_files; }

std::optional<std::string_view> find_file(std::string_view name) noexcept {
    const auto files = detail::packed_files;
    const auto it = std::lower_bound(files.begin(), files.end(), name,
                                     [](const File& f, std::string_view n) { return f.name < n; });
    if (it == files.end() || it->name != name) return std::nullopt;
    return it->data;
}

bool is_directory(std::string_view name) noexcept {
    if (name.empty()) return true;
    // "a/" or "a//b" never name a directory: names come cleaned.
    if (name.back() == '/') return false;
    const auto files = detail::packed_files;
    const auto it = std::partition_point(files.begin(), files.end(),
                                         [name](const File& f) { return name_before_dir_key(f.name, name); });
    return it != files.end() && it->name.size() > name.size() && it->name.starts_with(name) &&
           it->name[name.size()] == '/';
}

} // namespace wvq::embed
