/*
 * Lets a caller's thread block on work done by a stream's loop. start() and stop() post a callback
 * and wait on stateChanged_; reportPlaying() and reportFinished(), called on the loop, change the
 * state under stateLock_ and wake them. The set-up leaves Running once, so the caller's giving up
 * and the loop's success cannot both win.
 */
#include "rtsp/CallerHandshake.h"

#include <asio/post.hpp>
#include <chrono>

#include "net/StreamLoops.h"
#include "support/Limits.h"
#include "support/Settings.h"
#include "support/Trace.h"

namespace onvifopen {

bool CallerHandshake::start(asio::io_context &loop, const std::function<void()> &begin,
                            const std::function<void()> &close) {
    if (StreamLoops::onLoopThread()) {
        // The loop would wait for itself: a start from inside a handler.
        trace("rtsp stream %u: start from inside a stream handler refused", handle_);
        return false;
    }
    asio::post(loop, begin);
    const auto deadline = std::chrono::milliseconds(settings().startMs.load() + limits::kCallerMarginMs);
    {
        Held held(stateLock_);
        auto until = std::chrono::steady_clock::now() + deadline;
        while (setUp_ == SetUp::Running)
            if (stateChanged_.wait_until(held, until) == std::cv_status::timeout)
                break;
        // Read again after a timeout, so a result that came just at the deadline still counts.
        if (setUp_ == SetUp::Playing)
            return true;
        if (setUp_ == SetUp::Failed) {
            until = std::chrono::steady_clock::now() + deadline;
            while (!finished_)
                if (stateChanged_.wait_until(held, until) == std::cv_status::timeout)
                    break;
            return false;
        }
        // Set under the same lock as the checks above, so a late reportPlaying() returns false.
        // The lock is released before stop(), which takes it again.
        setUp_ = SetUp::Failed;  // abandoned: the loop closes the stream when it sees this
    }
    trace("rtsp stream %u: set-up abandoned by its caller", handle_);
    stop(loop, close, true);
    return false;
}

void CallerHandshake::stop(asio::io_context &loop, const std::function<void()> &close, bool wait) {
    {
        Held held(stateLock_);
        if (finished_)
            return;
    }
    stopping_.store(true);
    const bool onLoop = StreamLoops::onLoopThread();
    if (onLoop) {
        // This thread may already hold deliveryLock_ through deliver(), so taking it here could
        // deadlock.
        delivering_.store(false);  // inside a handler: no further call starts
    } else {
        Held held(deliveryLock_);  // waits for a call in progress
        delivering_.store(false);
    }
    asio::post(loop, close);
    // The posted close may need this very loop thread, so waiting here could block it until the
    // deadline.
    if (!wait || onLoop)
        return;
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(settings().teardownMs.load() + limits::kCallerMarginMs);
    Held held(stateLock_);
    while (!finished_)
        if (stateChanged_.wait_until(held, until) == std::cv_status::timeout)
            return;
}

bool CallerHandshake::reportPlaying() {
    {
        Held held(stateLock_);
        if (setUp_ != SetUp::Running)
            return false;  // the caller gave up meanwhile
        setUp_ = SetUp::Playing;
    }
    stateChanged_.notify_all();
    return true;
}

void CallerHandshake::reportFinished() {
    {
        Held held(stateLock_);
        finished_ = true;
        // Playing stays as it is; only a start() still waiting is told of a failure.
        if (setUp_ == SetUp::Running)
            setUp_ = SetUp::Failed;
    }
    stateChanged_.notify_all();
}

}  // namespace onvifopen
