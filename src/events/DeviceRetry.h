// The reconnect workers' record of one device (one login handle): the views
// whose stream broke and that wait for a fresh one (their broken streams
// are closed at once, whatever the schedule), and when the next attempt is due.
#ifndef KVEX_EVENTS_DEVICE_RETRY_H
#define KVEX_EVENTS_DEVICE_RETRY_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

namespace kvex {

// How many reconnect workers there are at most: so many devices that are
// away can block in an open at once without holding up any other device.
constexpr int kReopenThreads = 8;

struct DeviceRetry {
    std::deque<int32_t> views;       // play handles waiting for a stream, oldest first
    bool unclosed = false;           // views joined whose broken streams may be open still
    int failures = 0;                // failed attempts since the device last answered
    std::chrono::steady_clock::time_point due{};  // no attempt before this
    bool busy = false;               // a worker is at it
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
