// The event loops that carry every stream's network work: a few threads
// (settings().streamLoops, at most limits::kStreamLoopsMax), each running
// one asio::io_context over non-blocking sockets (epoll on Linux, I/O
// completion ports on Windows). A stream lives on one loop for its whole
// life; its sockets, timers and every call of its handlers run on that
// loop's thread only.
//
// The loops (their io_contexts) are made once and kept for the life of the
// process: UnInit ends their threads, the next stream starts them again.
// Destroying a context would join Asio's Windows timer thread (made by the
// context's first timer), and under Wine that join does not always return
// (the thread has left its work but its handle is never signalled), which
// hung UnInit; sockets of streams that outlive UnInit also keep a live
// context this way.
//
// The mutex guards the table of loops; it is never held while a loop runs
// work. A loop's handlers (stream data, stream breaks) run on the loop's
// thread: while one runs, the other streams of that loop wait.
#ifndef ONVIF_OPEN_STREAM_LOOPS_H
#define ONVIF_OPEN_STREAM_LOOPS_H

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace onvifopen {

class StreamLoops {
public:
    // The loop for a new stream (round robin); starts the loops on first use
    // after the process began or after shutDown().
    asio::io_context &next();
    // Whether the calling thread is one of the loops' threads.
    static bool onLoopThread();
    // Lets every loop end once it has no work left and joins it, waiting
    // at most waitMs before the loops are stopped outright (UnInit, after
    // every stream was asked to close). From a loop thread it does nothing.
    void shutDown(int waitMs);
    // Threads the loops run on now.
    int threadCount();

private:
    struct Loop {
        asio::io_context context{1};
        std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> guard;
        std::thread thread;
        bool ended = false;  // guarded by StreamLoops::mutex_
    };
    void startLoop(Loop *loop);
    void run(Loop *loop);

    std::mutex mutex_;  // guards loops_, running_, next_ and each Loop::ended
    std::condition_variable endedSignal_;  // a loop's run() returned
    std::vector<std::unique_ptr<Loop>> loops_;  // every loop ever made, never destroyed
    size_t running_ = 0;  // loops_[0, running_) have a thread now
    size_t next_ = 0;
};

StreamLoops &streamLoops();

}  // namespace onvifopen

#endif
