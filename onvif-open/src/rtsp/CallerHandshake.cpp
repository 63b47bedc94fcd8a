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
    std::unique_lock<std::mutex> lock(stateMutex_);
    const auto deadline = std::chrono::milliseconds(settings().startMs.load() + limits::kCallerMarginMs);
    if (!stateChanged_.wait_for(lock, deadline, [this] { return setUp_ != SetUp::Running; })) {
        setUp_ = SetUp::Failed;  // abandoned: the loop closes the stream when it sees this
        lock.unlock();
        trace("rtsp stream %u: set-up abandoned by its caller", handle_);
        stop(loop, close, true);
        return false;
    }
    if (setUp_ == SetUp::Failed) {
        stateChanged_.wait_for(lock, deadline, [this] { return finished_; });
        return false;
    }
    return true;
}

void CallerHandshake::stop(asio::io_context &loop, const std::function<void()> &close, bool wait) {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (finished_)
            return;
    }
    stopping_.store(true);
    const bool onLoop = StreamLoops::onLoopThread();
    if (onLoop) {
        delivering_.store(false);  // inside a handler: no further call starts
    } else {
        std::lock_guard<std::mutex> lock(deliveryMutex_);  // waits for a call in progress
        delivering_.store(false);
    }
    asio::post(loop, close);
    if (!wait || onLoop)
        return;
    std::unique_lock<std::mutex> lock(stateMutex_);
    stateChanged_.wait_for(lock,
                           std::chrono::milliseconds(settings().teardownMs.load() + limits::kCallerMarginMs),
                           [this] { return finished_; });
}

bool CallerHandshake::reportPlaying() {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (setUp_ != SetUp::Running)
            return false;  // the caller gave up meanwhile
        setUp_ = SetUp::Playing;
    }
    stateChanged_.notify_all();
    return true;
}

void CallerHandshake::reportFinished() {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        finished_ = true;
        if (setUp_ == SetUp::Running)
            setUp_ = SetUp::Failed;
    }
    stateChanged_.notify_all();
}

}  // namespace onvifopen
