/*
 * Checks two ways of recognising a running instance, using real sockets and a real lock file.
 * OwnsLoopbackListener has to tell a listening socket of the given process from connected or
 * merely bound ones. AcquireInstanceLock has to give the lock to one taker and the holder's
 * process id to the next.
 */
#include "instance/instance_lock.hpp"
#include "instance/listener_owner.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace wvq::control;

// LoopbackSocket binds to port 0, which lets the kernel pick a free port; the number it chose can
// only be read back from the socket.
unsigned short BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// The caller owns the returned descriptor and has to close it.
int LoopbackSocket(bool listening) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (listening) EXPECT_EQ(::listen(fd, 1), 0);
    return fd;
}

TEST(ListenerOwner, OnlyAListeningSocketHeldByThatProcessCounts) {
    const int listener = LoopbackSocket(true);
    const unsigned short port = BoundPort(listener);
    EXPECT_TRUE(OwnsLoopbackListener(::getpid(), port));
    EXPECT_FALSE(OwnsLoopbackListener(::getppid(), port)) << "another process";

    // A connection on the same port is not a listener.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Accepting leaves this process with both ends of an established connection, so once the
    // listener is closed the port is still in use but nobody listens on it.
    const int accepted = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    EXPECT_FALSE(OwnsLoopbackListener(::getpid(), port)) << "established sockets on the port remain";
    ::close(accepted);
    ::close(client);

    // Bound without listen: the process holds the port, yet no client could connect.
    const int bound_only = LoopbackSocket(false);
    EXPECT_FALSE(OwnsLoopbackListener(::getpid(), BoundPort(bound_only)));
    ::close(bound_only);
}

TEST(InstanceLock, TheSecondTakerLearnsTheHoldersPid) {
    char name[] = "/tmp/wvq-lock-test-XXXXXX";
    const std::string directory = ::mkdtemp(name);
    {
        InstanceLock first = AcquireInstanceLock(directory);
        ASSERT_FALSE(first.error) << *first.error;
        ASSERT_GE(first.file.get(), 0);
        std::string text;
        // Read while the lock is held, since the holder's process id in this file is what a second
        // taker can report.
        std::ifstream(directory + "/controller.lock") >> text;
        EXPECT_EQ(text, std::to_string(::getpid()));

        // flock locks belong to the open file, so a second open in this
        // process meets the first as another holder would.
        InstanceLock second = AcquireInstanceLock(directory);
        // A refused taker gets no descriptor, and the process id tells it who was first.
        EXPECT_LT(second.file.get(), 0);
        ASSERT_TRUE(second.other_pid);
        EXPECT_EQ(*second.other_pid, ::getpid());
    }
    // The inner block has ended, so first is destroyed and its descriptor closed, which releases
    // the lock although the file still exists.
    InstanceLock after = AcquireInstanceLock(directory);
    EXPECT_GE(after.file.get(), 0) << "free again once the holder closed it";
    std::filesystem::remove_all(directory);
}

} // namespace
