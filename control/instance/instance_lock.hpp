#pragma once

#include "unique_fd.hpp"

#include <optional>
#include <string>
#include <sys/types.h>

namespace wvq::control {

// The controller's lock file in its storage directory ("controller.lock"),
// held with flock for the whole life of the process and holding its pid.
struct InstanceLock {
    UniqueFd file;                   // open while this process holds the lock
    std::optional<pid_t> other_pid;  // the holder, when another process has it
    std::optional<std::string> error;
};
InstanceLock AcquireInstanceLock(const std::string& directory);

} // namespace wvq::control
