/*
 * Sends real requests with PatchJson to a loopback socket and checks the status, error text,
 * duration and memory growth that result. Where an answer is needed, a thread of the test plays
 * the agent: ServeOnce gives one fixed reply, Flood sends until the client leaves. The Listener is
 * bound and listening before that thread starts, so the client can connect at once, even ahead of
 * accept. What the thread records is read only after join.
 */
#include "agents/agent_client.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace wvq::control::agents;
using Clock = std::chrono::steady_clock;

// A loopback listener on a free port; `answer` runs on the accepted socket.
struct Listener {
    // Runs before the constructor body, which needs the open descriptor for bind.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unsigned short port = 0;
    Listener() {
        // The zeroed address holds port 0, which asks the kernel for a free port. The getsockname
        // call below then overwrites the address with the port really chosen.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // From here the kernel completes connections into the backlog by itself, so a test may
        // connect before, or without, any accept.
        EXPECT_EQ(::listen(fd, 4), 0);
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        // The kernel hands the port back in network byte order; PatchJson gets it in host order.
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
};

// Reads the request and answers `reply`; hands back what it read.
std::string ServeOnce(int listener, const std::string& reply) {
    // Blocks until the client connects, so a server thread can be started before the request is
    // made.
    const int client = ::accept(listener, nullptr, nullptr);
    std::string received;
    char buffer[4096];
    // Goes on while either mark is missing: the blank line that ends the head, or a closing brace
    // from the JSON body. Searching the whole of `received` finds a mark even when it is split
    // over two reads.
    while (received.find("\r\n\r\n") == std::string::npos || received.find("}") == std::string::npos) {
        const ssize_t count = ::read(client, buffer, sizeof buffer);
        // Zero means the client closed its side, negative means an error; what came so far is
        // still returned.
        if (count <= 0) break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    // An empty reply closes the connection without a word. The named variable takes the result of
    // write, which some C libraries insist on being used.
    if (!reply.empty()) [[maybe_unused]] auto ignored = ::write(client, reply.data(), reply.size());
    ::close(client);
    return received;
}

// Checks both directions: the bytes that reach the server, and the status parsed from its reply.
TEST(AgentClient, SendsTheJsonPatchAndReadsTheStatus) {
    Listener listener;
    std::string received;
    std::thread server([&] {
        received = ServeOnce(listener.fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    });
    const AgentReply reply = PatchJson("127.0.0.1", listener.port, "/api/shellCommand",
                                       R"({"command":"xfce4-session-logout --halt"})", {});
    // Must come before `received` is looked at, as the server thread assigns it.
    server.join();
    EXPECT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.status, 200u);
    // rfind with position 0 can match only at the start, so this tests that the request begins
    // with the line.
    EXPECT_EQ(received.rfind("PATCH /api/shellCommand HTTP/1.1\r\n", 0), 0u) << received;
    EXPECT_NE(received.find("Content-Type: application/json"), std::string::npos);
    EXPECT_NE(received.find(R"({"command":"xfce4-session-logout --halt"})"), std::string::npos);
}

// Reads the request, sends `head`, then `line` again and again (at most
// `total` bytes) until the client goes away.
void Flood(int listener, const std::string& head, const std::string& line, std::size_t total) {
    // Unlike ServeOnce, the read loop below waits for a closing brace alone; the body sent in this
    // test is "{}".
    const int client = ::accept(listener, nullptr, nullptr);
    std::string received;
    char buffer[4096];
    while (received.find("}") == std::string::npos) {
        const ssize_t count = ::read(client, buffer, sizeof buffer);
        if (count <= 0) break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
    // Once the client closes its end, send fails and the loop stops. MSG_NOSIGNAL makes that an
    // error return; otherwise SIGPIPE would end the whole test process.
    for (std::size_t sent = 0; sent < total;) {
        const ssize_t count = ::send(client, line.data(), line.size(), MSG_NOSIGNAL);
        if (count <= 0) break;
        sent += static_cast<std::size_t>(count);
    }
    ::close(client);
}

// This process's peak resident memory, in KB, since the last ResetPeakMemory.
long PeakMemoryKb() {
    // The wanted line looks like "VmHWM:   5120 kB". substr(6) drops the label, and stol skips the
    // blanks and stops before the unit, giving 5120.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    // Returned when the status has no such line.
    return -1;
}
// On Linux, writing 5 here lowers the recorded peak to the present resident size. The temporary
// stream is flushed and closed at the end of the statement, so the reset is done on return.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Each head leaves the reader inside an element that the flood never finishes: a chunk size line,
// a trailer, a header field, a declared body of 67108864 bytes (64 MiB), or an endless row of
// one-byte chunks. The client has to give up by itself, long before the 64 MiB have been sent.
TEST(AgentClient, AnEndlessHeadOrChunkLineIsCutOffAtItsCapWithoutGrowing) {
    const std::string ok_chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const struct {
        const char* what;
        std::string head;
        std::string line;
    } cases[] = {
        {"chunk extension", ok_chunked + "1;ext=", std::string(64 * 1024, 'x')},
        {"trailer", ok_chunked + "2\r\n{}\r\n0\r\nX-Trailer: ", std::string(64 * 1024, 'x')},
        {"header field", "HTTP/1.1 200 OK\r\nX-Field: ", std::string(64 * 1024, 'x')},
        {"body", "HTTP/1.1 200 OK\r\nContent-Length: 67108864\r\n\r\n", std::string(64 * 1024, ' ')},
        {"chunked body", ok_chunked, "1\r\n \r\n"},
    };
    for (const auto& flood : cases) {
        SCOPED_TRACE(flood.what);
        Listener listener;
        std::thread server([&] { Flood(listener.fd, flood.head, flood.line, 64 * 1024 * 1024); });
        // Done in each round, since the peak of an earlier case would otherwise hide growth in
        // this one.
        ResetPeakMemory();
        const long before = PeakMemoryKb();
        const auto started = Clock::now();
        const AgentReply reply = PatchJson("127.0.0.1", listener.port, "/api/showHTML", "{}", {});
        const auto took = Clock::now() - started;
        // Client and server share the process, so this covers both. The flood resends one 64 KiB
        // string and adds little of its own.
        const long grown = PeakMemoryKb() - before;
        // Flood returns when the client has closed the connection or the total is sent, so the
        // join ends in either case.
        server.join();
        EXPECT_FALSE(reply.ok);
        EXPECT_NE(reply.error.find(kReplyTooLarge), std::string::npos) << reply.error;
        // 8 * 1024 KB is 8 MiB, an eighth of the flood: a client that stored everything it
        // received would go well past it.
        EXPECT_LT(grown, 8 * 1024) << "KB";
        EXPECT_LT(took, std::chrono::seconds(3));
    }
}

// The bodies are nothing at all, a page that is not JSON, and valid JSON that is an array instead
// of an object. The call fails for each, yet the status stays 200, so a caller can tell this from
// an HTTP failure.
TEST(AgentClient, ASuccessStatusWithoutTheAgentsJsonIsAnUnexpectedReply) {
    for (const std::string body : {"", "<html>router login</html>", "[1]"}) {
        SCOPED_TRACE(body);
        Listener listener;
        std::thread server([&] {
            ServeOnce(listener.fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\nConnection: close\r\n\r\n" + body);
        });
        const AgentReply reply = PatchJson("127.0.0.1", listener.port, "/api/showHTML", R"({"html":"<p></p>"})", {});
        server.join();
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(reply.error, kUnexpectedReply);
    }
}

// The reply is well formed with an empty body, so only the status can make the call fail; it is
// still passed on to the caller.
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
    // The wait must end by the second duration given, 300 ms: the lower bound leaves 10 ms for
    // timer rounding, the upper one leaves room for a busy machine. Status 0 means that no status
    // line came.
    const auto took = Clock::now() - started;
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.status, 0u);
    EXPECT_GE(took, std::chrono::milliseconds(290));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST(AgentClient, NobodyListeningFailsAtOnce) {
    unsigned short port;
    {
        // The destructor closes the socket at the end of this scope. The port was free a moment
        // ago and has no listener now, so connecting to it is refused.
        Listener closed;
        port = closed.port;
    }
    const auto started = Clock::now();
    const AgentReply reply = PatchJson("127.0.0.1", port, "/api/showHTML", "{}", {});
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.error.find("connect"), std::string::npos) << reply.error;
    // A refusal has to be reported at once, without waiting for a timeout to run out.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(500));
}

} // namespace
