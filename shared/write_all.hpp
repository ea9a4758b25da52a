#pragma once

#include <cerrno>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace wvq {

// Writes every byte, going on after short writes and interruptions.
// Returns the errno of a failed write.
inline std::optional<int> WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

} // namespace wvq
