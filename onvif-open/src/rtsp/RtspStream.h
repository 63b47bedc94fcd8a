// One live stream: an RTSP client (RFC 2326) that plays the first video
// stream of a URI, with RTP interleaved on the RTSP connection or over UDP
// (settings().transport; UDP when the server refuses interleaving with 461
// or 400), answers Basic and Digest challenges, keeps the session alive and
// hands each whole frame to the stream-data handler.
//
// Threads. The whole conversation runs on one stream loop (StreamLoops):
// non-blocking sockets, and the set-up deadline, reply time-outs,
// keep-alives, idle time-out and TEARDOWN wait as the loop's timers. Every
// handler call for the stream (stream data, stream break) runs on that
// loop's thread. start(), release() and stop() are called from any thread.
//
// Delivery. No stream-data call happens before release() (the last step of
// ONVIF_SDK_StartRealPlay, once its handle is known): frames that come
// before it are held (from the latest key frame on, at most
// limits::kHeldBeforeStartBytes) and handed on settings().releaseDelayMs
// after release() (so that the caller of StartRealPlay has entered the
// handle it returned). The first frame handed on is a key frame with its
// parameter sets. A break before then is reported right after them.
//
// A connection that closes, sends bytes that are not RTSP, or stays silent
// past the idle time-out ends the stream: the stream-disconnect handler is
// called once with reason 7. stop() sends TEARDOWN and waits for its reply
// at most settings().teardownMs: when it returns no handler call for the
// stream is running or will start. From a loop thread (inside a handler) it
// does not wait: no further call starts, the TEARDOWN follows.
#ifndef ONVIF_OPEN_RTSP_STREAM_H
#define ONVIF_OPEN_RTSP_STREAM_H

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "OnvifSDK.h"
#include "net/StreamLoops.h"

namespace onvifopen {

struct StreamTarget {
    QByteArray uri;
    QByteArray user;
    QByteArray password;
    uint32_t handle = 0;
    ONVIF_SDK_StreamDataHandler handler = nullptr;
    void *userData = nullptr;
};

class RtspSession;

class RtspStream {
public:
    explicit RtspStream(const StreamTarget &target);
    ~RtspStream();
    RtspStream(const RtspStream &) = delete;
    RtspStream &operator=(const RtspStream &) = delete;

    // Sets the stream up on a loop and waits until PLAY was answered (true)
    // or the set-up failed or passed settings().startMs (false; the stream
    // is closed then). False at once when no loop could be started for it.
    bool start();
    // From now on frames reach the stream-data handler.
    void release();
    // Ends the stream (TEARDOWN when it is playing); see above.
    void stop();
    // Asks the stream to end without waiting (several streams end at once
    // when each is asked first and stopped after).
    void requestStop();

private:
    StreamLoops::Lease loop_;               // before session_: the stream counts on its loop while it lives
    std::shared_ptr<RtspSession> session_;  // nullptr when no loop could run it
};

}  // namespace onvifopen

#endif
