#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace wvq::control {

// The whole content of a file, or the error text ("open PATH: no such file or
// directory", "read PATH: is a directory").
struct FileContent {
    std::string data;
    std::optional<std::string> error;
};
FileContent ReadWholeFile(const std::string& path);

// The stored document at `path` as JSON, decoded by the rules the storage
// route reads it with; nullopt when it cannot be read or decoded.
std::optional<nlohmann::json> ReadJsonDocumentFile(const std::string& path);

// Replaces the file at `path` with `content` so that a reader sees either the
// old or the new content, never a mix, and a failed or interrupted write
// leaves the old file as it was: the text goes to a temporary file in the
// same directory, is flushed to disk and then renamed over the path. A new
// file gets the permission bits 0600 (it holds the fleet's addresses); a
// replaced one keeps its bits. A symbolic link at `path` is followed, so the link stays. On
// failure the temporary file is removed and the error text returned.
std::optional<std::string> ReplaceFileAtomically(const std::string& path, std::string_view content);

// Removes the temporary files that writes of ReplaceFileAtomically left
// beside `path` when their process died halfway: those of a process that no
// longer runs (or has this process's id), and any older than ten minutes.
// A write still going on in another process keeps its file.
void RemoveStaleTemporaries(const std::string& path);

} // namespace wvq::control
