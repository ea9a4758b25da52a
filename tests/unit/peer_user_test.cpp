#include "peer_user.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using wvq::http::Endpoint;
using wvq::sim::FindPeerUser;

Endpoint EndpointOf(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return {text, ntohs(address.sin_port)};
}

// A loopback listener on a free port.
struct Listener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    Listener() {
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    }
    ~Listener() { ::close(fd); }

    // Accepts one connection and asks who its client is.
    wvq::sim::PeerUser AcceptAndFind() {
        const int accepted = ::accept(fd, nullptr, nullptr);
        sockaddr_in local{}, peer{};
        socklen_t size = sizeof local;
        ::getsockname(accepted, reinterpret_cast<sockaddr*>(&local), &size);
        size = sizeof peer;
        ::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &size);
        auto user = FindPeerUser(EndpointOf(local), EndpointOf(peer));
        ::close(accepted);
        return user;
    }
};

int Connect(const sockaddr_in& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return fd;
}

TEST(FindPeerUser, NamesTheOwnerOfTheClientSocketNotOurs) {
    Listener listener;
    const int client = Connect(listener.address);
    auto same = listener.AcceptAndFind();
    ::close(client);
    ASSERT_TRUE(same.uid) << same.error;
    EXPECT_EQ(*same.uid, ::geteuid());

    if (::geteuid() != 0) GTEST_SKIP() << "another user's client needs root to start";
    constexpr uid_t kNobody = 65534;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
        Connect(listener.address);
        char byte;
        ::read(ready[0], &byte, 1); // held open until the parent has asked
        ::_exit(0);
    }
    auto other = listener.AcceptAndFind();
    ::write(ready[1], "x", 1);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(other.uid) << other.error;
    EXPECT_EQ(*other.uid, kNobody);
}

TEST(FindPeerUser, AnUnknownConnectionHasNoUser) {
    auto user = FindPeerUser({"127.0.0.1", 1}, {"127.0.0.1", 2});
    EXPECT_FALSE(user.uid);
    EXPECT_FALSE(user.error.empty());
    EXPECT_FALSE(FindPeerUser({"not an address", 1}, {"127.0.0.1", 2}).uid);
}

} // namespace
