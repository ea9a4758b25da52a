#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace wvq::control {

// How many rejected copies of one file are kept; older ones are removed.
constexpr std::size_t kMaxRejectedCopies = 5;

// The name of a copy kept at `now`: "storage.json.rejected-20261214T153000Z"
// for path ".../storage.json".
std::string RejectedCopyName(const std::string& path, std::chrono::system_clock::time_point now);

// The result of keeping a copy: the file name of the copy (without the
// directory), or the error text.
struct KeptCopy {
    std::string name;
    std::optional<std::string> error;
};

// Keeps `bytes`, the content of `path` that is about to be replaced because
// it could not be read as a document, beside it as a rejected copy (a name
// already taken gets "-2", "-3", ...), then removes the oldest copies beyond
// kMaxRejectedCopies: oldest by modification time, never the one just kept.
KeptCopy KeepRejectedCopy(const std::string& path, std::string_view bytes, std::chrono::system_clock::time_point now);

} // namespace wvq::control
