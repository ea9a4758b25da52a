/*
 * Tests whether a TCP connection can be made within one time budget that covers name lookup and
 * connecting. DialTcp fixes the deadline first, splits the target, resolves the host and tries the
 * addresses in the order received until one accepts. IP literals are resolved on the calling
 * thread, names on a detached one that shares a Resolution with the caller. Each failure on the
 * way, from a bad target to a refused connection, ends as a plain false.
 */
#include "net/tcp_dial.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace wvq::control {

namespace {

using Clock = std::chrono::steady_clock;

// getaddrinfo's result, shared with the worker that may outlive the caller.
struct Resolution {
    // Guards `done` and `addresses`, which the worker writes and the waiting caller reads.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::vector<SocketAddress> addresses;
};

std::vector<SocketAddress> Lookup(const std::string& host, const std::string& port, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* list = nullptr;
    std::vector<SocketAddress> addresses;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return addresses;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        // The copy below goes into a sockaddr_storage, so a longer address is passed over.
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
        SocketAddress address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        addresses.push_back(address);
    }
    ::freeaddrinfo(list);
    return addresses;
}

bool IsIpLiteral(const std::string& host) {
    in6_addr scratch;
    if (::inet_pton(AF_INET, host.c_str(), &scratch) == 1) return true;
    // inet_pton does not accept a zone, so "fe80::1%eth0" is tested as "fe80::1". Without a '%',
    // find gives npos and substr keeps the whole host.
    const std::string without_zone = host.substr(0, host.find('%'));
    return ::inet_pton(AF_INET6, without_zone.c_str(), &scratch) == 1;
}

// The host's addresses, or none when it does not resolve before `deadline`.
std::vector<SocketAddress> Resolve(const std::string& host, const std::string& port, Clock::time_point deadline,
                                   NameLookup lookup) {
    // AI_NUMERICHOST rules out a name lookup, so this call needs no worker and no deadline.
    if (IsIpLiteral(host)) return Lookup(host, port, AI_NUMERICHOST | AI_NUMERICSERV);

    auto resolution = std::make_shared<Resolution>();
    try {
        // Everything is captured by value: after a timeout the caller's strings may be gone while
        // the lookup still runs, and the shared_ptr keeps the Resolution alive for its late
        // answer.
        std::thread([resolution, host, port, lookup] {
            std::vector<SocketAddress> addresses;
            try {
                addresses = lookup(host, port);
            } catch (...) { // allocation failure: the host counts as unresolved
            }
            std::lock_guard lock(resolution->mutex);
            resolution->addresses = std::move(addresses);
            resolution->done = true;
            resolution->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return {};
    }
    std::unique_lock lock(resolution->mutex);
    // The predicate is tested before waiting, so an answer stored before this point is not missed.
    // On a timeout the worker is left to finish alone.
    if (!resolution->finished.wait_until(lock, deadline, [&] { return resolution->done; })) return {};
    return std::move(resolution->addresses);
}

// Tries one address. The socket is non-blocking, so connect returns at once and the wait is done
// by ppoll, which can be bounded by the deadline.
bool ConnectBefore(const SocketAddress& address, Clock::time_point deadline) {
    const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool accepted = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
        accepted = true;
    } else if (errno == EINPROGRESS || errno == EINTR) {
        for (;;) {
            // Worked out anew on each turn, so a wait interrupted by a signal resumes with the
            // time left instead of starting over. With 1.5 s left the timeout is 1 s and
            // 500,000,000 ns.
            const auto remaining = deadline - Clock::now();
            if (remaining <= Clock::duration::zero()) break;
            const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
            const timespec timeout{static_cast<time_t>(nanoseconds / 1'000'000'000),
                                   static_cast<long>(nanoseconds % 1'000'000'000)};
            pollfd waiting{fd, POLLOUT, 0};
            const int ready = ::ppoll(&waiting, 1, &timeout, nullptr);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            int error = 0;
            socklen_t length = sizeof error;
            // A socket also becomes ready when the connection fails; SO_ERROR tells a refusal from
            // success.
            accepted = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            break;
        }
    }
    ::close(fd);
    return accepted;
}

} // namespace

std::vector<SocketAddress> SystemLookup(const std::string& host, const std::string& port) {
    return Lookup(host, port, AI_NUMERICSERV);
}

std::optional<HostPort> SplitHostPort(std::string_view address) {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::size_t host_start = 0, host_end = colon;
    // A colon was found, so the text is not empty and front() may be read. For "[::1]:1323" the
    // last colon is at 5 and the bracket closes at 4, which gives host "::1" and port "1323".
    if (address.front() == '[') {
        const std::size_t close = address.find(']');
        if (close == std::string_view::npos || close + 1 != colon) return std::nullopt;
        host_start = 1;
        host_end = close;
    } else if (address.substr(0, colon).find(':') != std::string_view::npos) {
        return std::nullopt; // too many colons
    }
    if (address.find('[', host_start) != std::string_view::npos) return std::nullopt;
    // A bracketed host is searched only after its closing bracket, an unbracketed text from its
    // start, so "a]b:80" is refused.
    if (address.find(']', host_end == colon ? 0 : host_end + 1) != std::string_view::npos) return std::nullopt;
    return HostPort{std::string(address.substr(host_start, host_end - host_start)),
                    std::string(address.substr(colon + 1))};
}

bool DialTcp(std::string_view address, std::chrono::milliseconds budget, NameLookup lookup) {
    // Taken once and shared by the lookup and all attempts, so several addresses do not multiply
    // the budget.
    const auto deadline = Clock::now() + budget;
    auto parts = SplitHostPort(address);
    if (!parts || parts->host.empty()) return false;
    for (const auto& candidate : Resolve(parts->host, parts->port, deadline, lookup))
        if (ConnectBefore(candidate, deadline)) return true;
    return false;
}

} // namespace wvq::control
