#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace wvq {

// The user owning the client's end of an accepted loopback TCP connection,
// asked of the kernel's socket table (sock_diag): SO_PEERCRED answers for
// Unix sockets only. Only a client socket that is still connected and owned
// by a process counts: once the client has closed it, the kernel keeps an
// entry that names root (uid 0) whoever opened it, so such a peer has no
// user. `error` says why there is none.
struct PeerUser {
    std::optional<uid_t> uid;
    std::string error;
};
PeerUser FindPeerUser(int connected_socket);

} // namespace wvq
