#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace wvq::http {

// A connected socket whose blocking reads and writes give up with
// asio::error::timed_out when the peer is too slow, so that a silent or
// dribbling client cannot hold its connection thread for ever. Asio's own
// blocking calls wait without limit, hence the poll(2) here.
//
// Meets Beast's SyncReadStream and SyncWriteStream.
class TimedStream {
public:
    using Clock = std::chrono::steady_clock;

    explicit TimedStream(boost::asio::ip::tcp::socket socket);
    TimedStream(const TimedStream&) = delete;
    TimedStream& operator=(const TimedStream&) = delete;

    boost::asio::ip::tcp::socket& socket() { return socket_; }

    // Reads from now on must all be done by `limit` from now (a request head,
    // an agent's whole reply).
    void ReadWithin(Clock::duration limit);
    // Each read from now on must bring a byte within `limit` (a body).
    void ReadProgress(Clock::duration limit);
    // Each write must take a byte within `limit`.
    void WriteProgress(Clock::duration limit) { write_progress_ = limit; }

    // Waits until a byte or the end of the stream can be read; false (with
    // `ec` set to timed_out or the error) when nothing came within `limit`.
    bool WaitReadable(Clock::duration limit, boost::system::error_code& ec);

    // Closes both directions from another thread: a blocked read or write
    // returns at once. The descriptor stays open until the owner closes it.
    void Interrupt();
    // True once Interrupt was called.
    bool interrupted() const { return interrupted_.load(); }

    // Time of the last byte read or written, or of the start.
    Clock::time_point last_activity() const { return Clock::time_point(Clock::duration(last_activity_.load())); }
    std::uint64_t bytes_written() const { return bytes_written_; }

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
        // A fixed end holds even while bytes keep coming, not only when a
        // read would wait.
        if (read_progress_ == Clock::duration::zero() && Clock::now() >= read_deadline_) {
            ec = boost::asio::error::timed_out;
            return 0;
        }
        for (;;) {
            const std::size_t count = socket_.read_some(buffers, ec);
            if (!WouldBlock(ec)) {
                if (count > 0) Touch();
                return count;
            }
            if (!Wait(POLLIN, ReadDeadline(), ec)) return 0;
        }
    }

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        boost::system::error_code ec;
        const std::size_t count = read_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return count;
    }

    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, boost::system::error_code& ec) {
        for (;;) {
            const std::size_t count = socket_.write_some(buffers, ec);
            if (!WouldBlock(ec)) {
                if (count > 0) {
                    bytes_written_ += count;
                    Touch();
                }
                return count;
            }
            if (!Wait(POLLOUT, Clock::now() + write_progress_, ec)) return 0;
        }
    }

    template <class Buffers>
    std::size_t write_some(const Buffers& buffers) {
        boost::system::error_code ec;
        const std::size_t count = write_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return count;
    }

private:
    std::atomic<bool> interrupted_{false};
    static bool WouldBlock(const boost::system::error_code& ec) {
        return ec == boost::asio::error::would_block || ec == boost::asio::error::try_again;
    }
    Clock::time_point ReadDeadline() const;
    // Waits for `events` until `deadline`; false with `ec` set when it passed
    // or the wait failed.
    bool Wait(short events, Clock::time_point deadline, boost::system::error_code& ec);
    void Touch() { last_activity_.store(Clock::now().time_since_epoch().count()); }

    boost::asio::ip::tcp::socket socket_;
    Clock::time_point read_deadline_ = Clock::time_point::max(); // fixed end, or
    Clock::duration read_progress_ = Clock::duration::zero();    // per read when not zero
    Clock::duration write_progress_ = std::chrono::seconds(30);
    std::atomic<Clock::rep> last_activity_;
    std::uint64_t bytes_written_ = 0;
};

} // namespace wvq::http
