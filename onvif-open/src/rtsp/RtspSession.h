// The conversation of one RtspStream on its stream loop (see RtspStream.h
// for the contract). Internal to the stream: RtspStream is its only user.
// The layers below it, each on its own:
//   CallerHandshake   the caller's thread against the loop: the set-up's
//                     result, the stop, the lock around handler calls;
//   RtspAddress       the URI's host, port, request URL and credentials;
//   RtspConnector     resolving and connecting;
//   RtspExchange      the one waiting request: CSeq, the 401 retry, the
//                     interim budget, the reply time-out;
//   RtspConnection    the socket, the write queue, reading and cutting;
//   HeldFrames        the frames before release().
// The session keeps the phases (set-up, playing, closing, finished), the
// set-up's steps (RtspSetUp.cpp: DESCRIBE, SETUP, PLAY, one per reply),
// the keep-alive and idle timers, delivery and the endings
// (RtspSession.cpp).
//
// Threads. Every member but caller_ is used on the loop's thread only;
// start(), release() and stop() come from other threads and touch caller_
// or post to the loop.
#ifndef ONVIF_OPEN_RTSP_SESSION_H
#define ONVIF_OPEN_RTSP_SESSION_H

#include <QByteArray>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <vector>

#include "rtp/Depacketizer.h"
#include "rtsp/CallerHandshake.h"
#include "rtsp/HeldFrames.h"
#include "rtsp/RtspAddress.h"
#include "rtsp/RtspConnection.h"
#include "rtsp/RtspConnector.h"
#include "rtsp/RtspExchange.h"
#include "rtsp/RtspStream.h"
#include "support/Failure.h"

namespace onvifopen {

class UdpMedia;

class RtspSession final : public std::enable_shared_from_this<RtspSession>,
                          private FrameSink,
                          private ConnectionEvents {
public:
    // A session's pending operations hold it, so it is always shared.
    static std::shared_ptr<RtspSession> create(asio::io_context &loop, const StreamTarget &target);
    // Through create() only.
    RtspSession(asio::io_context &loop, const StreamTarget &target);
    ~RtspSession();
    RtspSession(const RtspSession &) = delete;
    RtspSession &operator=(const RtspSession &) = delete;

    // Any thread but a loop's (CallerHandshake).
    bool start();
    void release();
    // wait: block until the stream closed (at most the TEARDOWN wait and a
    // margin); ignored on a loop thread.
    void stop(bool wait);

private:
    enum class Phase { SettingUp, Playing, Closing, Finished };

    // The set-up, one step per reply (RtspSetUp.cpp).
    void begin();
    void connected();
    void describe();
    void setUpTransport(size_t choice);
    bool openUdp();
    void play();

    // The phases, media, timers and endings (RtspSession.cpp).
    void nowPlaying();
    void readStarts(std::vector<uint8_t> &unit) override;
    void readDone() override;
    void interleaved(int channel, const uint8_t *bytes, size_t size) override;
    void message(const RtspItem &item) override;
    void closed() override;
    void failed(Failure failure, const char *what) override;
    void rtp(const uint8_t *bytes, size_t size);
    void frame(const uint8_t *bytes, size_t size, uint32_t timestamp, bool keyFrame) override;
    void deliver(const uint8_t *bytes, size_t size, bool keyFrame);
    void deliverHeld();
    void armKeepAlive();
    void armIdle();
    // The stream cannot go on: a set-up fails, a playing stream breaks; a
    // stream that is closing or finished goes on to its end.
    void fail(Failure failure, const char *what);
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
    RtspConnection connection_;
    std::unique_ptr<Depacketizer> depacketizer_;
    Depacketizer *lent_ = nullptr;  // borrowed the loop's unit buffer for the read in progress
    std::shared_ptr<UdpMedia> media_;
    int32_t kind_ = 3;
    int rtpChannel_ = 0;
    bool released_ = false;        // release() reached the loop
    bool firstDelivered_ = false;
    Phase phase_ = Phase::SettingUp;
    std::chrono::steady_clock::time_point lastByte_;  // as the idle timer dates it (late by at most its period)

    CallerHandshake caller_;
    RtspConnector connector_;
    RtspExchange exchange_;
    asio::steady_timer setUpTimer_, keepAliveTimer_, idleTimer_;
    RtspAddress address_;
    QByteArray baseUrl_, controlUrl_;
    std::vector<bool> transports_;  // the SETUP transports to try in order: true = UDP
    int sessionTimeoutS_ = 60;
    bool useOptions_ = false;
    bool brokenPending_ = false;
    HeldFrames held_;
};

}  // namespace onvifopen

#endif
