#include "http/connection_registry.hpp"

namespace wvq::http {

std::shared_ptr<Connection> ConnectionRegistry::Admit(boost::asio::ip::tcp::socket socket) {
    auto connection = std::make_unique<Connection>(std::move(socket));
    {
        std::lock_guard lock(mutex_);
        // Connections chosen to make room may still be winding down; they no
        // longer count, but never more than `limit_` of them.
        const bool full = open_.size() - closing_count_ >= limit_ || open_.size() >= 2 * limit_;
        if (full && (open_.size() >= 2 * limit_ || !MakeRoom())) return nullptr;
        open_.push_front(connection.get());
        connection->entry_ = open_.begin();
    }
    // The entry goes before the socket is closed, so MakeRoom never touches
    // a descriptor that may already belong to someone else.
    return std::shared_ptr<Connection>(connection.release(), [self = shared_from_this()](Connection* done) {
        self->Remove(done);
        delete done;
    });
}

std::size_t ConnectionRegistry::size() const {
    std::lock_guard lock(mutex_);
    return open_.size();
}

void ConnectionRegistry::Remove(Connection* connection) {
    std::lock_guard lock(mutex_);
    if (connection->closing_) --closing_count_;
    open_.erase(connection->entry_);
}

bool ConnectionRegistry::MakeRoom() {
    Connection* quietest = nullptr;
    for (Connection* candidate : open_) {
        if (candidate->closing_ || candidate->answering()) continue;
        if (!quietest || candidate->stream.last_activity() < quietest->stream.last_activity()) quietest = candidate;
    }
    if (!quietest) return false;
    quietest->closing_ = true;
    ++closing_count_;
    quietest->stream.Interrupt();
    return true;
}

} // namespace wvq::http
