/*
 * Puts deadlines on a non-blocking socket by waiting in poll. The read and write templates try the
 * socket first, call Wait only when it would block, then try again. ReadWithin and ReadProgress
 * choose the deadline for reads, the later call replacing the earlier one.
 */
#include "http/timed_stream.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace wvq::http {

TimedStream::TimedStream(boost::asio::ip::tcp::socket socket) : socket_(std::move(socket)) {
    boost::system::error_code ignored;
    socket_.non_blocking(true, ignored);
    Touch();
}

void TimedStream::ReadWithin(Clock::duration limit) {
    read_deadline_ = Clock::now() + limit;
    // Zero marks the fixed deadline as the one in force.
    read_progress_ = Clock::duration::zero();
}

void TimedStream::ReadProgress(Clock::duration limit) {
    read_deadline_ = Clock::time_point::max();
    read_progress_ = limit;
}

TimedStream::Clock::time_point TimedStream::ReadDeadline() const {
    return read_progress_ != Clock::duration::zero() ? Clock::now() + read_progress_ : read_deadline_;
}

bool TimedStream::WaitReadable(Clock::duration limit, boost::system::error_code& ec) {
    ec.clear();
    return Wait(POLLIN, Clock::now() + limit, ec);
}

void TimedStream::Interrupt() {
    // Set before the shutdown, so a thread which that wakes already sees interrupted() as true.
    interrupted_.store(true);
    ::shutdown(socket_.native_handle(), SHUT_RDWR);
}

bool TimedStream::Wait(short events, Clock::time_point deadline, boost::system::error_code& ec) {
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) {
            ec = boost::asio::error::timed_out;
            return false;
        }
        // Rounded up, since 0.4 ms cut to 0 would make this loop spin until the deadline. The cap
        // below fits poll's int; longer waits go round again.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd entry{socket_.native_handle(), events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<decltype(left)>(left, 60'000)));
        if (ready > 0) return true; // readable, writable, or an error the next call reports
        if (ready < 0 && errno != EINTR) {
            ec = boost::system::error_code(errno, boost::system::system_category());
            return false;
        }
    }
}

} // namespace wvq::http
