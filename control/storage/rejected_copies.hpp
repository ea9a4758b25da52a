#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace wvq::control {

// The kinds of copies kept beside the stored document: one that could not be
// read as a document, and one that a restored backup replaced.
constexpr std::string_view kRejectedKind = "rejected";
constexpr std::string_view kReplacedKind = "replaced";

// How many copies of one kind are kept; older ones are removed.
constexpr std::size_t kMaxRejectedCopies = 5;

// The name of a copy kept at `now`: "storage.json.rejected-20261214T153000Z"
// for path ".../storage.json" and kind "rejected".
std::string CopyName(const std::string& path, std::string_view kind, std::chrono::system_clock::time_point now);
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

// The same for copies of any kind: "storage.json.<kind>-<UTC time>", the five
// newest of that kind kept.
KeptCopy KeepCopy(const std::string& path, std::string_view kind, std::string_view bytes, std::chrono::system_clock::time_point now);

} // namespace wvq::control
