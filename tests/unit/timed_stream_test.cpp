/*
 * Reads over a real loopback connection to tell two time limits apart: one set with ReadWithin
 * runs out even while unread bytes wait, and one set with ReadProgress starts anew with each read.
 */
#include "http/timed_stream.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <string>
#include <thread>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using wvq::http::TimedStream;

// Two ends of a loopback connection.
struct Connection {
    asio::io_context io;
    tcp::socket near{io}, far{io};
    Connection() {
        // Port 0 lets the system pick a free one; connect completes from the listen backlog, so
        // one thread can then accept.
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        near.connect(acceptor.local_endpoint());
        acceptor.accept(far);
    }
};

TEST(TimedStream, AFixedEndHoldsWhileBytesAreWaiting) {
    Connection connection;
    // Written before the near socket moves into the stream, and far more than one 16-byte read
    // takes, so bytes still wait when the second read fails.
    asio::write(connection.far, asio::buffer(std::string(64 * 1024, 'x')));
    TimedStream stream(std::move(connection.near));
    stream.ReadWithin(std::chrono::milliseconds(50));
    std::array<char, 16> buffer{};
    boost::system::error_code ec;
    EXPECT_GT(stream.read_some(asio::buffer(buffer), ec), 0u);
    EXPECT_FALSE(ec);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(stream.read_some(asio::buffer(buffer), ec), 0u);
    EXPECT_EQ(ec, asio::error::timed_out);
}

TEST(TimedStream, ProgressLimitsCountFromEachRead) {
    Connection connection;
    asio::write(connection.far, asio::buffer(std::string(64, 'x')));
    TimedStream stream(std::move(connection.near));
    stream.ReadProgress(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    std::array<char, 16> buffer{};
    boost::system::error_code ec;
    EXPECT_GT(stream.read_some(asio::buffer(buffer), ec), 0u);
    EXPECT_FALSE(ec);
}

} // namespace
