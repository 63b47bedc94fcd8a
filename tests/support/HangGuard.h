// Tests of calls that must not hang: a call or a wait that misses its
// deadline fails the test and ends the program at once (no later step could
// recover from a hang, and the run must report it instead of stopping).
#ifndef KVEX_TESTS_HANG_GUARD_H
#define KVEX_TESTS_HANG_GUARD_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "StreamDataRecorder.h"

namespace kvextest {

constexpr std::chrono::milliseconds kHangDeadline{10000};

// Runs fn on a thread of its own and waits for it; one that has not
// returned by the deadline fails the test and ends the program.
template <typename Fn>
void withinDeadline(const char *what, Fn fn,
                    std::chrono::milliseconds limit = kHangDeadline) {
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    std::thread runner([fn, finished]() mutable {
        fn();
        finished->set_value();
    });
    if (done.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "HANG: " << what << " did not return within "
                      << static_cast<long long>(limit.count()) << " ms";
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
}

// Waits for condition() like eventually(), but a condition that still does
// not hold by the deadline is a hang (a callback that never returned).
template <typename Condition>
void mustHappen(const char *what, Condition condition,
                std::chrono::milliseconds limit = kHangDeadline) {
    if (!eventually(condition, limit)) {
        ADD_FAILURE() << "HANG: " << what << " not within "
                      << static_cast<long long>(limit.count()) << " ms";
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
}

}  // namespace kvextest

#endif
