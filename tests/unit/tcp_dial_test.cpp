/*
 * Opens TCP connections to loopback listeners and checks that one time budget bounds the whole
 * attempt, name lookup included. SplitHostPort separates the address first; DialTcp then takes the
 * host as an IP literal or passes it to a resolver, which the tests replace with slow ones.
 * Elapsed time is measured on the steady clock, so a change of the system time cannot disturb the
 * bounds.
 */
#include "net/tcp_dial.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using wvq::control::DialTcp;
using wvq::control::SocketAddress;
using wvq::control::SplitHostPort;
using Clock = std::chrono::steady_clock;

// A host with colons must stand in brackets, which are removed from the result; otherwise the last
// piece of "::1:1323" could be part of the address as well as a port. Stray or unclosed brackets
// and a missing port are refused.
TEST(SplitHostPort, FollowsTheBracketRules) {
    const struct {
        const char* address;
        const char* host; // nullptr: does not split
    } cases[] = {
        {"127.0.0.1:1323", "127.0.0.1"},
        {"display-3.local:1323", "display-3.local"},
        {"[::1]:1323", "::1"},
        {"[fe80::1%lo]:1323", "fe80::1%lo"},
        {"::1:1323", nullptr}, // an IPv6 literal with the port appended bare
        {"fe80::1:1323", nullptr},
        {"a:b:1323", nullptr},
        {"1323", nullptr},
        {"[::1:1323", nullptr},
        {"[::1]x:1323", nullptr},
        {"]:1323", nullptr},
        {"a[b:1323", nullptr},
    };
    for (const auto& c : cases) {
        auto parts = SplitHostPort(c.address);
        if (c.host == nullptr) {
            EXPECT_FALSE(parts) << c.address;
        } else {
            ASSERT_TRUE(parts) << c.address;
            EXPECT_EQ(parts->host, c.host);
            EXPECT_EQ(parts->port, "1323");
        }
    }
}

// A loopback listener on a port the system picks.
class Listener {
public:
    explicit Listener(int backlog) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(fd_, backlog), 0);
        // The port was left at 0 for bind, so the system chose one. It is read back here, in
        // network byte order.
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { Close(); }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        // The destructor calls Close again after a test has done so. Without the reset it would
        // close a descriptor number that may belong to something else by then.
        fd_ = -1;
    }
    std::string Address(const char* host = "127.0.0.1") const { return std::string(host) + ":" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(DialTcp, AcceptedRefusedAndUnanswered) {
    // Nothing ever calls accept: the kernel completes the handshake for a listening socket, and
    // that is all a dial needs.
    Listener listener(16);
    EXPECT_TRUE(DialTcp(listener.Address(), 1000ms));
    EXPECT_TRUE(DialTcp(listener.Address("localhost"), 1000ms));

    // A full accept queue drops further handshakes: the attempt must end at
    // the budget, not at the kernel's connect timeout.
    Listener full(0);
    ASSERT_TRUE(DialTcp(full.Address(), 1000ms)); // fills the queue
    auto start = Clock::now();
    EXPECT_FALSE(DialTcp(full.Address(), 300ms));
    // The lower bound shows that the attempt really waited for an answer and was not refused at
    // once.
    EXPECT_GE(SecondsSince(start), 0.29);
    EXPECT_LT(SecondsSince(start), 0.6);

    // With the listener gone, loopback answers with a refusal, so the dial must fail early and not
    // use up its second.
    listener.Close();
    start = Clock::now();
    EXPECT_FALSE(DialTcp(listener.Address(), 1000ms));
    EXPECT_LT(SecondsSince(start), 0.2);
}

// Stands in for a resolver: the host is ignored and the port, which must be numeric, goes to
// 127.0.0.1. The length has to be set as well, since the storage has room for larger address
// types.
std::vector<SocketAddress> LoopbackAddress(const std::string&, const std::string& port) {
    SocketAddress address;
    auto* ipv4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    ipv4->sin_family = AF_INET;
    ipv4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ipv4->sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    address.length = sizeof(sockaddr_in);
    return {address};
}

std::vector<SocketAddress> SlowLookup(const std::string& host, const std::string& port) {
    std::this_thread::sleep_for(200ms);
    return LoopbackAddress(host, port);
}

std::vector<SocketAddress> HangingLookup(const std::string& host, const std::string& port) {
    std::this_thread::sleep_for(3s);
    return LoopbackAddress(host, port);
}

TEST(DialTcp, NameResolutionCountsAgainstTheBudget) {
    Listener listener(16);
    // The lookup takes 200 of the 1000 ms, so enough is left to connect.
    EXPECT_TRUE(DialTcp(listener.Address("display"), 1000ms, SlowLookup));

    auto start = Clock::now();
    // The lookup sleeps for 3 s, ten times the budget, so DialTcp has to return while it is still
    // running and cannot simply wait for its result.
    EXPECT_FALSE(DialTcp(listener.Address("display"), 300ms, HangingLookup));
    EXPECT_LT(SecondsSince(start), 0.6);

    // IP literals never reach the resolver.
    EXPECT_TRUE(DialTcp(listener.Address(), 300ms, HangingLookup));
}

} // namespace
