// The reconnect worker: a stream broken with the reopen reason comes back
// under the same play handle, a failed reopen is retried soon (also one whose
// step ended in an exception), a stopped view is let go, nothing stays open
// for a view that is gone, and shutdown does not wait for the worker's period.
#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "AdapterTest.h"
#include "GuardedAdapterTest.h"
#include "Journal.h"
#include "Recorders.h"
#include "StreamDataRecorder.h"
#include "OnvifValues.h"

namespace {

using kvextest::blockOf;
using kvextest::callsOf;
using kvextest::eventually;
using kvextest::startChannel;
using kvextest::startResult;
using kvextest::stopCalledFor;
using kvextest::StreamDataRecorder;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int32_t kStart = ONVIF_STANDIN_OP_START_REAL_PLAY;
constexpr int32_t kStop = ONVIF_STANDIN_OP_STOP_REAL_PLAY;
constexpr milliseconds kAtOnce{1000};  // how soon a break is acted on

class ReconnectTest : public kvextest::GuardedAdapterTest {
protected:
    static bool startsReach(int32_t count, milliseconds within = kAtOnce) {
        return eventually([count] { return OnvifStandIn_CountCalls(kStart) >= count; }, within);
    }
    // The stream the nth start opened: the journal has the answer once the
    // library's call has returned, a moment after the call shows.
    static uint32_t openedBy(int32_t nth) {
        eventually([nth] { return startResult(nth) != 0; });
        return startResult(nth);
    }
    // Fires deliveries on a stream until one reaches the recorder: the
    // worker installs a fresh stream just after the library answered.
    static bool dataFlows(uint32_t stream, StreamDataRecorder &view) {
        const size_t before = view.count();
        return eventually([&] {
            OnvifStandIn_FireStreamData(stream, 0, 0xD, 0xE, 0);
            return view.count() > before;
        });
    }
    StreamDataRecorder view;
};

TEST_F(ReconnectTest, ABrokenStreamComesBackUnderTheSamePlayHandle) {
    ASSERT_EQ(view.start(0x1234, 5, 3), 1);
    const uint32_t broken = startResult(0);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(broken, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(startsReach(2)) << "no reopen within " << kAtOnce.count() << " ms";

    // The broken stream was closed before the new one was opened, with the
    // same login, handler, user data and request block.
    const auto stops = callsOf(kStop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].args[0], broken);
    EXPECT_LT(OnvifStandIn_FindCall(kStop, 0), OnvifStandIn_FindCall(kStart, 1));
    const auto starts = callsOf(kStart);
    EXPECT_EQ(starts[1].args[0], starts[0].args[0]);
    EXPECT_EQ(starts[1].args[2], starts[0].args[2]);
    EXPECT_EQ(starts[1].args[3], starts[0].args[3]);
    EXPECT_EQ(blockOf(kStart, 1, 0), blockOf(kStart, 0, 0));

    const uint32_t fresh = openedBy(1);
    ASSERT_NE(fresh, broken);
    ASSERT_TRUE(dataFlows(fresh, view));
    const auto last = view.calls().back();
    EXPECT_EQ(last.playHandle, 1);
    EXPECT_EQ(last.user, view.user());
    EXPECT_EQ(last.data, 0xDu);
    EXPECT_EQ(OnvifStandIn_StreamOpen(broken), 0);
    EXPECT_TRUE(exceptions.calls().empty());

    // The application closes its view as ever, and the fresh stream goes.
    EXPECT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    EXPECT_EQ(OnvifStandIn_StreamOpen(fresh), 0);
    EXPECT_EQ(callsOf(kStop).back().args[0], fresh);
}

TEST_F(ReconnectTest, ABreakWakesAWorkerThatIsWaitingForItsNextPass) {
    ASSERT_EQ(view.start(0x1001, 1), 1);
    ASSERT_EQ(view.start(0x1001, 2), 2);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(0), ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(startsReach(3));
    ASSERT_TRUE(dataFlows(openedBy(2), view));
    // The worker now waits out its period; the next break does not wait.
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(openedBy(1), ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(startsReach(4)) << "the second break waited for the worker's period";
    EXPECT_EQ(startChannel(3), 2);
    ASSERT_TRUE(dataFlows(openedBy(3), view));
    // And again, for the stream that came back first.
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(openedBy(2), ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(startsReach(5));
    EXPECT_EQ(startChannel(4), 1);
}

TEST_F(ReconnectTest, AFailedReopenIsRetriedAfterAShortDelay) {
    const int32_t answers[] = {0x5101, 0, 0x5103};
    OnvifStandIn_QueueResults(kStart, answers, 3);
    ASSERT_EQ(view.start(0x1001, 4), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(0x5101, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(startsReach(2));
    const auto failedAt = Clock::now();
    // The first retry comes after a short delay, not after a long period,
    // and not at once either.
    ASSERT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStart) >= 3; },
                           milliseconds(20000)));
    const auto waited = Clock::now() - failedAt;
    EXPECT_GE(waited, milliseconds(50));
    EXPECT_LT(waited, milliseconds(2000));
    EXPECT_EQ(blockOf(kStart, 2, 0), blockOf(kStart, 0, 0));
    // The broken stream was closed once, not again for the retry.
    EXPECT_EQ(OnvifStandIn_CountCalls(kStop), 1);
    ASSERT_TRUE(dataFlows(0x5103, view));
    EXPECT_EQ(view.calls().back().playHandle, 1);
}

TEST_F(ReconnectTest, StoppingAViewDropsItsPendingReopen) {
    const int32_t answers[] = {0x5101, 0x5102, 0};  // the first view's reopen fails
    OnvifStandIn_QueueResults(kStart, answers, 3);
    ASSERT_EQ(view.start(0x1001, 1), 1);
    ASSERT_EQ(view.start(0x1001, 2), 2);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(0x5101, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(startsReach(3));
    EXPECT_EQ(startChannel(2), 1);
    ASSERT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    // The next pass (woken by this break) would retry the first view ahead
    // of the second; it reopens the second only.
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(0x5102, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(startsReach(4));
    EXPECT_EQ(startChannel(3), 2);
    ASSERT_TRUE(dataFlows(openedBy(3), view));
    EXPECT_EQ(OnvifStandIn_CountCalls(kStart), 4);
}

TEST_F(ReconnectTest, AViewStoppedDuringItsReopenLeavesNoStreamOpen) {
    ASSERT_EQ(view.start(0x1001, 1), 1);
    const uint32_t broken = startResult(0);
    OnvifStandIn_HoldNextCall(kStart);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(broken, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(startsReach(2));  // the worker is inside the library's start
    ASSERT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    OnvifStandIn_ReleaseHeld(kStart);
    // The worker's stop of the broken stream, the application's, and then
    // the worker's of the fresh one.
    ASSERT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStop) == 3; }));
    const uint32_t fresh = openedBy(1);
    ASSERT_NE(fresh, 0u);
    EXPECT_EQ(callsOf(kStop).back().args[0], fresh);
    EXPECT_EQ(OnvifStandIn_StreamOpen(fresh), 0);
    ASSERT_EQ(OnvifStandIn_FireStreamData(fresh, 0, 1, 1, ONVIF_STANDIN_EVEN_IF_CLOSED), 1);
    EXPECT_EQ(view.count(), 0u);
}

TEST_F(ReconnectTest, ABreakDuringAStopReopensNothing) {
    ASSERT_EQ(view.start(0x1001, 1), 1);
    const uint32_t broken = startResult(0);
    // The application's stop has taken the view out of the table and is
    // held inside the library's close when the stream reports its break.
    OnvifStandIn_HoldNextCall(kStop);
    std::thread application([] { Kvex_StopRealPlay(1, 0, 0); });
    ASSERT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStop) == 1; }));
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(broken, ONVIF_SDK_REASON_REOPEN, 0), 1);
    std::this_thread::sleep_for(milliseconds(300));
    OnvifStandIn_ReleaseHeld(kStop);
    application.join();
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(OnvifStandIn_CountCalls(kStart), 1) << "a view that was being stopped was reopened";
    EXPECT_EQ(OnvifStandIn_CountCalls(kStop), 1);
    EXPECT_EQ(OnvifStandIn_StreamOpen(broken), 0);
    ASSERT_EQ(OnvifStandIn_FireStreamData(broken, 0, 1, 1, ONVIF_STANDIN_EVEN_IF_CLOSED), 1);
    EXPECT_EQ(view.count(), 0u);
}

TEST_F(ReconnectTest, ShutdownWithTheWorkerWaitingReturnsAtOnce) {
    ASSERT_EQ(view.start(0x1001, 1), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(0), ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(startsReach(2));
    ASSERT_TRUE(dataFlows(openedBy(1), view));  // the pass is over
    const auto before = Clock::now();
    Kvex_UnInitSDK();
    EXPECT_LT(Clock::now() - before, milliseconds(1000));
}

TEST_F(ReconnectTest, ShutdownWaitsForAPassThatIsUnderWayAndNothingFollowsIt) {
    ASSERT_EQ(view.start(0x1001, 1), 1);
    OnvifStandIn_HoldNextCall(kStart);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(0), ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(startsReach(2));
    std::thread application([] { Kvex_UnInitSDK(); });
    // A break that arrives now starts nothing new.
    OnvifStandIn_FireStreamDisconnect(0x5001, ONVIF_SDK_REASON_REOPEN, 0);
    // A shutdown that did not wait for the worker would reach the library
    // now, while the worker is still inside its start.
    eventually([] { return OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_UNINIT) > 0; }, milliseconds(300));
    OnvifStandIn_ReleaseHeld(kStart);
    application.join();
    // The library was shut down after the worker's last call into it had
    // returned.
    const int32_t uninit = OnvifStandIn_FindCall(ONVIF_STANDIN_OP_UNINIT, 0);
    ASSERT_GE(uninit, 0);
    const auto calls = kvextest::allCalls();
    for (int32_t i = 0; i < uninit; ++i)
        EXPECT_EQ(OnvifStandIn_ReturnedBefore(i, uninit), 1)
            << "call " << i << " (op " << calls[static_cast<size_t>(i)].op
            << ") was still running when the library was shut down";
    for (size_t i = static_cast<size_t>(uninit) + 1; i < calls.size(); ++i) {
        EXPECT_NE(calls[i].op, kStart);
        EXPECT_NE(calls[i].op, kStop);
    }
    EXPECT_EQ(OnvifStandIn_CountCalls(kStart), 2);
}

// A failed reopen is retried ahead of a break that arrived during its pass.
TEST_F(ReconnectTest, ARetryGoesAheadOfABreakThatArrivedDuringItsPass) {
    const int32_t answers[] = {0x5101, 0x5102, 0};  // the first view's reopen fails
    OnvifStandIn_QueueResults(kStart, answers, 3);
    ASSERT_EQ(view.start(0x1001, 1), 1);
    ASSERT_EQ(view.start(0x1001, 2), 2);
    OnvifStandIn_HoldNextCall(kStart);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(0x5101, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(startsReach(3));  // the worker is inside the first view's reopen
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(0x5102, ONVIF_SDK_REASON_REOPEN, 0), 1);
    OnvifStandIn_ReleaseHeld(kStart);
    // The next pass, woken by the second break, takes the retry first.
    ASSERT_TRUE(startsReach(5));
    EXPECT_EQ(startChannel(3), 1);
    EXPECT_EQ(startChannel(4), 2);
}

// A second break for a stream that is being reopened adds nothing: when its
// turn comes the view is already on its fresh stream.
TEST_F(ReconnectTest, ABreakForAStreamBeingReopenedChangesNothingMore) {
    ASSERT_EQ(view.start(0x1001, 1), 1);
    const uint32_t broken = startResult(0);
    OnvifStandIn_HoldNextCall(kStart);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(broken, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(startsReach(2));  // the worker is inside the reopen
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(broken, ONVIF_SDK_REASON_REOPEN, 0), 1);
    OnvifStandIn_ReleaseHeld(kStart);
    const uint32_t fresh = openedBy(1);
    ASSERT_TRUE(dataFlows(fresh, view));
    // The pass that the second break woke would show within this time.
    EXPECT_FALSE(startsReach(3, milliseconds(300)));
    EXPECT_EQ(OnvifStandIn_CountCalls(kStop), 1);
    EXPECT_EQ(OnvifStandIn_StreamOpen(fresh), 1);
}

// Two breaks of one view that arrive while the worker is busy with another
// view reopen it once: the second finds the view already off its stream.
TEST_F(ReconnectTest, TwoBreaksOfOneViewReopenItOnce) {
    const int32_t answers[] = {0x5101, 0x5102, 0x5103, 0x5104};
    OnvifStandIn_QueueResults(kStart, answers, 4);
    ASSERT_EQ(view.start(0x1001, 1), 1);
    ASSERT_EQ(view.start(0x1001, 2), 2);
    OnvifStandIn_HoldNextCall(kStart);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(0x5102, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(startsReach(3));  // the worker is inside the second view's reopen
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(0x5101, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(0x5101, ONVIF_SDK_REASON_REOPEN, 0), 1);
    OnvifStandIn_ReleaseHeld(kStart);
    ASSERT_TRUE(startsReach(4));
    EXPECT_EQ(startChannel(3), 1);
    ASSERT_TRUE(dataFlows(0x5104, view));
    // A second reopen would follow within this time.
    EXPECT_FALSE(startsReach(5, milliseconds(300)));
    EXPECT_EQ(OnvifStandIn_CountCalls(kStop), 2);  // each broken stream once
}

// The first breaks of eight views arrive at once, on eight library threads:
// the workers are started once and every view gets a fresh stream.
TEST_F(ReconnectTest, SimultaneousFirstBreaksStartTheWorkersOnceAndReopenEveryView) {
    constexpr int32_t kViews = 8;
    for (int32_t channel = 1; channel <= kViews; ++channel)
        ASSERT_EQ(view.start(0x1001, channel), channel);
    std::vector<std::thread> library;
    for (int32_t n = 0; n < kViews; ++n)
        library.emplace_back(
            [n] { OnvifStandIn_FireStreamDisconnect(startResult(n), ONVIF_SDK_REASON_REOPEN, 0); });
    for (auto &thread : library)
        thread.join();
    ASSERT_TRUE(startsReach(2 * kViews));
    for (int32_t n = kViews; n < 2 * kViews; ++n)
        ASSERT_TRUE(dataFlows(openedBy(n), view)) << "reopen " << n;
    EXPECT_EQ(OnvifStandIn_CountCalls(kStop), kViews);
}

// A break that finds the workers already running starts nothing, and its
// look at the workers' state is ordered with a later shutdown: the thread
// that delivered it is not waited for before Kvex_UnInitSDK, so only the
// lock inside the start orders its read against StopWorker's write (TSan
// reports the pair otherwise, whichever came first). TSan keeps only a few
// recent accesses per word and the workers touch its neighbour, so the
// round is repeated on a fresh library.
TEST_F(ReconnectTest, ABreakWhileTheWorkersRunIsOrderedWithALaterShutdown) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            OnvifStandIn_Reset();
            ASSERT_TRUE(Kvex_InitSDK(0));
            exceptions.registerSelf();
        }
        ASSERT_EQ(view.start(0x1001, 1), 1);
        ASSERT_EQ(view.start(0x1001, 2), 2);
        OnvifStandIn_FireStreamDisconnect(startResult(0), ONVIF_SDK_REASON_REOPEN, 0);
        ASSERT_TRUE(startsReach(3));
        std::thread library(
            [] { OnvifStandIn_FireStreamDisconnect(startResult(1), ONVIF_SDK_REASON_REOPEN, 0); });
        const bool reopened = startsReach(4);
        Kvex_UnInitSDK();
        library.join();
        EXPECT_TRUE(reopened);
        EXPECT_EQ(OnvifStandIn_CountCalls(kStart), 4);
    }
}

// A break that arrives while the library is being shut down, once the worker
// has stopped, starts no worker again: nothing reaches the library after
// ONVIF_SDK_UnInit.
TEST_F(ReconnectTest, ABreakDuringShutdownStartsNoWorker) {
    ASSERT_EQ(view.start(0x1001, 1), 1);
    OnvifStandIn_SetCallHook(
        ONVIF_STANDIN_OP_UNINIT,
        [](int32_t, uintptr_t stream) {
            OnvifStandIn_FireStreamDisconnect(static_cast<uint32_t>(stream), ONVIF_SDK_REASON_REOPEN, 0);
            // A worker started now would reach the library within this time.
            startsReach(2, milliseconds(300));
        },
        startResult(0));
    Kvex_UnInitSDK();
    OnvifStandIn_SetCallHook(ONVIF_STANDIN_OP_UNINIT, nullptr, 0);
    EXPECT_EQ(OnvifStandIn_CountCalls(kStart), 1);
    EXPECT_EQ(OnvifStandIn_CountCalls(kStop), 0);
}

// Throws out of the library's open once, when armed: the simplest way to make
// an opener's step end in an exception (as running out of memory in it does).
std::atomic<bool> g_throwNextOpen{false};
void throwFromOpen(int32_t, uintptr_t) {
    if (g_throwNextOpen.exchange(false))
        throw std::bad_alloc();
}

TEST_F(ReconnectTest, ADeviceWhoseReopenStepEndedInAnExceptionIsRetried) {
#if defined(_WIN32)
    GTEST_SKIP() << "an exception does not cross the stand-in's DLL boundary here";
#endif
    ASSERT_EQ(view.start(0x1001, 1), 1);
    const uint32_t stream = startResult(0);
    OnvifStandIn_SetCallHook(kStart, &throwFromOpen, 0);
    g_throwNextOpen.store(true);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(stream, ONVIF_SDK_REASON_REOPEN, 0), 1);
    // The first reopen threw inside the library; the device is tried again.
    ASSERT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStart) >= 3; }))
        << "the device was never retried after its step ended in an exception";
    EXPECT_FALSE(g_throwNextOpen.load());
    ASSERT_TRUE(eventually([] { return startResult(2) != 0; }));
    // The open has returned in the library; the adapter enters the stream
    // a moment later, so data is sent until the view receives it.
    ASSERT_TRUE(eventually([this] {
        OnvifStandIn_FireStreamData(startResult(2), 0, 4, 5, 0);
        return view.count() > 0;
    })) << "the retried stream never reached the view";
    EXPECT_EQ(view.calls()[0].playHandle, 1);
}

}  // namespace
