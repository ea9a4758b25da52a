#pragma once

#include <optional>
#include <string>

namespace wvq::control {

// Makes the controller's data directory private (0700) and checks that
// nobody else can change what it reads from there: the registry, the plans
// and, through them, which PCs are woken and shut down. The error text when
// the directory, or `storage.json` in it (a symbolic link included), belongs
// to another user or may be written by group or others; the controller then
// refuses to start.
std::optional<std::string> SecureDataDirectory(const std::string& directory);

} // namespace wvq::control
