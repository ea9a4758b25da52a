#pragma once

#include "http/message.hpp"

#include <optional>
#include <string>
#include <sys/types.h>

namespace wvq::sim {

// The user owning the client's socket of a loopback TCP connection, asked
// of the kernel's socket table (sock_diag): SO_PEERCRED answers for Unix
// sockets only. `error` says why there is none.
struct PeerUser {
    std::optional<uid_t> uid;
    std::string error;
};
PeerUser FindPeerUser(const http::Endpoint& local, const http::Endpoint& peer);

// True when the client runs as the user this simulator runs as. Commands
// and files of the simulator are that user's: nobody else may use them
// through it. Unknown peers are refused.
bool FromSameUser(const http::Request& request);

} // namespace wvq::sim
