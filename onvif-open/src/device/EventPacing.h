// How hard one login's event subscription may work a device: the pause
// after a pull whose reply carried nothing, the messages handed on a
// second, and the back-off after failures in a row. Pure: no I/O, no
// clock of its own (the caller passes the time); used by one subscription
// on one thread (the control loop's), no lock.
#ifndef ONVIF_OPEN_EVENT_PACING_H
#define ONVIF_OPEN_EVENT_PACING_H

#include <chrono>

namespace onvifopen {

class EventPacing {
public:
    using Clock = std::chrono::steady_clock;

    // The settings of the moment (support/Settings.h): retryMs doubled for
    // each failure in a row up to retryMaxMs; emptyPullMs between a pull
    // that brought nothing and the next; messagesPerS handed on a second.
    EventPacing(int retryMs, int retryMaxMs, int emptyPullMs, int messagesPerS);

    // A subscribe, renew or pull failed: the wait before subscribing again.
    int failed();
    // A renew or pull succeeded: the next failure waits retryMs again.
    void succeeded() { failures_ = 0; }

    // Of count messages of a reply that came at now, how many are handed
    // on; the rest are dropped (counted in dropped()).
    int admit(int count, Clock::time_point now);
    long long dropped() const { return dropped_; }

    // The wait before the next pull after a reply with count messages that
    // came at now: none for a reply that carried some while the second's
    // budget lasts; the rest of the second once it is spent; emptyPullMs
    // after an empty one.
    int pullDelayMs(int count, Clock::time_point now) const;

private:
    const int retryMs_;
    const int retryMaxMs_;
    const int emptyPullMs_;
    const int messagesPerS_;
    int failures_ = 0;
    Clock::time_point windowStart_{};  // the second the budget counts
    int windowMessages_ = 0;           // handed on in it
    long long dropped_ = 0;
};

}  // namespace onvifopen

#endif
