// The TCP connection of one RTSP stream: the socket, the queue of bytes to
// write, and the receiving end, which reads once on each readiness into
// the loop's shared buffer (net/LoopScratch.h), cuts the bytes there into
// interleaved frames and RTSP messages (rtsp/Framing.h) and keeps only an
// item cut in half, at most limits::kReceiveCarryBytes, for the next read.
// It knows nothing of requests and replies: each item goes to its events.
//
// Lives on one stream loop: every member is used on that loop's thread
// only. Each pending operation holds its owner (the object this is a
// member of, given by attach()) until its handler ran. After close() no
// event is called but the readDone() of the read in progress.
#ifndef ONVIF_OPEN_RTSP_CONNECTION_H
#define ONVIF_OPEN_RTSP_CONNECTION_H

#include <QByteArray>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "rtsp/Framing.h"
#include "support/Failure.h"

namespace onvifopen {

// Bound to the loop's own executor type, not the type-erased default:
// every read of a playing stream goes through it.
using RtspSocket = asio::basic_stream_socket<asio::ip::tcp, asio::io_context::executor_type>;

// What the connection hands on, on the loop's thread.
class ConnectionEvents {
public:
    // Around each read: the frames of that read may be assembled in unit,
    // the loop's shared buffer (net/LoopScratch.h), until readDone().
    virtual void readStarts(std::vector<uint8_t> &unit) = 0;
    virtual void readDone() = 0;
    // An interleaved frame (RFC 2326 10.12); bytes valid during the call.
    virtual void interleaved(int channel, const uint8_t *bytes, size_t size) = 0;
    // A whole RTSP message: a reply, or a request of the server's own.
    virtual void message(const RtspItem &item) = 0;
    // The peer closed the connection, or a read failed.
    virtual void closed() = 0;
    // The connection cannot go on: bytes that are not RTSP (Malformed), an
    // item past the receive limit (TooLarge), a write that failed (Closed).
    virtual void failed(Failure failure, const char *what) = 0;

protected:
    ~ConnectionEvents() = default;
};

class RtspConnection {
public:
    RtspConnection(asio::io_context &loop, ConnectionEvents &events);
    RtspConnection(const RtspConnection &) = delete;
    RtspConnection &operator=(const RtspConnection &) = delete;

    void attach(std::weak_ptr<void> owner) { owner_ = std::move(owner); }
    // For the connector (rtsp/RtspConnector.h), before start().
    RtspSocket &socket() { return socket_; }
    // Once connected: no delay, non-blocking reads, and reading starts.
    void start();
    // Queues bytes; they go out after those queued before them.
    void write(QByteArray bytes);
    // Whether a read brought bytes since the last call (no clock is read
    // per read: the caller dates it).
    bool readSinceAsked() {
        const bool read = readSinceAsked_;
        readSinceAsked_ = false;
        return read;
    }
    asio::ip::tcp::endpoint localEndpoint(asio::error_code &ec) const { return socket_.local_endpoint(ec); }
    asio::ip::tcp::endpoint remoteEndpoint(asio::error_code &ec) const { return socket_.remote_endpoint(ec); }
    // Shuts the socket down and closes it; pending operations end. The
    // carried bytes and queued writes stay until their operations complete
    // (with IOCP the system may use them until then).
    void close();

private:
    void readMore();
    // On readiness: one read into the loop's buffer, cut there; what is
    // left of an item cut in half stays in carry_ for the next read.
    void receive();
    // Hands on every whole item in bytes; the bytes it used.
    size_t cut(const uint8_t *bytes, size_t size);
    void writeNext();

    // What every read touches first, side by side.
    ConnectionEvents &events_;
    bool closed_ = false;
    bool readSinceAsked_ = false;
    std::vector<uint8_t> carry_;  // an item a read cut in half, for the next read
    RtspSocket socket_;
    std::weak_ptr<void> owner_;
    std::deque<QByteArray> writes_;
    bool writing_ = false;
};

}  // namespace onvifopen

#endif
