// The thread that calls the application's connection and event handlers
// for the watches and subscriptions (which run on the control loop and
// must never wait for a handler): calls are queued in order and run one at
// a time on this one thread, made on first use and kept for the life of the
// process (idle after UnInit).
//
// Each login's calls carry its Gate. close() on a gate drops the calls of
// that gate still queued, refuses new ones, and waits for one of them that
// is running to return, unless it is called from that very call (a handler
// that logs its own login out): when it returns, no call of the gate runs
// or will start. The lock guards the queue and the gates' state; it is
// never held while a call runs.
#ifndef ONVIF_OPEN_NOTIFIER_H
#define ONVIF_OPEN_NOTIFIER_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>

#include "support/Lock.h"

namespace onvifopen {

class Notifier {
public:
    struct Gate {
        bool closed = false;  // guarded by Notifier::lock_
    };

    // Starts the thread on first use; false when it cannot be had.
    bool start() KVEX_EXCLUDES(lock_);
    // Queues call behind the others; dropped once gate is closed. Any thread.
    void post(const std::shared_ptr<Gate> &gate, std::function<void()> call) KVEX_EXCLUDES(lock_);
    void close(const std::shared_ptr<Gate> &gate) KVEX_EXCLUDES(lock_);

private:
    struct Call {
        std::shared_ptr<Gate> gate;
        std::function<void()> call;
    };
    void run() KVEX_EXCLUDES(lock_);

    Lock lock_;  // guards every member below and each Gate::closed
    std::condition_variable_any changed_;  // a call queued, or one returned
    std::deque<Call> queue_ KVEX_GUARDED_BY(lock_);
    std::shared_ptr<Gate> running_ KVEX_GUARDED_BY(lock_);  // the gate of the call running now
    bool started_ KVEX_GUARDED_BY(lock_) = false;
};

Notifier &notifier();

}  // namespace onvifopen

#endif
