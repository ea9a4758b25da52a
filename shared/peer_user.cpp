/*
 * Finds out which user owns the other end of a TCP connection on the same machine. FindPeerUser
 * reads both addresses of the accepted socket, swaps them to describe the client's own socket, and
 * asks the kernel for that socket over a netlink connection. The answer's uid counts only if
 * IsLiveClient accepts the socket's state. Each failure returns no uid together with a text naming
 * the step that failed.
 */
#include "peer_user.hpp"

#include "os_error.hpp"
#include "unique_fd.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wvq {

namespace {

// The address of one end as sock_diag wants it: IPv4 clients of an IPv6
// listener are IPv4 sockets on their side.
struct DiagAddress {
    // Stays 0 for a socket that is neither IPv4 nor IPv6, which FindPeerUser turns into an error.
    int family = 0;
    __be32 words[4] = {};
    __be16 port = 0;
};

// Addresses and ports are copied in network byte order, as sock_diag expects them, so nothing is
// converted. An IPv4 address fills only the first word; the others stay zero.
DiagAddress DiagAddressOf(const sockaddr_storage& storage) {
    DiagAddress result;
    if (storage.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
        result.family = AF_INET;
        std::memcpy(result.words, &in.sin_addr, sizeof in.sin_addr);
        result.port = in.sin_port;
    } else if (storage.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
        result.port = in6.sin6_port;
        if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
            result.family = AF_INET;
            std::memcpy(result.words, in6.sin6_addr.s6_addr + 12, 4);
        } else {
            result.family = AF_INET6;
            std::memcpy(result.words, &in6.sin6_addr, sizeof in6.sin6_addr);
        }
    }
    return result;
}

// A live client socket: connected (or half-closed by its owner with
// shutdown) and still held by a process, which a closed one no longer is.
bool IsLiveClient(const inet_diag_msg& found) {
    // The FIN_WAIT states are those of a client that has ended its sending side but may still be
    // reading.
    const bool connected =
        found.idiag_state == TCP_ESTABLISHED || found.idiag_state == TCP_FIN_WAIT1 || found.idiag_state == TCP_FIN_WAIT2;
    // Inode 0 means that no process holds the socket any more, so its uid says nothing about the
    // client.
    return connected && found.idiag_inode != 0;
}

} // namespace

PeerUser FindPeerUser(int connected_socket) {
    sockaddr_storage local_storage{}, peer_storage{};
    socklen_t size = sizeof local_storage;
    if (::getsockname(connected_socket, reinterpret_cast<sockaddr*>(&local_storage), &size) != 0)
        return {std::nullopt, "getsockname: " + ErrnoText(errno)};
    // getsockname has overwritten `size` with the length of the local address, so it is set again.
    size = sizeof peer_storage;
    if (::getpeername(connected_socket, reinterpret_cast<sockaddr*>(&peer_storage), &size) != 0)
        return {std::nullopt, "getpeername: " + ErrnoText(errno)};
    const DiagAddress local = DiagAddressOf(local_storage);
    const DiagAddress peer = DiagAddressOf(peer_storage);
    // Both ends must have the same family after unmapping, since the request carries one family
    // for the pair.
    if (peer.family == 0 || local.family != peer.family) return {std::nullopt, "no IP address"};

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    inet_diag_sockid& id = message.request.id;
    // The client's socket: its own end is our peer, its remote end is us.
    std::memcpy(id.idiag_src, peer.words, sizeof id.idiag_src);
    std::memcpy(id.idiag_dst, local.words, sizeof id.idiag_dst);
    id.idiag_sport = peer.port;
    id.idiag_dport = local.port;
    // With no cookie given, the kernel matches by addresses and ports alone.
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    message.request.sdiag_family = static_cast<__u8>(peer.family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    // Asks for every TCP state, leaving it to IsLiveClient to judge the state that comes back.
    message.request.idiag_states = ~0u;
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without a dump flag this is a lookup of one exact socket, not a listing of the table.
    message.header.nlmsg_flags = NLM_F_REQUEST;

    UniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (diag.get() < 0) return {std::nullopt, "socket: " + ErrnoText(errno)};
    // A port id of zero, left by the initializer, addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return {std::nullopt, "send: " + ErrnoText(errno)};

    // Aligned because the bytes are read in place as netlink headers.
    alignas(nlmsghdr) char buffer[8192];
    ssize_t length;
    do length = ::recv(diag.get(), buffer, sizeof buffer, 0);
    while (length < 0 && errno == EINTR);
    if (length < 0) return {std::nullopt, "recv: " + ErrnoText(errno)};
    // NLMSG_NEXT also lowers `length` by the size of the message it steps over, which is what ends
    // the loop.
    for (auto* reply = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(reply, static_cast<unsigned>(length));
         reply = NLMSG_NEXT(reply, length)) {
        if (reply->nlmsg_type == NLMSG_ERROR) {
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(reply));
            // The kernel sends the error as a negative errno: -2 becomes 2, ENOENT.
            return {std::nullopt, "sock_diag: " + ErrnoText(-error->error)};
        }
        if (reply->nlmsg_type == SOCK_DIAG_BY_FAMILY && reply->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto& found = *static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
            if (!IsLiveClient(found)) return {std::nullopt, "the client's socket is no longer open"};
            return {found.idiag_uid, ""};
        }
    }
    return {std::nullopt, "sock_diag: no answer"};
}

} // namespace wvq
