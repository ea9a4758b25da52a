#include "http/connection_registry.hpp"

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using wvq::http::Connection;
using wvq::http::ConnectionRegistry;

// One end goes to the registry as a socket; the test keeps the other to see
// whether the registry closed its connection.
struct Pair {
    tcp::socket server;
    int client = -1;
};

Pair MakePair(asio::io_context& io) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    tcp::socket socket(io);
    socket.assign(tcp::v4(), fds[0]);
    return {std::move(socket), fds[1]};
}

// True when the registry's end was shut down: the client reads the end.
bool ClosedByServer(int client) {
    char byte;
    return ::recv(client, &byte, 1, MSG_DONTWAIT) == 0;
}

class ConnectionRegistryTest : public ::testing::Test {
protected:
    // Admits a new connection and keeps it with its client end.
    std::shared_ptr<Connection> Admit() {
        Pair pair = MakePair(io_);
        clients_.push_back(pair.client);
        return registry_->Admit(std::move(pair.server));
    }
    void TearDown() override {
        for (int client : clients_) ::close(client);
    }

    asio::io_context io_;
    std::shared_ptr<ConnectionRegistry> registry_ = std::make_shared<ConnectionRegistry>(3);
    std::vector<int> clients_;
};

TEST_F(ConnectionRegistryTest, BeyondTheLimitTheQuietestIdleConnectionMakesRoom) {
    auto first = Admit();
    auto second = Admit();
    auto third = Admit();
    ASSERT_TRUE(first && second && third);
    // The first one speaks last, so the second is now the quietest.
    boost::system::error_code ec;
    first->stream.write_some(asio::buffer("x", 1), ec);
    ASSERT_FALSE(ec);

    auto fourth = Admit();
    ASSERT_TRUE(fourth);
    EXPECT_FALSE(ClosedByServer(clients_[0]));
    EXPECT_TRUE(ClosedByServer(clients_[1]));
    EXPECT_FALSE(ClosedByServer(clients_[2]));
    EXPECT_EQ(registry_->size(), 4u); // the second one ends when its thread lets it go
    second.reset();
    EXPECT_EQ(registry_->size(), 3u);
}

TEST_F(ConnectionRegistryTest, ConnectionsBeingAnsweredAreNeverClosed) {
    std::vector<std::shared_ptr<Connection>> open;
    for (int i = 0; i < 3; ++i) {
        open.push_back(Admit());
        open.back()->SetAnswering(true);
    }
    EXPECT_EQ(Admit(), nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ClosedByServer(clients_[i]));

    open[2]->SetAnswering(false);
    EXPECT_NE(Admit(), nullptr);
    EXPECT_TRUE(ClosedByServer(clients_[2]));
}

TEST_F(ConnectionRegistryTest, ALetGoConnectionFreesItsPlace) {
    auto first = Admit();
    auto second = Admit();
    auto third = Admit();
    first->SetAnswering(true);
    second->SetAnswering(true);
    third->SetAnswering(true);
    third.reset();
    EXPECT_EQ(registry_->size(), 2u);
    EXPECT_NE(Admit(), nullptr);
    EXPECT_FALSE(ClosedByServer(clients_[0]));
    EXPECT_FALSE(ClosedByServer(clients_[1]));
}

} // namespace
