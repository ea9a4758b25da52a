#pragma once

#include "http/timed_stream.hpp"

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

namespace wvq::http {

// One accepted connection as the registry sees it.
class Connection {
public:
    explicit Connection(boost::asio::ip::tcp::socket socket) : stream(std::move(socket)) {}

    TimedStream stream;

    // Set while a handler works on a request: such a connection is never
    // closed to make room, its client is being served.
    void SetAnswering(bool answering) { answering_.store(answering); }
    bool answering() const { return answering_.load(); }

private:
    friend class ConnectionRegistry;
    std::atomic<bool> answering_{false};
    bool closing_ = false; // chosen to make room; guarded by the registry
    std::list<Connection*>::iterator entry_;
};

// Holds the number of open connections at `limit`. A connection beyond it
// takes the place of the one that has been quiet longest and is not being
// answered: idle keep-alive connections and clients that dribble their
// requests go first, so a flood of them cannot lock out a real client.
//
// Lives in a shared_ptr: every connection keeps it alive.
class ConnectionRegistry : public std::enable_shared_from_this<ConnectionRegistry> {
public:
    explicit ConnectionRegistry(std::size_t limit) : limit_(limit) {}
    ConnectionRegistry(const ConnectionRegistry&) = delete;
    ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

    // The connection, counted until the last owner lets it go (which closes
    // the socket); nullptr when the registry is full of connections that are
    // all being answered; the socket is then closed.
    std::shared_ptr<Connection> Admit(boost::asio::ip::tcp::socket socket);

    std::size_t size() const;

private:
    void Remove(Connection* connection);
    // Interrupts the quietest connection that may go; false when none may.
    bool MakeRoom();

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::list<Connection*> open_;
    std::size_t closing_count_ = 0;
};

} // namespace wvq::http
