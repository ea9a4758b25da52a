/*
 * Asks the kernel over netlink which user owns the client's end of a TCP connection, then compares
 * that user with the one this process runs as. The lookup sends one request for one exact pair of
 * endpoints and reads one datagram back. Every failure gives an empty uid with an error text,
 * which the comparison treats as a different user.
 */
#include "peer_user.hpp"

#include "os_error.hpp"
#include "unique_fd.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wvq::sim {

namespace {

// Fills `field` (idiag_src or idiag_dst) from the address text; the family or 0.
int PutAddress(const std::string& text, __be32 (&field)[4]) {
    // inet_pton returns 1 only for a well-formed address of the given family. An IPv4 address
    // fills just the first of the four words; the caller's zeroed message leaves the others at 0.
    if (::inet_pton(AF_INET, text.c_str(), field) == 1) return AF_INET;
    if (::inet_pton(AF_INET6, text.c_str(), field) == 1) return AF_INET6;
    return 0;
}

} // namespace

PeerUser FindPeerUser(const http::Endpoint& local, const http::Endpoint& peer) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    inet_diag_sockid& id = message.request.id;
    // The client's socket: its own end is our peer, its remote end is us.
    const int family = PutAddress(peer.address, id.idiag_src);
    // Both ends must be of one family, because the request has a single family field.
    if (family == 0 || PutAddress(local.address, id.idiag_dst) != family) return {std::nullopt, "no IP address"};
    // Ports go into the request in network byte order, like the addresses.
    id.idiag_sport = htons(peer.port);
    id.idiag_dport = htons(local.port);
    // The socket's cookie is unknown here; this value makes the kernel match on addresses and
    // ports alone.
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    message.request.sdiag_family = static_cast<__u8>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without a dump flag this asks for one socket, not a listing of the table.
    message.header.nlmsg_flags = NLM_F_REQUEST;

    UniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (diag.get() < 0) return {std::nullopt, "socket: " + ErrnoText(errno)};
    // nl_pid stays 0, which addresses the kernel.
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
    for (auto* reply = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(reply, static_cast<unsigned>(length));
         reply = NLMSG_NEXT(reply, length)) {
        if (reply->nlmsg_type == NLMSG_ERROR) {
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(reply));
            // The kernel reports errors as negative errno values, so the sign is turned before the
            // text is looked up.
            return {std::nullopt, "sock_diag: " + ErrnoText(-error->error)};
        }
        // The length check makes sure the whole inet_diag_msg arrived before its uid is read.
        if (reply->nlmsg_type == SOCK_DIAG_BY_FAMILY && reply->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return {static_cast<const inet_diag_msg*>(NLMSG_DATA(reply))->idiag_uid, ""};
    }
    return {std::nullopt, "sock_diag: no answer"};
}

bool FromSameUser(const http::Request& request) {
    const PeerUser user = FindPeerUser(request.local, request.peer);
    return user.uid && *user.uid == ::geteuid();
}

} // namespace wvq::sim
