// Broken streams as the application sees them: reported to its
// StreamExceptionCallback by play handle, except the reopen reason (7),
// which is never reported and sends the view to the reconnect worker; and
// nothing at all without a registered StreamExceptionCallback.
#include <climits>
#include <iterator>

#include "AdapterTest.h"
#include "Journal.h"
#include "Recorders.h"
#include "StreamDataRecorder.h"
#include "OnvifValues.h"

namespace {

using kvextest::eventually;
using kvextest::startChannel;
using kvextest::startResult;
using kvextest::StreamDataRecorder;
using kvextest::StreamExceptionRecorder;

constexpr int32_t kStart = ONVIF_STANDIN_OP_START_REAL_PLAY;
constexpr int32_t kStop = ONVIF_STANDIN_OP_STOP_REAL_PLAY;
constexpr int32_t kLogin = 0x1001;

class DisconnectTest : public kvextest::InitialisedAdapterTest {
protected:
    // Opens a view on the given channel; returns its stream handle.
    uint32_t open(int32_t channel, int32_t expectedPlayHandle) {
        const int32_t before = OnvifStandIn_CountCalls(kStart);
        EXPECT_EQ(view.start(kLogin, channel), expectedPlayHandle);
        return startResult(before);
    }
    // Breaks a view's stream with the reopen reason and waits until the
    // worker has reopened it: a pass that took every earlier entry too.
    void breakAndAwaitReopen(uint32_t stream, int32_t channel) {
        const int32_t before = OnvifStandIn_CountCalls(kStart);
        ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(stream, ONVIF_SDK_REASON_REOPEN, 0), 1);
        ASSERT_TRUE(eventually([&] { return OnvifStandIn_CountCalls(kStart) > before; }));
        EXPECT_EQ(startChannel(OnvifStandIn_CountCalls(kStart) - 1), channel);
    }
    StreamDataRecorder view;
    StreamExceptionRecorder exceptions;
};

TEST_F(DisconnectTest, OtherReasonsReachTheCallbackWithThePlayHandle) {
    exceptions.registerSelf();
    const uint32_t first = open(10, 1);
    const uint32_t second = open(11, 2);
    const int32_t reasons[] = {0, 1, 3, 6, 8, -7, INT32_MIN, INT32_MAX};
    for (int32_t reason : reasons) {
        ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(second, reason, 0), 1);
        ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(first, reason, 0), 1);
    }
    const auto calls = exceptions.calls();
    ASSERT_EQ(calls.size(), 2 * std::size(reasons));
    for (size_t i = 0; i < std::size(reasons); ++i) {
        EXPECT_EQ(calls[2 * i].playHandle, 2);
        EXPECT_EQ(calls[2 * i + 1].playHandle, 1);
        EXPECT_EQ(calls[2 * i].reason, reasons[i]);
        EXPECT_EQ(calls[2 * i + 1].reason, reasons[i]);
        EXPECT_EQ(calls[2 * i].user, reinterpret_cast<uintptr_t>(&exceptions));
    }
    // None of them queued a reopen: the first reopen the worker makes is for
    // the view broken with reason 7 below.
    const uint32_t third = open(12, 3);
    breakAndAwaitReopen(third, 12);
    EXPECT_EQ(OnvifStandIn_CountCalls(kStart), 4);
    EXPECT_EQ(exceptions.calls().size(), 2 * std::size(reasons));
}

TEST_F(DisconnectTest, AStreamThatNoViewHasIsReportedWithPlayHandleZero) {
    exceptions.registerSelf();
    open(10, 1);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(0x9999, 3, 0), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(0, 3, 0), 1);
    const auto calls = exceptions.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].playHandle, 0);
    EXPECT_EQ(calls[0].reason, 3);
    EXPECT_EQ(calls[1].playHandle, 0);
}

TEST_F(DisconnectTest, TheReopenReasonIsNotReportedButReopensTheView) {
    exceptions.registerSelf();
    const uint32_t stream = open(10, 1);
    breakAndAwaitReopen(stream, 10);
    EXPECT_TRUE(exceptions.calls().empty());
}

TEST_F(DisconnectTest, TheReopenReasonForAStreamThatNoViewHasChangesNothing) {
    exceptions.registerSelf();
    const uint32_t stream = open(10, 1);
    // Queued as play handle 0 and dropped by the worker: no library call
    // is made for it, neither a stop nor a start.
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(0x9999, ONVIF_SDK_REASON_REOPEN, 0), 1);
    breakAndAwaitReopen(stream, 10);
    const auto stops = kvextest::callsOf(kStop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].args[0], stream);
    EXPECT_EQ(OnvifStandIn_CountCalls(kStart), 2);
    EXPECT_TRUE(exceptions.calls().empty());
}

TEST_F(DisconnectTest, WithoutAnExceptionCallbackEveryBreakIsDropped) {
    const uint32_t first = open(10, 1);
    for (int32_t reason : {3, ONVIF_SDK_REASON_REOPEN})
        ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(first, reason, 0), 1);
    // An emptied slot is no different.
    exceptions.registerSelf();
    Kvex_SetMessageCallback(KVEX_MSG_STREAM_EXCEPTION, nullptr, 0);
    for (int32_t reason : {3, ONVIF_SDK_REASON_REOPEN})
        ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(first, reason, 0), 1);
    EXPECT_TRUE(exceptions.calls().empty());
    // Nothing was queued for the first view: once a callback is there, the
    // worker's first pass reopens the second view only.
    exceptions.registerSelf();
    const uint32_t second = open(11, 2);
    breakAndAwaitReopen(second, 11);
    EXPECT_EQ(OnvifStandIn_CountCalls(kStart), 3);
    const auto stops = kvextest::callsOf(kStop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].args[0], second);
}

TEST_F(DisconnectTest, NullUserDataDropsTheBreak) {
    exceptions.registerSelf();
    const uint32_t stream = open(10, 1);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(stream, 3, ONVIF_STANDIN_NULL_USER), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(stream, ONVIF_SDK_REASON_REOPEN, ONVIF_STANDIN_NULL_USER), 1);
    EXPECT_TRUE(exceptions.calls().empty());
    const uint32_t second = open(11, 2);
    breakAndAwaitReopen(second, 11);
    EXPECT_EQ(OnvifStandIn_CountCalls(kStart), 3);
}

TEST_F(DisconnectTest, BreaksAreActedOnInArrivalOrder) {
    exceptions.registerSelf();
    const uint32_t first = open(10, 1);
    const uint32_t second = open(11, 2);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(first, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(second, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStart) == 4; }));
    EXPECT_EQ(startChannel(2), 10);
    EXPECT_EQ(startChannel(3), 11);
}

}  // namespace
