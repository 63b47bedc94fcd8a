// The event loop of the control plane: every SOAP exchange (the
// application's blocking operations, the connection watches, the event
// subscriptions) runs on one asio::io_context driven by one thread, over
// non-blocking sockets with its deadlines as loop timers. No handler of the
// application runs on it (device/Notifier.h runs them), so the loop never
// waits for one.
//
// The context and its thread are made on first use and kept for the life
// of the process, as the stream loops keep their contexts (net/StreamLoops.h:
// destroying a context joins Asio's Windows timer thread, which under Wine
// does not always return); UnInit leaves the idle thread waiting. The
// thread keeps this library loaded (support/KeepLoaded.h).
#ifndef ONVIF_OPEN_CONTROL_LOOP_H
#define ONVIF_OPEN_CONTROL_LOOP_H

#include <asio/io_context.hpp>
#include <functional>

namespace onvifopen {

class ControlLoop {
public:
    // Starts the thread on first use; false when it cannot be had (no
    // thread, no memory): the work that wanted it fails.
    bool start();
    // Runs work on the loop's thread (start() first); any thread.
    void post(std::function<void()> work);
    asio::io_context &context();
    // Whether the calling thread is the loop's.
    static bool onLoopThread();
};

ControlLoop &controlLoop();

}  // namespace onvifopen

#endif
