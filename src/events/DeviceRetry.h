// The reconnect workers' record of one device (one login handle): the views
// that wait for a fresh stream (their broken streams are closed at once,
// whatever the schedule), and when the next attempt is due.
#ifndef KVEX_EVENTS_DEVICE_RETRY_H
#define KVEX_EVENTS_DEVICE_RETRY_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>

namespace kvex {

// How many devices may be inside an open at once, each on an opener thread
// of its own: openers are started as devices come due and none is free, up
// to this many threads in all (one that is ending counts until it has
// ended); beyond it, due devices take turns on the openers there are.
constexpr int kMaxOpeners = 16;
// How long an opener with nothing to do waits before it ends.
constexpr std::chrono::seconds kOpenerIdleExit{30};

// The retry schedule's clock.
using RetryClock = std::chrono::steady_clock;

// The wait from `now` until `at` (later than now) in whole milliseconds,
// rounded up past `at`: a wait of this long ends once `at` has come.
inline std::chrono::milliseconds WaitUntil(RetryClock::time_point now, RetryClock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - now) +
           std::chrono::milliseconds(1);
}

// The wait before the next attempt after `failures` failed ones in a row:
// short at first, so that a device that is back is used again within a
// fraction of a second, and capped at half a second, so that a long
// outage costs one attempt (one connect time-out) per retry and no more.
inline std::chrono::milliseconds RetryDelay(int failures) {
    constexpr std::chrono::milliseconds kSteps[] = {std::chrono::milliseconds(0),
                                                    std::chrono::milliseconds(100),
                                                    std::chrono::milliseconds(250)};
    constexpr std::chrono::milliseconds kCap{500};
    if (failures < 0)
        return kSteps[0];
    if (failures < static_cast<int>(sizeof kSteps / sizeof kSteps[0]))
        return kSteps[failures];
    return kCap;
}

// Every member is read and written under the reconnect machinery's
// pendingLock.
struct DeviceRetry {
    std::deque<int32_t> views;       // play handles waiting for a stream, oldest first
    bool unclosed = false;           // views joined whose broken streams may be open still
    int failures = 0;                // failed attempts since the device last answered
    RetryClock::time_point due{};    // no attempt before this
    bool busy = false;               // an opener is at it
    bool backNoticed = false;        // reported back while an opener was at it

    // Whether an opener could take the device now: none is at it, views
    // wait, and an attempt is due or broken streams wait to be closed
    // (closing is no attempt and keeps no schedule).
    bool ready(RetryClock::time_point now) const {
        return !busy && !views.empty() && (due <= now || unclosed);
    }
    // The wait from `now` until the device's next attempt is due, if it is
    // idle with views waiting and not due yet; else `longest`. Never more
    // than `longest`.
    std::chrono::milliseconds waitFrom(RetryClock::time_point now,
                                       std::chrono::milliseconds longest) const {
        if (busy || views.empty() || due <= now)
            return longest;
        return std::min(longest, WaitUntil(now, due));
    }
    // An attempt failed (or the opener's step ended in an exception): the
    // next is due after RetryDelay, and the device is free again. One that
    // was reported back during the attempt (begun, perhaps, before it was
    // back) is due at once instead (takeBack).
    void recordFailure(RetryClock::time_point now) {
        ++failures;
        due = now + RetryDelay(failures);
        if (backNoticed)
            takeBack(now);
        busy = false;
    }
    // The library reports the device back. An idle device is due now, its
    // schedule started over; one an opener is at is left to it, and the
    // notice is acted on when its attempt fails or at its next step.
    void recordBack(RetryClock::time_point now) {
        if (busy)
            backNoticed = true;
        else
            takeBack(now);
    }
    // Acts on a back notice: due now, the schedule started over.
    void takeBack(RetryClock::time_point now) {
        failures = 0;
        due = now;
        backNoticed = false;
    }
    // A view got its stream: the device answers, its back-off starts over.
    void recordAnswer() { failures = 0; }
};

}  // namespace kvex

#endif
