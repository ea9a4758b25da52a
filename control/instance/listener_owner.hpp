#pragma once

#include <string>
#include <sys/types.h>

namespace wvq::control {

// True when the kernel's socket table (/proc/net/tcp) lists a socket in the
// LISTEN state on 127.0.0.1:`port`, owned by our own user, and process `pid`
// holds it open.
bool OwnsLoopbackListener(pid_t pid, unsigned short port);

} // namespace wvq::control
