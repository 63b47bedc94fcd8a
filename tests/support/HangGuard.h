// Tests of calls that must not hang: a call or a wait that misses its
// deadline fails the test and ends the program at once (no later step could
// recover from a hang, and the run must report it instead of stopping), and
// the journal queries such tests share.
#ifndef KVEX_TESTS_HANG_GUARD_H
#define KVEX_TESTS_HANG_GUARD_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "AdapterTest.h"
#include "Recorders.h"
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

// How many ONVIF_SDK_StartRealPlay calls named this login.
inline int32_t startsOn(int32_t login) {
    int32_t n = 0;
    for (const OnvifStubCall &call : callsOf(ONVIF_STUB_OP_START_REAL_PLAY))
        n += asInt32(call.args[0]) == login ? 1 : 0;
    return n;
}

// Journal index of the nth ONVIF_SDK_StartRealPlay on this login, or -1.
inline int32_t startIndexOn(int32_t login, int32_t nth) {
    for (int32_t n = 0;; ++n) {
        const int32_t index = OnvifStub_FindCall(ONVIF_STUB_OP_START_REAL_PLAY, n);
        if (index < 0)
            return -1;
        OnvifStubCall call{};
        OnvifStub_GetCall(index, &call);
        if (asInt32(call.args[0]) == login && nth-- == 0)
            return index;
    }
}

// Journal index of the first ONVIF_SDK_StopRealPlay of this stream, or -1.
inline int32_t stopIndexOf(uint32_t stream) {
    for (int32_t n = 0;; ++n) {
        const int32_t index = OnvifStub_FindCall(ONVIF_STUB_OP_STOP_REAL_PLAY, n);
        if (index < 0)
            return -1;
        OnvifStubCall call{};
        OnvifStub_GetCall(index, &call);
        if (static_cast<uint32_t>(call.args[0]) == stream)
            return index;
    }
}

// An initialised adapter with a stream-exception recorder; the shutdown at
// the end of each test is held to the deadline too.
class GuardedAdapterTest : public InitialisedAdapterTest {
protected:
    void SetUp() override {
        InitialisedAdapterTest::SetUp();
        exceptions.registerSelf();
    }
    void TearDown() override {
        OnvifStub_ReleaseHeld(ONVIF_STUB_OP_START_REAL_PLAY);
        OnvifStub_ReleaseHeld(ONVIF_STUB_OP_STOP_REAL_PLAY);
        OnvifStub_SetCallHook(ONVIF_STUB_OP_START_REAL_PLAY, nullptr, 0);
        withinDeadline("Kvex_UnInitSDK at the end of the test", [] { Kvex_UnInitSDK(); });
        AdapterTest::TearDown();
    }
    StreamExceptionRecorder exceptions;
};

}  // namespace kvextest

#endif
