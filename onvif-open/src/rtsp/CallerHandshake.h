// What a caller's thread and a stream's loop tell each other. The caller
// starts the set-up on the loop and waits for its result, at most
// settings().startMs and limits::kCallerMarginMs; it stops the stream and
// waits for the loop to finish it, at most settings().teardownMs and the
// margin (a loop busy in another stream's handler answers late). The loop
// says when the set-up ended and when the stream finished, and calls the
// stream-data handler through deliver() only, which a stop waits for.
//
// Locks. stateLock_ guards the set-up's state; deliveryLock_ guards no
// member: it is held by the loop while it calls the stream-data handler
// (deliver()), so that a stop from another thread waits for a call in
// progress; it is taken after no other lock.
#ifndef ONVIF_OPEN_CALLER_HANDSHAKE_H
#define ONVIF_OPEN_CALLER_HANDSHAKE_H

#include <asio/io_context.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>

#include "support/Lock.h"

namespace onvifopen {

class CallerHandshake {
public:
    // handle: the stream's, for the trace.
    explicit CallerHandshake(uint32_t handle) : handle_(handle) {}
    CallerHandshake(const CallerHandshake &) = delete;
    CallerHandshake &operator=(const CallerHandshake &) = delete;

    // ---- the caller's thread
    // Posts begin to the loop and waits for the set-up's result: true once
    // the loop reported playing. False at once on a loop's thread (the loop
    // would wait for itself), when the set-up failed (once the stream
    // finished), or past the deadline (the stream is then stopped, waiting,
    // with close).
    bool start(asio::io_context &loop, const std::function<void()> &begin, const std::function<void()> &close)
        KVEX_EXCLUDES(stateLock_, deliveryLock_);
    // From now on no stream-data call starts (on another thread than a
    // loop's, after the call in progress); posts close to the loop. With
    // wait, and not on a loop's thread, returns once the loop finished the
    // stream or at the deadline. Nothing once the stream finished.
    void stop(asio::io_context &loop, const std::function<void()> &close, bool wait)
        KVEX_EXCLUDES(stateLock_, deliveryLock_);

    // ---- the loop's thread
    bool stopping() const { return stopping_.load(); }
    // PLAY was answered: true when the caller still waits (its start()
    // returns true), false when it gave up meanwhile.
    bool reportPlaying() KVEX_EXCLUDES(stateLock_);
    // The stream finished; a set-up still running failed.
    void reportFinished() KVEX_EXCLUDES(stateLock_);
    // Runs call, a stream-data handler call, unless the stream is stopping.
    template <typename Call>
    void deliver(const Call &call) KVEX_EXCLUDES(deliveryLock_) {
        Held held(deliveryLock_);
        if (delivering_.load())
            call();
    }

private:
    enum class SetUp { Running, Playing, Failed };  // Failed: failed, or abandoned by its caller

    const uint32_t handle_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> delivering_{true};
    Lock deliveryLock_;  // held during each stream-data call; see above
    Lock stateLock_;
    std::condition_variable_any stateChanged_;
    SetUp setUp_ KVEX_GUARDED_BY(stateLock_) = SetUp::Running;
    bool finished_ KVEX_GUARDED_BY(stateLock_) = false;
};

}  // namespace onvifopen

#endif
