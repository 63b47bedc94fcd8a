#include "rtsp/RtspConnection.h"

#include <asio/write.hpp>
#include <cstring>

#include "net/LoopScratch.h"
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

RtspConnection::RtspConnection(asio::io_context &loop, ConnectionEvents &events) : events_(events), socket_(loop) {}

void RtspConnection::start() {
    asio::error_code ignored;
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    socket_.non_blocking(true, ignored);  // receive() reads until it would block
    readMore();
}

void RtspConnection::close() {
    closed_ = true;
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

void RtspConnection::receive() {
    const LoopScratch scratch = loopScratch();
    const ReadScope scope(events_, *scratch.unit);
    size_t filled = carry_.size();
    if (filled > 0)
        std::memcpy(scratch.bytes, carry_.data(), filled);
    asio::error_code ec;
    const size_t n = socket_.read_some(asio::buffer(scratch.bytes + filled, scratch.size - filled), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
        readMore();  // ready, yet nothing there after all
        return;
    }
    if (ec) {
        events_.closed();
        return;
    }
    readSinceAsked_ = true;
    filled += n;
    const size_t used = cut(scratch.bytes, filled);
    if (closed_)
        return;
    const size_t left = filled - used;
    if (left > limits::kReceiveCarryBytes) {
        // Not reached while the framing's own limits hold.
        events_.failed(Failure::TooLarge, "an item past the receive limit");
        return;
    }
    if (left == 0 && carry_.capacity() > limits::kReceiveCarryKeepBytes)
        std::vector<uint8_t>().swap(carry_);  // an item cut in half by a burst is done
    carry_.assign(scratch.bytes + used, scratch.bytes + filled);
    // One read a turn, fair to the loop's other streams: what this read
    // left in the socket makes the next wait ready at once (a wait re-arms
    // the descriptor; on Windows the zero-byte receive completes at once).
    readMore();
}

size_t RtspConnection::cut(const uint8_t *bytes, size_t size) {
    const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), static_cast<int>(size));
    int from = 0;
    while (!closed_) {
        InterleavedFrame frame;
        const FrameResult quick = nextInterleavedFrame(bytes + from, size - static_cast<size_t>(from), &frame);
        if (quick == FrameResult::NeedMore)
            break;
        if (quick == FrameResult::Frame) {
            events_.interleaved(frame.channel, bytes + from + frame.offset, frame.length);
            from += static_cast<int>(frame.consumed);
            continue;
        }
        const RtspItem item = nextRtspItem(view, from);
        if (item.kind == RtspItem::NeedMore)
            break;
        if (item.kind == RtspItem::Bad) {
            events_.failed(Failure::Malformed, "bytes that are not RTSP");
            break;
        }
        from += item.consumed;
        if (item.kind == RtspItem::Frame)
            events_.interleaved(item.channel, bytes + item.offset, static_cast<size_t>(item.length));
        else if (item.kind == RtspItem::Message)
            events_.message(item);
    }
    return static_cast<size_t>(from);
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
