// The reconnect workers' record of one device (one login handle): the views
// that wait for a fresh stream (their broken streams are closed at once,
// whatever the schedule), and when the next attempt is due.
#ifndef KVEX_EVENTS_DEVICE_RETRY_H
#define KVEX_EVENTS_DEVICE_RETRY_H

#include <chrono>
#include <cstdint>
#include <deque>

namespace kvex {

// How many devices may be inside an open at once, each on an opener thread
// of its own: openers are started as devices come due and none is free, up
// to this many; beyond it, due devices take turns on the openers there are.
constexpr int kMaxOpeners = 128;
// How long an opener with nothing to do waits before it ends.
constexpr std::chrono::seconds kOpenerIdleExit{30};

struct DeviceRetry {
    std::deque<int32_t> views;       // play handles waiting for a stream, oldest first
    bool unclosed = false;           // views joined whose broken streams may be open still
    int failures = 0;                // failed attempts since the device last answered
    std::chrono::steady_clock::time_point due{};  // no attempt before this
    bool busy = false;               // an opener is at it
};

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

}  // namespace kvex

#endif
