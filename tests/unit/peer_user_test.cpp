#include "peer_user.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using wvq::FindPeerUser;

constexpr uid_t kNobody = 65534;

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
    wvq::PeerUser AcceptAndFind() {
        const int accepted = ::accept(fd, nullptr, nullptr);
        auto user = FindPeerUser(accepted);
        ::close(accepted);
        return user;
    }
};

int Connect(const sockaddr_in& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return fd;
}

// Runs `client` in a child process as `uid` and asks about its connection
// once the client has done its part (connected, or sent and closed); the
// child stays until then.
template <class Client>
wvq::PeerUser FindChildsUser(Listener& listener, uid_t uid, Client client) {
    int ready[2];
    int done[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(1);
        client(listener.address);
        ::write(done[1], "x", 1);
        char byte;
        ::read(ready[0], &byte, 1);
        ::_exit(0);
    }
    char byte;
    ::read(done[0], &byte, 1);
    auto user = listener.AcceptAndFind();
    ::write(ready[1], "x", 1);
    ::waitpid(child, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    return user;
}

TEST(FindPeerUser, NamesTheOwnerOfTheClientSocketNotOurs) {
    Listener listener;
    const int client = Connect(listener.address);
    auto same = listener.AcceptAndFind();
    ::close(client);
    ASSERT_TRUE(same.uid) << same.error;
    EXPECT_EQ(*same.uid, ::geteuid());

    if (::geteuid() != 0) GTEST_SKIP() << "another user's client needs root to start";
    auto other = FindChildsUser(listener, kNobody, [](const sockaddr_in& address) { Connect(address); });
    ASSERT_TRUE(other.uid) << other.error;
    EXPECT_EQ(*other.uid, kNobody);
}

// A client that sends and closes at once leaves an entry that the kernel
// reports as root's: it must not pass for anyone, least of all for root.
TEST(FindPeerUser, AClientThatAlreadyClosedHasNoUser) {
    Listener listener;
    const auto send_and_close = [](const sockaddr_in& address) {
        const int fd = Connect(address);
        ::write(fd, "GET / HTTP/1.1\r\n\r\n", 18);
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    if (::geteuid() == 0) {
        auto other = FindChildsUser(listener, kNobody, send_and_close);
        EXPECT_FALSE(other.uid) << "uid " << *other.uid;
        EXPECT_FALSE(other.error.empty());
    }
    send_and_close(listener.address);
    auto same = listener.AcceptAndFind();
    EXPECT_FALSE(same.uid);
}

TEST(FindPeerUser, WhatIsNoConnectedSocketHasNoUser) {
    EXPECT_FALSE(FindPeerUser(-1).uid);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto user = FindPeerUser(fds[0]);
    EXPECT_FALSE(user.uid);
    EXPECT_FALSE(user.error.empty());
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
