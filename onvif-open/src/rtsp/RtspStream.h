// One live stream: an RTSP client (RFC 2326) that plays the first video
// stream of a URI with RTP interleaved on the RTSP connection, answers
// Basic and Digest challenges, keeps the session alive, and hands each
// whole frame to the stream-data handler on the stream's own thread.
//
// A connection that closes, sends bytes that are not RTSP, or stays silent
// past the idle time-out ends the stream: the stream-disconnect handler is
// called once with reason 7 from the stream's thread, which then ends.
// stop() sends TEARDOWN and joins the thread: when it returns no handler
// call for the stream is running or will start.
#ifndef ONVIF_OPEN_RTSP_STREAM_H
#define ONVIF_OPEN_RTSP_STREAM_H

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "OnvifSDK.h"

#include <QtGlobal>
QT_BEGIN_NAMESPACE
class QThread;
QT_END_NAMESPACE

namespace onvifopen {

constexpr int32_t kStreamBrokenReason = 7;

struct StreamTarget {
    QByteArray uri;
    QByteArray user;
    QByteArray password;
    uint32_t handle = 0;
    ONVIF_SDK_StreamDataHandler handler = nullptr;
    void *userData = nullptr;
};

class RtspStream {
public:
    explicit RtspStream(const StreamTarget &target);
    ~RtspStream();
    RtspStream(const RtspStream &) = delete;
    RtspStream &operator=(const RtspStream &) = delete;

    // Starts the stream's thread and waits until PLAY was answered (true) or
    // the set-up failed (false; the thread has ended then).
    bool start();
    // Ends the stream (TEARDOWN when it is playing) and waits for its
    // thread; from the stream's own thread (inside a handler) it only asks
    // the thread to end after the handler returns.
    void stop();
    // Asks the stream to end without waiting (several streams end at once
    // when each is asked first and stopped after).
    void requestStop();
    // Whether the last stop() came from the stream's own thread, which then
    // still runs: the stream must be stopped again from another thread
    // before it is destroyed.
    bool stoppedOnOwnThread() const;

private:
    class Worker;
    void run();
    void reportSetup(bool ok);

    StreamTarget target_;
    std::atomic<bool> stopping_{false};
    std::unique_ptr<QThread> thread_;
    std::mutex setupMutex_;             // guards the two members below
    std::condition_variable setupDone_; // signalled once when the set-up ends
    int setupState_ = 0;                // 0 running, 1 playing, -1 failed
};

}  // namespace onvifopen

#endif
