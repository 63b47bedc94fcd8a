// The event loops that carry every stream's network work, each one thread
// running one asio::io_context over non-blocking sockets (epoll on Linux,
// I/O completion ports on Windows). As many run as the streams need: a new
// stream joins the running loop that carries the fewest streams, and a new
// loop starts once each running one carries settings().streamsPerLoop
// streams, up to settings().streamLoops (at most limits::kStreamLoopsMax)
// and no more than the machine's cores. A stream lives on one loop for its
// whole life (its Lease); its sockets, timers and every call of its
// handlers run on that loop's thread only.
//
// A loop whose thread cannot be started (the system refuses a thread:
// std::thread throws) is not counted: the stream joins a running loop, or,
// with none running, gets an empty lease and its open fails.
//
// The loops (their io_contexts) are made once and kept for the life of the
// process: UnInit ends their threads, the next stream starts them again.
// Destroying a context would join Asio's Windows timer thread (made by the
// context's first timer), and under Wine that join does not always return
// (the thread has left its work but its handle is never signalled), which
// hung UnInit; sockets of streams that outlive UnInit also keep a live
// context this way.
//
// The lock guards the table of loops and their stream counts; it is never
// held while a loop runs work. A loop's handlers (stream data, stream
// breaks) run on the loop's thread: while one runs, the other streams of
// that loop wait.
#ifndef ONVIF_OPEN_STREAM_LOOPS_H
#define ONVIF_OPEN_STREAM_LOOPS_H

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <condition_variable>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/Lock.h"

namespace onvifopen {

class StreamLoops {
    struct Loop;

public:
    // A stream's place on a loop, held for the stream's life: the loop
    // counts the stream until the lease ends. Any thread.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease &&other) noexcept : loop_(other.loop_) { other.loop_ = nullptr; }
        Lease &operator=(Lease &&other) noexcept;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease();
        // The loop's context; nullptr for an empty lease (no loop could run).
        asio::io_context *context() const;

    private:
        friend class StreamLoops;
        explicit Lease(Loop *loop) : loop_(loop) {}
        Loop *loop_ = nullptr;
    };

    // How a loop's thread is started: std::thread by default. A starter
    // throws as std::thread does (std::system_error) when no thread can be
    // had; tests put in one that does.
    using ThreadStarter = std::thread (*)(std::function<void()> run);
    static std::thread startThread(std::function<void()> run) { return std::thread(std::move(run)); }
    void setThreadStarter(ThreadStarter starter) KVEX_EXCLUDES(lock_);

    // A loop for a new stream (see above); starts the first loop on first
    // use after the process began or after shutDown(). Any thread but a
    // loop's.
    Lease join() KVEX_EXCLUDES(lock_);
    // Whether the calling thread is one of the loops' threads.
    static bool onLoopThread();
    // Lets every loop end once it has no work left and joins it, waiting
    // at most waitMs before the loops are stopped outright (UnInit, after
    // every stream was asked to close). From a loop thread it does nothing.
    void shutDown(int waitMs) KVEX_EXCLUDES(lock_);
    // Threads the loops run on now.
    int threadCount() KVEX_EXCLUDES(lock_);

private:
    struct Loop {
        explicit Loop(size_t place) : index(place) {}
        const size_t index;  // its place in loops_ and counts_
        asio::io_context context{1};
        std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> guard;
        std::thread thread;
    };
    // A loop's state that join(), shutDown() and the leases share, kept
    // here under lock_ (counts_[loop->index]).
    struct Counts {
        bool ended = false;  // its run() returned
        size_t streams = 0;  // leases held
    };
    Counts &counts(const Loop *loop) KVEX_REQUIRES(lock_) { return counts_[loop->index]; }
    // Starts the loop's thread; false when it cannot be had (the loop is
    // then left as it was, not running).
    bool startLoop(Loop *loop) KVEX_REQUIRES(lock_);
    void run(Loop *loop) KVEX_EXCLUDES(lock_);
    void leave(Loop *loop) KVEX_EXCLUDES(lock_);
    // How many loops may run.
    static size_t mostLoops();

    Lock lock_;
    std::condition_variable_any endedSignal_;  // a loop's run() returned
    std::vector<std::unique_ptr<Loop>> loops_ KVEX_GUARDED_BY(lock_);  // every loop ever made, never destroyed
    std::vector<Counts> counts_ KVEX_GUARDED_BY(lock_);                // one per loop of loops_
    size_t running_ KVEX_GUARDED_BY(lock_) = 0;                        // loops_[0, running_) have a thread now
    ThreadStarter starter_ KVEX_GUARDED_BY(lock_) = &StreamLoops::startThread;
};

StreamLoops &streamLoops();

}  // namespace onvifopen

#endif
