// The TCP connection of one RTSP stream: the socket, the queue of bytes to
// write, and the receiving end. On each readiness it reads into the loop's
// shared buffer (net/LoopScratch.h) until a read comes short (the socket is
// drained) or the turn's budget (limits::kReadsPerTurn) is spent, and its
// ItemCutter cuts the bytes there into interleaved frames and RTSP messages,
// carrying only an item cut in half to the next read. It knows nothing of
// requests and replies: each item goes to its events.
//
// Waiting. On Linux the loop's readiness set (net/ReadinessSet.h) tells
// the connection when it can be read: no system call between its reads but
// the reads. Where there is no set (Windows), each turn ends with one
// readiness wait through Asio (a zero-byte overlapped receive), however
// many reads the turn made. Asio's read operations are not used: they try
// a read at once whenever they are queued (three recv calls a frame), and
// the failed try goes through Asio's own error category, which a process
// that exits without UnInit has destroyed while its loops still run.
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

#include "net/ReadinessSet.h"
#include "rtsp/Framing.h"
#include "rtsp/ItemCutter.h"
#include "support/Failure.h"

namespace onvifopen {

// Bound to the loop's own executor type, not the type-erased default:
// every read of a playing stream goes through it.
using RtspSocket = asio::basic_stream_socket<asio::ip::tcp, asio::io_context::executor_type>;

// What the connection hands on, on the loop's thread: the items its
// cutter reads (ItemSink: interleaved frames, messages, and failed() for
// bytes that are not RTSP or too large, and for a write that failed,
// Closed), and these.
class ConnectionEvents : public ItemSink {
public:
    // Around each turn of reads: the frames of those reads may be
    // assembled in unit, the loop's shared buffer (net/LoopScratch.h),
    // until readDone().
    virtual void readStarts(std::vector<uint8_t> &unit) = 0;
    virtual void readDone() = 0;
    // The peer closed the connection, or a read failed.
    virtual void closed() = 0;

protected:
    ~ConnectionEvents() = default;
};

class RtspConnection final : private ReadReady {
public:
    RtspConnection(asio::io_context &loop, ConnectionEvents &events);
    ~RtspConnection();
    RtspConnection(const RtspConnection &) = delete;
    RtspConnection &operator=(const RtspConnection &) = delete;

    // Before start().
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
    // The readiness set's call: receive().
    bool readReady() override;
    // Ends the set's watch, if any, before the socket closes.
    void unwatch();
    // Waits for the socket to be readable through Asio (see above); then
    // receive().
    void readMore();
    // Reads into the loop's buffer until the socket is drained or the
    // turn's budget is spent, and cuts what came; then, without a set,
    // waits again. True when the budget was spent with the socket watched
    // by the set (bytes may be left).
    bool receive();
    // A turn that left nothing to read: without a set, waits again; false.
    bool drained();
    void writeNext();

    // What every read touches first, side by side.
    ConnectionEvents &events_;
    bool closed_ = false;
    bool readSinceAsked_ = false;
    ItemCutter cutter_;
    RtspSocket socket_;
    std::weak_ptr<void> owner_;
    asio::io_context &loop_;
    ReadinessSet *readiness_ = nullptr;  // the loop's, once started (Linux)
    ReadinessSet::Token watch_ = 0;      // 0: waiting through Asio, or not started
    std::deque<QByteArray> writes_;
    bool writing_ = false;
};

}  // namespace onvifopen

#endif
