// Devices whose opens block, and a break that arrives while its own start
// is held inside the library: the reopen of a healthy device and the close
// of a stream stopped from inside a callback are made while every blocked
// open is still inside the library (by the journal's order, not by time),
// and a break held back for a start is acted on however long that start
// takes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "GuardedAdapterTest.h"
#include "HangGuard.h"
#include "Journal.h"
#include "StreamDataRecorder.h"
#include "OnvifValues.h"

namespace {

using kvextest::eventually;
using kvextest::mustHappen;
using kvextest::startChannel;
using kvextest::startIndexOn;
using kvextest::startResult;
using kvextest::startsOn;
using kvextest::stopIndexOf;
using kvextest::StreamDataRecorder;
using std::chrono::milliseconds;

constexpr int32_t kStart = ONVIF_STANDIN_OP_START_REAL_PLAY;
constexpr int32_t kLoginA = 0x1001;

using BlockedOpensTest = kvextest::GuardedAdapterTest;

// ---- devices whose opens block ----

// A view that stops itself from inside its callback once told to.
struct SelfStopper {
    std::atomic<bool> stopNow{false};
    std::atomic<int32_t> handle{0};
};
void KVEX_STDCALL selfStopCallback(int32_t playHandle, int32_t, uintptr_t, uintptr_t,
                                   uintptr_t user) {
    auto *self = reinterpret_cast<SelfStopper *>(user);
    if (self->stopNow.exchange(false))
        Kvex_StopRealPlay(playHandle, 0, 0);
}

class BlockedDevicesTest : public kvextest::GuardedAdapterTest,
                           public ::testing::WithParamInterface<int> {};

TEST_P(BlockedDevicesTest, AHealthyReopenAndADeferredCloseDoNotWaitForBlockedOpens) {
    const int blocked = GetParam();
    constexpr int32_t kFirstBlocked = 0x1101;
    constexpr int32_t kHealthy = 0x1201;
    constexpr int32_t kCloser = 0x1301;
    constexpr int kBlockMs = 4000;  // far longer than the test's steps
    std::vector<StreamDataRecorder> views(static_cast<size_t>(blocked));
    for (int i = 0; i < blocked; ++i)
        ASSERT_NE(views[static_cast<size_t>(i)].start(kFirstBlocked + i, i + 1), 0);
    StreamDataRecorder healthy;
    ASSERT_NE(healthy.start(kHealthy, 40), 0);
    SelfStopper closer;
    const int32_t closerView = Kvex_StartRealPlay(kCloser, 41, 0, 0, &selfStopCallback,
                                                  reinterpret_cast<uintptr_t>(&closer), 0);
    ASSERT_NE(closerView, 0);
    const uint32_t healthyStream = startResult(blocked);
    const uint32_t closerStream = startResult(blocked + 1);
    for (int i = 0; i < blocked; ++i)
        OnvifStandIn_SetLoginAway(kFirstBlocked + i, kBlockMs);
    for (int i = 0; i < blocked; ++i)
        ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(i), ONVIF_SDK_REASON_REOPEN, 0), 1);
    EXPECT_TRUE(eventually(
        [&] {
            for (int i = 0; i < blocked; ++i)
                if (startsOn(kFirstBlocked + i) < 2)
                    return false;
            return true;
        },
        milliseconds(2000)))
        << "the blocked devices' reopens were not all under way at once";

    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(healthyStream, ONVIF_SDK_REASON_REOPEN, 0), 1);
    closer.stopNow.store(true);
    ASSERT_EQ(OnvifStandIn_FireStreamData(closerStream, 0, 1, 1, 0), 1);
    mustHappen("the healthy device's reopen", [] { return startsOn(kHealthy) >= 2; });
    mustHappen("the deferred close", [closerStream] { return stopIndexOf(closerStream) >= 0; });

    const int32_t healthyReopen = startIndexOn(kHealthy, 1);
    const int32_t close = stopIndexOf(closerStream);
    for (int i = 0; i < blocked; ++i) {
        SCOPED_TRACE(i);
        const int32_t blockedOpen = startIndexOn(kFirstBlocked + i, 1);
        ASSERT_GE(blockedOpen, 0);
        EXPECT_LT(blockedOpen, healthyReopen);
        EXPECT_EQ(OnvifStandIn_ReturnedBefore(blockedOpen, healthyReopen), 0)
            << "the healthy device's reopen waited for a blocked open to return";
        EXPECT_EQ(OnvifStandIn_ReturnedBefore(blockedOpen, close), 0)
            << "the deferred close waited for a blocked open to return";
    }
    for (int i = 0; i < blocked; ++i)
        OnvifStandIn_SetLoginAway(kFirstBlocked + i, -1);
}

// Up to 15 blocked devices: with the healthy one that is as many as there are
// openers (the close is made by the opener of the healthy reopen, or by a
// free one).
INSTANTIATE_TEST_SUITE_P(EightAndFifteen, BlockedDevicesTest, ::testing::Values(8, 15));

// ---- a reopen-reason break while its own start is still inside the library ----

TEST_F(BlockedOpensTest, ABreakDuringAStartHeldLongerThanFiveSecondsIsStillActedOn) {
    constexpr int32_t kStream = 0x5101;
    const int32_t answer[] = {kStream};
    OnvifStandIn_QueueResults(kStart, answer, 1);
    OnvifStandIn_HoldNextCall(kStart);
    StreamDataRecorder view;
    std::atomic<int32_t> handle{-1};
    std::thread start([&] { handle.store(view.start(kLoginA, 3)); });
    ASSERT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStart) == 1; }));
    // The stream breaks before the library has even answered its start.
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(kStream, ONVIF_SDK_REASON_REOPEN, 0), 1);
    std::this_thread::sleep_for(milliseconds(6000));
    OnvifStandIn_ReleaseHeld(kStart);
    start.join();
    ASSERT_EQ(handle.load(), 1);
    EXPECT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStart) >= 2; }, milliseconds(3000)))
        << "the break was dropped while its start was held; the view is dead";
    EXPECT_TRUE(eventually([] { return stopIndexOf(kStream) >= 0; }, milliseconds(3000)))
        << "the broken stream was never closed";
    if (OnvifStandIn_CountCalls(kStart) >= 2) {
        EXPECT_EQ(startChannel(1), 3);
        EXPECT_TRUE(eventually([&] {
            const uint32_t fresh = startResult(1);
            if (fresh != 0)
                OnvifStandIn_FireStreamData(fresh, 0, 0xD, 1, 0);
            return view.count() > 0;
        })) << "the reopened view received nothing";
    }
    EXPECT_TRUE(exceptions.calls().empty());
}

}  // namespace
