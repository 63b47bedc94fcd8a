// Connection supervision on a flaky network: breaks that arrive before a
// stream is in the table, stale and live breaks together, failed reopens,
// logged-out devices, concurrent stops, re-initialisation while notices
// arrive, live-view calls from inside a stream-data callback, and the retry
// schedule (short first retry, one attempt per device and retry, devices
// reopened independently, shutdown that does not wait for pending views).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "AdapterTest.h"
#include "GuardedAdapterTest.h"
#include "HangGuard.h"
#include "Journal.h"
#include "Recorders.h"
#include "StreamDataRecorder.h"
#include "OnvifValues.h"

namespace {

using kvextest::callsOf;
using kvextest::DisconnectRecorder;
using kvextest::eventually;
using kvextest::reopenedStreamOf;
using kvextest::startResult;
using kvextest::startsOn;
using kvextest::stopsOf;
using kvextest::StreamDataRecorder;
using Clock = std::chrono::steady_clock;
using kvextest::withinDeadline;
using std::chrono::milliseconds;

constexpr int32_t kStart = ONVIF_STANDIN_OP_START_REAL_PLAY;
constexpr int32_t kStop = ONVIF_STANDIN_OP_STOP_REAL_PLAY;
constexpr int32_t kLoginA = 0x1001;
constexpr int32_t kLoginB = 0x1002;

class SupervisionTest : public kvextest::GuardedAdapterTest {
protected:
    // Fires deliveries on the newest stream of a channel until one reaches
    // the recorder (the view may still be waiting for its reopen).
    static bool resumes(int32_t channel, StreamDataRecorder &view,
                        milliseconds limit = milliseconds(5000)) {
        const size_t before = view.count();
        return eventually(
            [&] {
                const uint32_t stream = reopenedStreamOf(channel);
                if (stream != 0)
                    OnvifStandIn_FireStreamData(stream, 0, 0xD, 0xE, 0);
                return view.count() > before;
            },
            limit);
    }
};

// ---- breaks resolved when the worker acts, not when the notice arrives ----

TEST_F(SupervisionTest, AStreamThatBreaksBeforeItsStartReturnsIsReopened) {
    StreamDataRecorder view;
    OnvifStandIn_BreakNextOpen(ONVIF_SDK_REASON_REOPEN);
    ASSERT_EQ(view.start(kLoginA, 3), 1);
    ASSERT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStart) >= 2; }))
        << "the view sits on a stream that broke before it entered the table";
    ASSERT_TRUE(resumes(3, view));
    EXPECT_EQ(view.calls().back().playHandle, 1);
    EXPECT_EQ(stopsOf(startResult(0)), 1);
    EXPECT_TRUE(exceptions.calls().empty());
}

TEST_F(SupervisionTest, AReopenedStreamThatBreaksBeforeItIsInstalledIsReopenedAgain) {
    StreamDataRecorder view;
    ASSERT_EQ(view.start(kLoginA, 3), 1);
    OnvifStandIn_BreakNextOpen(ONVIF_SDK_REASON_REOPEN);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(0), ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStart) >= 3; }))
        << "the fresh stream broke before the worker installed it and was forgotten";
    ASSERT_TRUE(resumes(3, view));
    EXPECT_EQ(stopsOf(startResult(1)), 1);
}

TEST_F(SupervisionTest, AStaleBreakDoesNotHideALiveOneInTheSamePass) {
    StreamDataRecorder first, second, slow;
    ASSERT_EQ(first.start(kLoginA, 1), 1);
    ASSERT_EQ(second.start(kLoginA, 2), 2);
    ASSERT_EQ(slow.start(kLoginB, 3), 3);
    const uint32_t s1 = startResult(0), t1 = startResult(1), u1 = startResult(2);
    // The worker is busy with a device whose opens block ...
    OnvifStandIn_SetLoginAway(kLoginB, 400);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(u1, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(eventually([] { return startsOn(kLoginB) >= 2; }));
    // ... while both views of A break; A's first reopen is then held.
    OnvifStandIn_HoldNextCall(kStart);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(s1, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(t1, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(eventually([] { return startsOn(kLoginA) == 3; }));
    // A repeated notice for the first view's old stream, while it is still
    // being replaced.
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(s1, ONVIF_SDK_REASON_REOPEN, 0), 1);
    // The worker goes on to close the second view's broken stream (held),
    // with the first view on its fresh stream, which now breaks too.
    OnvifStandIn_HoldNextCall(kStop);
    OnvifStandIn_ReleaseHeld(kStart);
    ASSERT_TRUE(eventually([t1] { return stopsOf(t1) == 1; }));
    ASSERT_TRUE(eventually([] { return reopenedStreamOf(1) != 0; }));
    const uint32_t s2 = reopenedStreamOf(1);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(s2, ONVIF_SDK_REASON_REOPEN, 0), 1);
    OnvifStandIn_ReleaseHeld(kStop);
    OnvifStandIn_SetLoginAway(kLoginB, -1);
    ASSERT_TRUE(resumes(2, second));
    ASSERT_TRUE(eventually([s2] { return stopsOf(s2) == 1; }))
        << "the live break was dropped as a duplicate";
    ASSERT_TRUE(resumes(1, first));
    EXPECT_NE(reopenedStreamOf(1), s2);
    EXPECT_TRUE(resumes(3, slow));
}

// ---- failed reopens leave no closed stream behind ----

TEST_F(SupervisionTest, AFailedReopenLeavesTheViewWithoutTheClosedStream) {
    StreamDataRecorder old, fresh;
    OnvifStandIn_ReuseStreamHandles(1);
    ASSERT_EQ(old.start(kLoginA, 1), 1);
    const uint32_t s1 = startResult(0);
    OnvifStandIn_SetLoginAway(kLoginA, 0);  // every reopen on A fails
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(s1, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(eventually([] { return startsOn(kLoginA) >= 2; }));
    // The library hands the closed stream's handle to another device's view.
    ASSERT_EQ(fresh.start(kLoginB, 5), 2);
    uint32_t givenToB = 0;
    for (const OnvifStandInCall &call : callsOf(kStart)) {
        if (kvextest::asInt32(call.args[0]) == kLoginB)
            givenToB = static_cast<uint32_t>(call.result);
    }
    ASSERT_EQ(givenToB, s1);
    ASSERT_EQ(OnvifStandIn_FireStreamData(s1, 0, 0x77, 1, 0), 1);
    ASSERT_EQ(fresh.count(), 1u);
    EXPECT_EQ(fresh.calls()[0].playHandle, 2);
    EXPECT_EQ(old.count(), 0u) << "the new view's data went to the old view";
    // Stopping the old view closes nothing a second time, and not the new
    // view's stream.
    ASSERT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    EXPECT_EQ(stopsOf(s1), 1);
    EXPECT_EQ(OnvifStandIn_StreamOpen(s1), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamData(s1, 0, 0x78, 1, 0), 1);
    EXPECT_EQ(fresh.count(), 2u);
}

TEST_F(SupervisionTest, ViewsThatShareABrokenStreamAllComeBack) {
    StreamDataRecorder a, b;
    const int32_t shared[] = {0x5101, 0x5101};
    OnvifStandIn_QueueResults(kStart, shared, 2);
    ASSERT_EQ(a.start(kLoginA, 1), 1);
    ASSERT_EQ(b.start(kLoginA, 2), 2);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(0x5101, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(resumes(1, a));
    ASSERT_TRUE(resumes(2, b)) << "the second view on the shared stream was left dead";
    EXPECT_EQ(stopsOf(0x5101), 1);
    EXPECT_NE(reopenedStreamOf(1), reopenedStreamOf(2));
}

TEST_F(SupervisionTest, AStopDuringAReopenClosesTheOldStreamNoSecondTime) {
    StreamDataRecorder view;
    ASSERT_EQ(view.start(kLoginA, 1), 1);
    const uint32_t s1 = startResult(0);
    OnvifStandIn_HoldNextCall(kStart);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(s1, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStart) == 2; }));
    ASSERT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    OnvifStandIn_ReleaseHeld(kStart);
    // The worker finds the view gone and closes the fresh stream.
    ASSERT_TRUE(eventually([] { return startResult(1) != 0; }));
    const uint32_t fresh = startResult(1);
    EXPECT_TRUE(eventually([fresh] { return stopsOf(fresh) == 1; }));
    EXPECT_EQ(stopsOf(s1), 1);
}

TEST_F(SupervisionTest, BrokenStreamsOfARefusingDeviceAreClosedOnceWhateverComesFirst) {
    StreamDataRecorder a, b;
    ASSERT_EQ(a.start(kLoginA, 1), 1);
    ASSERT_EQ(b.start(kLoginA, 2), 2);
    const uint32_t s1 = startResult(0), s2 = startResult(1);
    OnvifStandIn_SetLoginAway(kLoginA, 0);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(s1, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(s2, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(eventually([] { return startsOn(kLoginA) >= 3; }));  // one attempt spent
    ASSERT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    ASSERT_EQ(Kvex_StopRealPlay(2, 0, 0), 1);
    Kvex_UnInitSDK();
    EXPECT_EQ(stopsOf(s1), 1);
    EXPECT_EQ(stopsOf(s2), 1) << "a broken stream was never closed";
}

// ---- logged-out devices ----

TEST_F(SupervisionTest, NothingIsReopenedOnALoginThatWasLoggedOut) {
    StreamDataRecorder waiting, broken;
    ASSERT_EQ(waiting.start(kLoginA, 1), 1);
    ASSERT_EQ(broken.start(kLoginA, 2), 2);
    OnvifStandIn_SetLoginAway(kLoginA, 0);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(0), ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(eventually([] { return startsOn(kLoginA) >= 3; }));  // retrying
    ASSERT_EQ(Kvex_Logout(kLoginA), 1);
    const int32_t atLogout = startsOn(kLoginA);
    // A break after the logout is not reopened either.
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(1), ONVIF_SDK_REASON_REOPEN, 0), 1);
    OnvifStandIn_SetLoginAway(kLoginA, -1);
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_LE(startsOn(kLoginA), atLogout + 1)  // at most one attempt under way at the logout
        << "views of a logged-out device are still being reopened";
    // The views are still in the table and stop as ever.
    EXPECT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    EXPECT_EQ(Kvex_StopRealPlay(2, 0, 0), 1);
    EXPECT_EQ(stopsOf(startResult(1)), 1);
}

TEST_F(SupervisionTest, ALogoutWaitsForAReopenOfItsLoginThatIsInsideTheLibrary) {
    StreamDataRecorder view;
    ASSERT_EQ(view.start(kLoginA, 1), 1);
    OnvifStandIn_HoldNextCall(kStart);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(0), ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStart) == 2; }));  // the reopen, held
    std::atomic<bool> returned{false};
    std::thread logout([&] {
        Kvex_Logout(kLoginA);
        returned.store(true);
    });
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_FALSE(returned.load())
        << "Kvex_Logout returned while a reopen on its login was still inside the library";
    OnvifStandIn_ReleaseHeld(kStart);
    logout.join();
    // By then the stream that reopen got is closed again, and nothing more
    // is opened on the login.
    EXPECT_EQ(stopsOf(startResult(1)), 1);
    const int32_t atLogout = startsOn(kLoginA);
    std::this_thread::sleep_for(milliseconds(600));
    EXPECT_EQ(startsOn(kLoginA), atLogout);
    EXPECT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
}

// ---- stops ----

TEST_F(SupervisionTest, TwoConcurrentStopsOfOneViewCloseItsStreamOnce) {
    StreamDataRecorder view;
    ASSERT_EQ(view.start(kLoginA, 1), 1);
    const uint32_t stream = startResult(0);
    OnvifStandIn_HoldNextCall(kStop);
    std::thread first([] { Kvex_StopRealPlay(1, 0, 0); });
    ASSERT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStop) == 1; }));
    // The first stop is inside the library's close; the second finds no view.
    ASSERT_EQ(OnvifStandIn_FireStreamData(stream, 0, 1, 1, ONVIF_STANDIN_EVEN_IF_CLOSED), 1);
    EXPECT_EQ(view.count(), 0u) << "a delivery reached a view whose stop had begun";
    EXPECT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    OnvifStandIn_ReleaseHeld(kStop);
    first.join();
    EXPECT_EQ(stopsOf(stream), 1);
}

// ---- re-initialisation while the library reports ----

TEST_F(SupervisionTest, InitAgainAndAgainWhileConnectionNoticesArrive) {
    DisconnectRecorder notices;
    notices.registerSelf();
    std::atomic<bool> done{false};
    std::atomic<int> fired{0};
    std::thread library([&] {
        while (!done.load()) {
            OnvifStandIn_FireConnection(kLoginA, 0, 80, 0);
            OnvifStandIn_FireStreamDisconnect(0x5999, 3, 0);
            fired.fetch_add(1);
        }
    });
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE(Kvex_InitSDK(0));
    done.store(true);
    library.join();
    ASSERT_GT(fired.load(), 0);
    const auto calls = notices.calls();
    ASSERT_FALSE(calls.empty());
    for (const auto &call : calls) {
        EXPECT_EQ(call.first, static_cast<uintptr_t>(kLoginA));
        EXPECT_EQ(call.second, 0u);
        EXPECT_EQ(call.third, 80u);
        EXPECT_EQ(call.user, reinterpret_cast<uintptr_t>(&notices));
    }
    for (const auto &call : exceptions.calls()) {
        EXPECT_EQ(call.playHandle, 0);
        EXPECT_EQ(call.reason, 3);
    }
    // Every Init registered the stream handler first and the connection
    // handler last, as before.
    const auto registrations = callsOf(ONVIF_STANDIN_OP_SET_DISCONNECT_CB);
    ASSERT_EQ(registrations.size() % 2, 0u);
    for (size_t i = 2; i < registrations.size(); ++i)
        EXPECT_EQ(registrations[i].args[0], registrations[i % 2].args[0]);
}

// ---- live-view calls from inside a stream-data callback ----

struct Reentrant {
    std::atomic<int32_t> stopHandle{0};      // stop this view on the next delivery
    std::atomic<int32_t> startedHandle{0};   // a view started from inside
    std::atomic<bool> startOnce{false};
    std::atomic<int> deliveries{0};
    std::atomic<int> afterStop{0};
    std::atomic<bool> stopped{false};
};

void KVEX_STDCALL reentrantCallback(int32_t playHandle, int32_t, uintptr_t, uintptr_t,
                                    uintptr_t user) {
    auto *self = reinterpret_cast<Reentrant *>(user);
    if (self->stopped.load())
        self->afterStop.fetch_add(1);
    self->deliveries.fetch_add(1);
    if (self->startOnce.exchange(false))
        self->startedHandle.store(
            Kvex_StartRealPlay(kLoginA, 9, 0, 0, &reentrantCallback, user, 0));
    if (self->stopHandle.load() == playHandle) {
        EXPECT_EQ(Kvex_StopRealPlay(playHandle, 0, 0), 1);
        self->stopped.store(true);
    }
}

TEST_F(SupervisionTest, AViewStopsAndStartsFromInsideItsStreamDataCallback) {
    Reentrant probe;
    const uintptr_t user = reinterpret_cast<uintptr_t>(&probe);
    ASSERT_EQ(Kvex_StartRealPlay(kLoginA, 1, 0, 0, &reentrantCallback, user, 0), 1);
    const uint32_t stream = startResult(0);
    probe.startOnce.store(true);
    withinDeadline("a start from inside the callback",
               [&] { ASSERT_EQ(OnvifStandIn_FireStreamData(stream, 0, 1, 1, 0), 1); });
    ASSERT_EQ(probe.startedHandle.load(), 2);
    // The new view's stream is opened by a reconnect opener once the
    // delivery is over, never on the delivering thread; then it receives.
    ASSERT_TRUE(eventually([] { return startResult(1) != 0; }));
    const uint32_t second = startResult(1);
    ASSERT_TRUE(eventually([&] {
        OnvifStandIn_FireStreamData(second, 0, 1, 1, 0);
        return probe.deliveries.load() >= 2;
    }));

    probe.stopHandle.store(1);
    withinDeadline("a stop from inside the callback",
               [&] { ASSERT_EQ(OnvifStandIn_FireStreamData(stream, 0, 2, 1, 0), 1); });
    // The view went at once; its stream is closed soon after, off the
    // library's delivery thread.
    OnvifStandIn_FireStreamData(stream, 0, 3, 1, ONVIF_STANDIN_EVEN_IF_CLOSED);
    EXPECT_EQ(probe.afterStop.load(), 0);
    EXPECT_TRUE(eventually([stream] { return stopsOf(stream) == 1; }));
    EXPECT_EQ(OnvifStandIn_StreamOpen(stream), 0);
    EXPECT_EQ(OnvifStandIn_StreamOpen(second), 1);
    EXPECT_EQ(Kvex_StopRealPlay(2, 0, 0), 1);
    EXPECT_EQ(stopsOf(second), 1);
}

// ---- the retry schedule ----

TEST_F(SupervisionTest, AFailedReopenIsRetriedSoonAndBacksOffWithoutStopping) {
    StreamDataRecorder view;
    ASSERT_EQ(view.start(kLoginA, 4), 1);
    OnvifStandIn_SetLoginAway(kLoginA, 0);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(0), ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(eventually([] { return startsOn(kLoginA) >= 2; }));
    // The first retries come well within a second of each other ...
    EXPECT_TRUE(eventually([] { return startsOn(kLoginA) >= 4; }, milliseconds(2000)))
        << "a failed reopen waits long for its retry";
    // ... and the back-off keeps the device from being hammered.
    std::this_thread::sleep_for(milliseconds(2000));
    EXPECT_LE(startsOn(kLoginA), 14);
    EXPECT_EQ(stopsOf(startResult(0)), 1);  // the broken stream was closed once
    OnvifStandIn_SetLoginAway(kLoginA, -1);
    ASSERT_TRUE(resumes(4, view, milliseconds(3000)));
    EXPECT_EQ(view.calls().back().playHandle, 1);
}

namespace {
std::mutex gStartStampsMutex;  // guards gStartStamps
std::vector<Clock::time_point> gStartStamps;  // when each ONVIF_SDK_StartRealPlay came in
void stampStart(int32_t, uintptr_t) {
    std::lock_guard<std::mutex> lock(gStartStampsMutex);
    gStartStamps.push_back(Clock::now());
}
}  // namespace

TEST_F(SupervisionTest, AfterADeviceAnswersAgainItsNextFailureIsRetriedSoon) {
    {
        std::lock_guard<std::mutex> lock(gStartStampsMutex);
        gStartStamps.clear();
    }
    OnvifStandIn_SetCallHook(kStart, &stampStart, 0);  // before any start: stamp n is start n
    StreamDataRecorder first, second;
    ASSERT_EQ(first.start(kLoginA, 1), 1);
    ASSERT_EQ(second.start(kLoginA, 2), 2);
    OnvifStandIn_SetLoginAway(kLoginA, 0);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(0), ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(1), ONVIF_SDK_REASON_REOPEN, 0), 1);
    // Failures enough for the back-off to reach its cap.
    ASSERT_TRUE(eventually([] { return startsOn(kLoginA) >= 2 + 5; }));
    // The device answers again: one view's open succeeds, the other's, tried
    // right after it, fails once more.
    constexpr int32_t kFresh = 0x6001;
    const int32_t answers[] = {kFresh, 0};
    OnvifStandIn_QueueResults(kStart, answers, 2);
    OnvifStandIn_SetLoginAway(kLoginA, -1);
    int32_t fresh = -1;
    ASSERT_TRUE(eventually([&] {
        const auto starts = callsOf(kStart);
        for (size_t n = 0; n < starts.size(); ++n)
            if (starts[n].result == kFresh)
                fresh = static_cast<int32_t>(n);
        return fresh >= 0 && static_cast<int32_t>(starts.size()) >= fresh + 3;
    }));
    ASSERT_EQ(callsOf(kStart)[static_cast<size_t>(fresh + 1)].result, 0);
    OnvifStandIn_SetCallHook(kStart, nullptr, 0);
    std::lock_guard<std::mutex> lock(gStartStampsMutex);
    ASSERT_GE(gStartStamps.size(), static_cast<size_t>(fresh + 3));
    const auto wait = std::chrono::duration_cast<milliseconds>(gStartStamps[static_cast<size_t>(fresh + 2)] -
                                                               gStartStamps[static_cast<size_t>(fresh + 1)]);
    // The success started the back-off afresh: 100 ms, not the 500 ms cap.
    EXPECT_LT(wait.count(), 400) << "the failure after the device came back waited the capped delay";
}

TEST_F(SupervisionTest, ARefusingDeviceCostsOneAttemptPerRetryWhateverItsViews) {
    constexpr int kViews = 16;
    std::vector<StreamDataRecorder> views(kViews);
    for (int i = 0; i < kViews; ++i)
        ASSERT_EQ(views[static_cast<size_t>(i)].start(kLoginA, i), i + 1);
    OnvifStandIn_SetLoginAway(kLoginA, 0);
    for (int i = 0; i < kViews; ++i)
        ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(i), ONVIF_SDK_REASON_REOPEN, 0), 1);
    std::this_thread::sleep_for(milliseconds(1500));
    const int32_t attempts = startsOn(kLoginA) - kViews;
    EXPECT_GE(attempts, 2);
    EXPECT_LE(attempts, 12) << "each view of the refusing device was tried on its own";
    OnvifStandIn_SetLoginAway(kLoginA, -1);
    for (int i = 0; i < kViews; ++i)
        ASSERT_TRUE(resumes(i, views[static_cast<size_t>(i)], milliseconds(3000))) << "view " << i;
}

TEST_F(SupervisionTest, AReopenBlockedOnOneDeviceDoesNotHoldUpAnother) {
    StreamDataRecorder onA, onB;
    ASSERT_EQ(onA.start(kLoginA, 1), 1);
    ASSERT_EQ(onB.start(kLoginB, 2), 2);
    OnvifStandIn_SetLoginAway(kLoginA, 3000);  // each open on A blocks 3 s, then fails
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(0), ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(eventually([] { return startsOn(kLoginA) >= 2; }));
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(1), ONVIF_SDK_REASON_REOPEN, 0), 1);
    EXPECT_TRUE(resumes(2, onB, milliseconds(1500)))
        << "device B waited for the blocked open on device A";
    OnvifStandIn_SetLoginAway(kLoginA, -1);
}

TEST_F(SupervisionTest, SevenBlockedDevicesDoNotHoldUpAnEighth) {
    // Each device whose opens block keeps one reconnect opener busy; another
    // opener is added for the eighth.
    constexpr int kBlocked = 7;
    constexpr int32_t kFirstBlocked = 0x1101;
    constexpr int32_t kHealthy = 0x1201;
    constexpr int32_t kHealthyChannel = 20;
    std::vector<StreamDataRecorder> blocked(kBlocked);
    StreamDataRecorder healthy;
    for (int i = 0; i < kBlocked; ++i)
        ASSERT_EQ(blocked[static_cast<size_t>(i)].start(kFirstBlocked + i, i + 1), i + 1);
    ASSERT_EQ(healthy.start(kHealthy, kHealthyChannel), kBlocked + 1);
    for (int i = 0; i < kBlocked; ++i)
        OnvifStandIn_SetLoginAway(kFirstBlocked + i, 3000);
    for (int i = 0; i < kBlocked; ++i)
        ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(i), ONVIF_SDK_REASON_REOPEN, 0), 1);
    // Every blocked device has an open in flight at the same time.
    EXPECT_TRUE(eventually(
        [&] {
            for (int i = 0; i < kBlocked; ++i)
                if (startsOn(kFirstBlocked + i) < 2)
                    return false;
            return true;
        },
        milliseconds(2000)))
        << "the blocked devices' reopens did not all go at once";
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(kBlocked), ONVIF_SDK_REASON_REOPEN, 0), 1);
    EXPECT_TRUE(resumes(kHealthyChannel, healthy, milliseconds(1500)))
        << "the eighth device waited for the blocked opens";
    for (int i = 0; i < kBlocked; ++i)
        OnvifStandIn_SetLoginAway(kFirstBlocked + i, -1);
}

TEST_F(SupervisionTest, ShutdownDoesNotWaitForEveryPendingView) {
    constexpr int kViews = 64;
    std::vector<StreamDataRecorder> views(kViews);
    for (int i = 0; i < kViews; ++i)
        ASSERT_EQ(views[static_cast<size_t>(i)].start(kLoginA + i % 4, i), i + 1);
    for (int login = 0; login < 4; ++login)
        OnvifStandIn_SetLoginAway(kLoginA + login, 300);
    for (int i = 0; i < kViews; ++i)
        ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(i), ONVIF_SDK_REASON_REOPEN, 0), 1);
    // Every break is in; the worker is past its first attempt.
    ASSERT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStart) > kViews + 1; }));
    const auto before = Clock::now();
    Kvex_UnInitSDK();
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - before);
    // One open in flight (300 ms) and the time to wind down, not a pass
    // over all the pending views (64 x 300 ms).
    EXPECT_LT(took.count(), 2000);
    const int32_t atShutdown = OnvifStandIn_CountCalls(kStart);
    std::this_thread::sleep_for(milliseconds(400));
    EXPECT_EQ(OnvifStandIn_CountCalls(kStart), atShutdown);
    const int32_t uninit = OnvifStandIn_FindCall(ONVIF_STANDIN_OP_UNINIT, 0);
    ASSERT_GE(uninit, 0);
    const auto calls = kvextest::allCalls();
    for (size_t i = static_cast<size_t>(uninit) + 1; i < calls.size(); ++i)
        EXPECT_NE(calls[i].op, kStart);
}

}  // namespace
