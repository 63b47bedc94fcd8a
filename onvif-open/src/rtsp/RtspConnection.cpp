#include "rtsp/RtspConnection.h"

#include <asio/write.hpp>

#include "net/LoopScratch.h"
#include "net/ReadinessSet.h"
#include "support/Limits.h"

namespace onvifopen {
namespace {

// Tells the events where one read begins and ends, whichever way it ends.
class ReadScope {
public:
    ReadScope(ConnectionEvents &events, std::vector<uint8_t> &unit) : events_(events) { events_.readStarts(unit); }
    ~ReadScope() { events_.readDone(); }
    ReadScope(const ReadScope &) = delete;
    ReadScope &operator=(const ReadScope &) = delete;

private:
    ConnectionEvents &events_;
};

}  // namespace

RtspConnection::RtspConnection(asio::io_context &loop, ConnectionEvents &events)
    : events_(events), cutter_(events), socket_(loop), loop_(loop) {}

RtspConnection::~RtspConnection() {
    // Closed connections have no watch. One destroyed unclosed off its loop
    // leaves its slot to the set: the slot's owner has expired, so it is
    // never called, and the descriptor leaves the set as it closes.
    if (loop_.get_executor().running_in_this_thread())
        unwatch();
}

void RtspConnection::start() {
    asio::error_code ignored;
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    socket_.non_blocking(true, ignored);  // receive() reads until it would block
#if defined(__linux__)
    readiness_ = &ReadinessSet::of(loop_);
    watch_ = readiness_->watch(static_cast<int>(socket_.native_handle()), this, owner_);
    if (watch_ != 0)
        return;
#endif
    readMore();
}

void RtspConnection::unwatch() {
    if (watch_ == 0)
        return;
    readiness_->forget(watch_, static_cast<int>(socket_.native_handle()));
    watch_ = 0;
}

void RtspConnection::close() {
    closed_ = true;
    unwatch();
    cutter_.stop();
    asio::error_code ignored;
    socket_.shutdown(asio::socket_base::shutdown_both, ignored);
    socket_.close(ignored);
}

// ---- receiving -----------------------------------------------------------

void RtspConnection::readMore() {
    if (closed_)
        return;
    auto owner = owner_.lock();
    // Readiness, not a read: the bytes go into the loop's shared buffer
    // (a zero-byte overlapped receive on Windows, epoll on Linux).
    socket_.async_wait(asio::socket_base::wait_read, [this, owner](const asio::error_code &ec) {
        if (closed_)
            return;
        if (ec) {
            events_.closed();
            return;
        }
        receive();
    });
}

bool RtspConnection::readReady() { return !closed_ && receive(); }

bool RtspConnection::receive() {
    const LoopScratch scratch = loopScratch();
    const ReadScope scope(events_, *scratch.unit);
    for (int reads = 0; reads < limits::kReadsPerTurn; ++reads) {
        asio::error_code ec;
        const size_t n = socket_.read_some(asio::buffer(scratch.bytes, scratch.size), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again)
            return drained();
        if (ec) {
            unwatch();
            events_.closed();
            return false;
        }
        readSinceAsked_ = true;
        cutter_.feed(scratch.bytes, n);
        if (closed_)
            return false;
        if (n < scratch.size)
            return drained();  // drained, or nearly: the next bytes make the socket ready again
    }
    // The budget keeps the loop fair to its other streams: what is left in
    // the socket is read on the set's next turn, or makes the next wait
    // ready at once (a wait re-arms the descriptor; on Windows the zero-byte
    // receive completes at once), behind their turns.
    if (watch_ != 0)
        return true;
    readMore();
    return false;
}

bool RtspConnection::drained() {
    if (watch_ == 0)
        readMore();
    return false;
}

// ---- writing -------------------------------------------------------------

void RtspConnection::write(QByteArray bytes) {
    writes_.push_back(std::move(bytes));
    if (!writing_)
        writeNext();
}

void RtspConnection::writeNext() {
    if (writes_.empty() || !socket_.is_open()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    auto owner = owner_.lock();
    asio::async_write(socket_, asio::buffer(writes_.front().constData(), static_cast<size_t>(writes_.front().size())),
                      [this, owner](const asio::error_code &ec, size_t) {
                          if (!writes_.empty())
                              writes_.pop_front();
                          if (closed_)
                              return;
                          if (ec) {
                              writing_ = false;
                              events_.failed(Failure::Closed, "request not sent");
                              return;
                          }
                          writeNext();
                      });
}

}  // namespace onvifopen
