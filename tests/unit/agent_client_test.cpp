#include "agents/agent_client.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace wvq::control::agents;
using Clock = std::chrono::steady_clock;

// A loopback listener on a free port; `answer` runs on the accepted socket.
struct Listener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unsigned short port = 0;
    Listener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
};

// Reads the request and answers `reply`; hands back what it read.
std::string ServeOnce(int listener, const std::string& reply) {
    const int client = ::accept(listener, nullptr, nullptr);
    std::string received;
    char buffer[4096];
    while (received.find("\r\n\r\n") == std::string::npos || received.find("}") == std::string::npos) {
        const ssize_t count = ::read(client, buffer, sizeof buffer);
        if (count <= 0) break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    if (!reply.empty()) [[maybe_unused]] auto ignored = ::write(client, reply.data(), reply.size());
    ::close(client);
    return received;
}

TEST(AgentClient, SendsTheJsonPatchAndReadsTheStatus) {
    Listener listener;
    std::string received;
    std::thread server([&] {
        received = ServeOnce(listener.fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    });
    const AgentReply reply = PatchJson("127.0.0.1", listener.port, "/api/shellCommand",
                                       R"({"command":"xfce4-session-logout --halt"})", {});
    server.join();
    EXPECT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(received.rfind("PATCH /api/shellCommand HTTP/1.1\r\n", 0), 0u) << received;
    EXPECT_NE(received.find("Content-Type: application/json"), std::string::npos);
    EXPECT_NE(received.find(R"({"command":"xfce4-session-logout --halt"})"), std::string::npos);
}

TEST(AgentClient, AFailureStatusIsNoSuccess) {
    Listener listener;
    std::thread server([&] {
        ServeOnce(listener.fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    const AgentReply reply = PatchJson("127.0.0.1", listener.port, "/api/showHTML", R"({"html":"<p></p>"})", {});
    server.join();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.status, 500u);
}

TEST(AgentClient, AnAgentThatNeverAnswersIsGivenUpAtTheTotalTimeout) {
    Listener listener; // accepts (in the backlog) but never answers
    const auto started = Clock::now();
    const AgentReply reply = PatchJson("127.0.0.1", listener.port, "/api/showHTML", R"({"html":"<p></p>"})",
                                       {std::chrono::milliseconds(1000), std::chrono::milliseconds(300)});
    const auto took = Clock::now() - started;
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.status, 0u);
    EXPECT_GE(took, std::chrono::milliseconds(290));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST(AgentClient, NobodyListeningFailsAtOnce) {
    unsigned short port;
    {
        Listener closed;
        port = closed.port;
    }
    const auto started = Clock::now();
    const AgentReply reply = PatchJson("127.0.0.1", port, "/api/showHTML", "{}", {});
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.error.find("connect"), std::string::npos) << reply.error;
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(500));
}

} // namespace
