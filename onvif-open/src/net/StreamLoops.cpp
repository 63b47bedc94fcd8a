/*
 * Spreads streams over event-loop threads and starts or ends those threads on demand. join() picks
 * or starts a loop and hands out a Lease; the end of the lease takes the stream off that loop's
 * count through leave(). Each loop thread sits in run() until its context has no work and no
 * guard, then reports its end, which shutDown() waits for. Loops below running_ have threads, and
 * those above it are kept for reuse.
 */
#include "net/StreamLoops.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "support/KeepLoaded.h"
#include "support/Limits.h"
#include "support/Settings.h"

namespace onvifopen {
namespace {
thread_local bool tOnLoop = false;
}

StreamLoops &streamLoops() {
    // Never destroyed: in a process that exits without UnInit the loops
    // still run (and the streams of the registry, never destroyed either,
    // keep their sockets on them).
    static StreamLoops *instance = new StreamLoops;
    return *instance;
}

// ---- leases ----------------------------------------------------------------

StreamLoops::Lease &StreamLoops::Lease::operator=(Lease &&other) noexcept {
    if (this != &other) {
        if (loop_ != nullptr)
            streamLoops().leave(loop_);
        // Emptying the source leaves one lease per join(), so a stream is counted off once and not
        // again when the moved-from lease is destroyed.
        loop_ = other.loop_;
        other.loop_ = nullptr;
    }
    return *this;
}

StreamLoops::Lease::~Lease() {
    if (loop_ != nullptr)
        streamLoops().leave(loop_);
}

asio::io_context *StreamLoops::Lease::context() const { return loop_ != nullptr ? &loop_->context : nullptr; }

void StreamLoops::leave(Loop *loop) {
    Held held(lock_);
    --counts(loop).streams;
}

// ---- the loops -------------------------------------------------------------

bool StreamLoops::onLoopThread() { return tOnLoop; }

void StreamLoops::setThreadStarter(ThreadStarter starter) {
    Held held(lock_);
    starter_ = starter;
}

void StreamLoops::run(Loop *loop) {
    tOnLoop = true;
    loop->context.run();
    Held held(lock_);
    counts(loop).ended = true;
    endedSignal_.notify_all();
}

size_t StreamLoops::mostLoops() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // With a setting of 8 on 4 cores at most 4 loops run, if kStreamLoopsMax allows as many; a
    // setting of 0 still gives 1. hardware_concurrency() may return 0 when the count is unknown,
    // hence the floor above.
    const int most = std::min({settings().streamLoops.load(), limits::kStreamLoopsMax, static_cast<int>(cores)});
    return static_cast<size_t>(std::max(1, most));
}

bool StreamLoops::startLoop(Loop *loop) {
    keepLibraryLoaded();  // the loop's thread runs this library's code
    loop->context.restart();  // a loop that ran before ends stopped
    counts(loop).ended = false;
    // The guard counts as work, so run() does not return while the loop has no stream yet.
    loop->guard = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
        loop->context.get_executor());
    try {
        loop->thread = starter_([this, loop] { run(loop); });
    } catch (const std::exception &) {
        // std::system_error when the system has no thread to give, or an
        // allocation that failed: the loop stays as it was, not running.
        loop->guard.reset();
        return false;
    }
    return true;
}

StreamLoops::Lease StreamLoops::join() {
    Held held(lock_);
    Loop *least = nullptr;
    for (size_t i = 0; i < running_; ++i)
        if (least == nullptr || counts_[i].streams < counts(least).streams)
            least = loops_[i].get();
    const size_t perLoop = static_cast<size_t>(std::max(1, settings().streamsPerLoop.load()));
    // With two loops and perLoop 2, counts of 2 and 1 put the stream on the second loop, while 2
    // and 2 call for a third. Once mostLoops() is reached, the least loaded loop takes streams
    // past perLoop.
    if ((least == nullptr || counts(least).streams >= perLoop) && running_ < mostLoops()) {
        if (loops_.size() == running_) {
            loops_.push_back(std::make_unique<Loop>(running_));
            counts_.emplace_back();
        }
        if (startLoop(loops_[running_].get()))
            least = loops_[running_++].get();
    }
    if (least == nullptr)
        return Lease();
    ++counts(least).streams;
    return Lease(least);
}

void StreamLoops::shutDown(int waitMs) {
    if (onLoopThread())
        return;
    std::vector<Loop *> loops;
    {
        Held held(lock_);
        for (size_t i = 0; i < running_; ++i) {
            loops.push_back(loops_[i].get());
            loops_[i]->guard.reset();
        }
        running_ = 0;
    }
    {
        // One deadline covers all loops together, not waitMs for each.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        Held held(lock_);
        for (Loop *loop : loops)
            while (!counts(loop).ended)
                if (endedSignal_.wait_until(held, until) == std::cv_status::timeout)
                    break;
    }
    for (Loop *loop : loops) {
        // Joined without holding lock_, because run() still takes it after its context stops.
        loop->context.stop();
        loop->thread.join();
    }
}

int StreamLoops::threadCount() {
    Held held(lock_);
    return static_cast<int>(running_);
}

}  // namespace onvifopen
