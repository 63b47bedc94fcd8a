// The conversation of one RtspStream on its stream loop (see RtspStream.h
// for the contract). Internal to the stream: RtspStream is its only user.
//
// Threads and locks. Every member without a lock below is used on the
// loop's thread only. stateMutex_ guards the set-up result and finished_
// (read by the waiting caller); deliveryMutex_ is held by the loop while it
// calls the stream-data handler, so that a stop from another thread waits
// for a call in progress; it is taken after no other lock.
#ifndef ONVIF_OPEN_RTSP_SESSION_H
#define ONVIF_OPEN_RTSP_SESSION_H

#include <QByteArray>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "rtp/Depacketizer.h"
#include "rtsp/Framing.h"
#include "rtsp/RtspRequest.h"
#include "rtsp/RtspStream.h"
#include "support/Failure.h"

namespace onvifopen {

class UdpMedia;

class RtspSession final : public std::enable_shared_from_this<RtspSession>, private FrameSink {
public:
    RtspSession(asio::io_context &loop, const StreamTarget &target);
    ~RtspSession();

    // Any thread but a loop's.
    bool start();
    void release();
    // wait: block until the stream closed (at most the TEARDOWN wait and a
    // margin); ignored on a loop thread.
    void stop(bool wait);

private:
    struct Reply {
        Failure failure = Failure::None;
        MessageHead head;
        QByteArray body;
    };
    using Done = std::function<void(const Reply &)>;
    struct Pending {
        bool active = false;
        int cseq = 0;
        QByteArray method, url, extra;
        int attempt = 0;
        int interimBytes = 0;  // 1xx and unrelated replies read while waiting
        int timeoutMs = 0;
        Done done;
    };
    enum class Phase { SettingUp, Playing, Closing, Finished };

    // The set-up, one step per reply.
    void begin();
    void connect(const asio::ip::tcp::endpoint &endpoint);
    void describe();
    void setUpTransport(size_t choice);
    void play();
    void nowPlaying();
    bool openUdp();

    void request(const QByteArray &method, const QByteArray &url, const QByteArray &extra, int timeoutMs, Done done);
    void sendPending();
    void complete(Reply reply);
    void write(QByteArray bytes);
    void writeNext();
    void readMore();
    // On readiness: one read into the loop's buffer, cut there; what is
    // left of an item cut in half stays in carry_ for the next read.
    void receive();
    void connectionEnded();
    // Hands on every whole item in bytes; the bytes it used.
    size_t cut(const uint8_t *bytes, size_t size);
    void onMessage(const RtspItem &item);
    void rtp(const uint8_t *bytes, size_t size);
    void frame(const uint8_t *bytes, size_t size, uint32_t timestamp, bool keyFrame) override;
    // Before release: keeps the frames from the latest key frame on.
    void hold(const uint8_t *bytes, size_t size, bool keyFrame);
    void deliver(const uint8_t *bytes, size_t size, bool keyFrame);
    void deliverHeld();

    void armKeepAlive();
    void armIdle();
    void failSetUp(Failure failure, const char *what);
    void broken(Failure failure, const char *what);
    void reportBroken();
    void closeGracefully();
    void finish();

    asio::io_context &loop_;
    StreamTarget target_;
    // What every read of a playing stream touches, side by side: with a
    // thousand streams on a loop, each read finds the stream cold in the
    // cache, and these take a few lines instead of a dozen.
    std::vector<uint8_t> carry_;   // an item a read cut in half, for the next read
    std::unique_ptr<Depacketizer> depacketizer_;
    std::shared_ptr<UdpMedia> media_;
    int32_t kind_ = 3;
    int rtpChannel_ = 0;
    bool released_ = false;        // release() reached the loop
    bool firstDelivered_ = false;
    Phase phase_ = Phase::SettingUp;
    bool bytesSinceIdleCheck_ = false;  // a read brought bytes since the idle timer last looked
    std::chrono::steady_clock::time_point lastByte_;  // as the idle timer dates it (late by at most its period)
    std::atomic<bool> delivering_{true};
    std::mutex deliveryMutex_;  // held during each stream-data call; see above

    // Bound to the loop's own executor type, not the type-erased default:
    // every read of a playing stream goes through it.
    asio::basic_stream_socket<asio::ip::tcp, asio::io_context::executor_type> socket_;
    asio::ip::tcp::resolver resolver_;
    asio::steady_timer setUpTimer_, replyTimer_, keepAliveTimer_, idleTimer_;
    QByteArray host_;
    uint16_t port_ = 554;
    QByteArray requestUrl_, baseUrl_, controlUrl_;
    RtspRequests requests_;
    Pending pending_;
    std::deque<QByteArray> writes_;
    bool writing_ = false;
    std::vector<bool> transports_;  // the SETUP transports to try in order: true = UDP
    int sessionTimeoutS_ = 60;
    bool useOptions_ = false;
    bool brokenPending_ = false;
    std::vector<uint8_t> held_;    // frames before release, back to back
    std::vector<size_t> heldEnds_; // where each held frame ends in held_
    bool heldKey_ = false;         // held_ starts with a key frame
    uint64_t droppedBeforeRelease_ = 0;

    std::atomic<bool> stopping_{false};
    std::mutex stateMutex_;     // guards setUpState_ and finished_
    std::condition_variable stateChanged_;
    int setUpState_ = 0;        // 0 running, 1 playing, -1 failed or abandoned
    bool finished_ = false;
};

}  // namespace onvifopen

#endif
