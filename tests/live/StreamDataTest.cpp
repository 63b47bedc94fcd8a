// Stream data from the ONVIF client library to the application's per-view
// callback: what the callback receives, which view a shared stream reaches,
// the deliveries that reach nobody, and how deliveries and stops wait for a
// callback under way.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include "AdapterTest.h"
#include "Journal.h"
#include "StreamDataRecorder.h"

namespace {

using kvextest::startResult;
using kvextest::StreamDataRecorder;
using std::chrono::milliseconds;

constexpr int32_t kStart = ONVIF_STANDIN_OP_START_REAL_PLAY;
constexpr int32_t kLogin = 0x1001;

class StreamDataTest : public kvextest::InitialisedAdapterTest {};

TEST_F(StreamDataTest, ADeliveryReachesItsOwnViewExactlyOnce) {
    StreamDataRecorder first, second;
    ASSERT_EQ(first.start(kLogin, 0), 1);
    ASSERT_EQ(second.start(kLogin, 1), 2);
    const uint32_t stream = startResult(1);
    const uintptr_t big = ~uintptr_t{0};
    struct Row {
        int32_t ignored;
        uintptr_t data, length;
    };
    // The library's second value never shows: the callback's second is 0.
    const Row rows[] = {{0, 0x1000, 188}, {77, 0, 0}, {-1, big, big - 1}, {INT32_MIN, 1, big}};
    for (const Row &row : rows)
        ASSERT_EQ(OnvifStandIn_FireStreamData(stream, row.ignored, row.data, row.length, 0), 1);
    EXPECT_TRUE(first.calls().empty());
    const auto calls = second.calls();
    ASSERT_EQ(calls.size(), 4u);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].playHandle, 2);
        EXPECT_EQ(calls[i].reserved, 0);
        EXPECT_EQ(calls[i].data, rows[i].data);
        EXPECT_EQ(calls[i].length, rows[i].length);
        EXPECT_EQ(calls[i].user, second.user());
    }
}

TEST_F(StreamDataTest, NullUserDataReachesNobody) {
    StreamDataRecorder view;
    ASSERT_EQ(view.start(kLogin, 0), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamData(startResult(0), 0, 1, 2, ONVIF_STANDIN_NULL_USER), 1);
    EXPECT_EQ(view.count(), 0u);
}

TEST_F(StreamDataTest, AStreamThatNoViewHasReachesNobody) {
    StreamDataRecorder view;
    // The library still delivers on stream 0x6000 after its view was
    // stopped; no view of the adapter has it any more.
    OnvifStandIn_SetResult(kStart, 0x6000);
    ASSERT_EQ(view.start(kLogin, 0), 1);
    OnvifStandIn_SetResult(kStart, 0x6001);
    ASSERT_EQ(view.start(kLogin, 1), 2);
    ASSERT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamData(0x6000, 0, 1, 2, ONVIF_STANDIN_EVEN_IF_CLOSED), 1);
    EXPECT_EQ(view.count(), 0u);
    ASSERT_EQ(OnvifStandIn_FireStreamData(0x6001, 0, 1, 2, 0), 1);
    EXPECT_EQ(view.count(), 1u);
}

TEST_F(StreamDataTest, ASharedStreamReachesTheSmallerPlayHandleOnly) {
    StreamDataRecorder first, second, third;
    OnvifStandIn_SetResult(kStart, 0x7000);
    ASSERT_EQ(first.start(kLogin, 0), 1);
    ASSERT_EQ(second.start(kLogin, 0), 2);
    ASSERT_EQ(third.start(kLogin, 0), 3);
    ASSERT_EQ(OnvifStandIn_FireStreamData(0x7000, 0, 1, 0, 0), 1);
    EXPECT_EQ(first.count(), 1u);
    EXPECT_EQ(second.count(), 0u);
    // The middle one goes: the first still wins.
    ASSERT_EQ(Kvex_StopRealPlay(2, 0, 0), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamData(0x7000, 0, 2, 0, ONVIF_STANDIN_EVEN_IF_CLOSED), 1);
    EXPECT_EQ(first.count(), 2u);
    // The first goes: the next one by play handle takes over.
    ASSERT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    ASSERT_EQ(OnvifStandIn_FireStreamData(0x7000, 0, 3, 0, ONVIF_STANDIN_EVEN_IF_CLOSED), 1);
    EXPECT_EQ(first.count(), 2u);
    EXPECT_EQ(second.count(), 0u);
    ASSERT_EQ(third.count(), 1u);
    EXPECT_EQ(third.calls()[0].playHandle, 3);
    EXPECT_EQ(third.calls()[0].data, 3u);
}

TEST_F(StreamDataTest, AViewWithoutCallbackTakesItsStreamsDataToNobody) {
    StreamDataRecorder later;
    OnvifStandIn_SetResult(kStart, 0x7100);
    ASSERT_EQ(Kvex_StartRealPlay(kLogin, 0, 0, 0, nullptr, later.user(), 0), 1);
    // A later view on the same stream is not looked at either.
    ASSERT_EQ(later.start(kLogin, 0), 2);
    ASSERT_EQ(OnvifStandIn_FireStreamData(0x7100, 0, 1, 1, 0), 1);
    EXPECT_EQ(later.count(), 0u);
}

TEST_F(StreamDataTest, NothingReachesAViewOnceItsStopHasReturned) {
    StreamDataRecorder view;
    ASSERT_EQ(view.start(kLogin, 0), 1);
    const uint32_t stream = startResult(0);
    // Keeps delivering after the stop, as a library may for data in flight.
    const int32_t job =
        OnvifStandIn_BeginStreamData(stream, 0, 1, 1000000, ONVIF_STANDIN_EVEN_IF_CLOSED);
    ASSERT_TRUE(kvextest::eventually([&] { return view.count() >= 100; }));
    ASSERT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    const size_t atStop = view.count();
    const int32_t delivered = OnvifStandIn_WaitJob(job);
    EXPECT_GT(static_cast<size_t>(delivered), atStop);  // the library went on
    EXPECT_EQ(view.count(), atStop);
}

// Callbacks of different views never overlap, even when the library
// delivers on several threads at once.
struct OverlapProbe {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> calls{0};
};

void KVEX_STDCALL probeCallback(int32_t, int32_t, uintptr_t, uintptr_t, uintptr_t user) {
    auto *probe = reinterpret_cast<OverlapProbe *>(user);
    if (probe->inside.fetch_add(1) != 0)
        probe->overlaps.fetch_add(1);
    for (volatile int spin = 0; spin < 200; spin = spin + 1) {
    }
    probe->inside.fetch_sub(1);
    probe->calls.fetch_add(1);
}

TEST_F(StreamDataTest, CallbacksOfAllViewsRunOneAtATime) {
    OverlapProbe probe;
    constexpr int kViews = 4;
    constexpr int kEach = 2000;
    std::vector<int32_t> jobs;
    for (int32_t v = 0; v < kViews; ++v) {
        ASSERT_EQ(Kvex_StartRealPlay(kLogin, v, 0, 0, &probeCallback,
                                     reinterpret_cast<uintptr_t>(&probe), 0),
                  v + 1);
    }
    for (int32_t v = 0; v < kViews; ++v)
        jobs.push_back(OnvifStandIn_BeginStreamData(startResult(v), 0, 1, kEach, 0));
    for (int32_t job : jobs)
        EXPECT_EQ(OnvifStandIn_WaitJob(job), kEach);
    EXPECT_EQ(probe.calls.load(), kViews * kEach);
    EXPECT_EQ(probe.overlaps.load(), 0);
}

// ---- deliveries that meet a callback under way ----

// A callback that stays inside until released.
struct Blocker {
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<int> deliveries{0};
};
void KVEX_STDCALL blockingCallback(int32_t, int32_t, uintptr_t, uintptr_t, uintptr_t user) {
    auto *self = reinterpret_cast<Blocker *>(user);
    self->deliveries.fetch_add(1);
    self->inside.store(true);
    while (!self->release.load())
        std::this_thread::sleep_for(milliseconds(1));
    self->inside.store(false);
}

TEST_F(StreamDataTest, OnlyADeliveryForAViewsStreamWaitsForTheCallbackUnderWay) {
    Blocker blocker;
    StreamDataRecorder waiting, gone;
    ASSERT_EQ(Kvex_StartRealPlay(kLogin, 1, 0, 0, &blockingCallback,
                                 reinterpret_cast<uintptr_t>(&blocker), 0),
              1);
    ASSERT_EQ(waiting.start(kLogin, 2), 2);
    ASSERT_EQ(gone.start(kLogin, 3), 3);
    const uint32_t blocked = startResult(0), viewed = startResult(1), noView = startResult(2);
    ASSERT_EQ(Kvex_StopRealPlay(3, 0, 0), 1);

    auto first = std::async(std::launch::async,
                            [&] { return OnvifStandIn_FireStreamData(blocked, 0, 1, 1, 0); });
    ASSERT_TRUE(kvextest::eventually([&] { return blocker.inside.load(); }));
    // A stream that no view has: dropped at once, the callback still inside.
    auto dropped = std::async(std::launch::async, [&] {
        return OnvifStandIn_FireStreamData(noView, 0, 2, 2, ONVIF_STANDIN_EVEN_IF_CLOSED);
    });
    const bool droppedAtOnce = dropped.wait_for(milliseconds(3000)) == std::future_status::ready;
    // A view's stream: waits its turn and then arrives.
    auto queued = std::async(std::launch::async,
                             [&] { return OnvifStandIn_FireStreamData(viewed, 0, 3, 3, 0); });
    const bool queuedReturnedEarly =
        queued.wait_for(milliseconds(200)) == std::future_status::ready;
    EXPECT_TRUE(blocker.inside.load());
    blocker.release.store(true);
    EXPECT_TRUE(droppedAtOnce) << "a delivery for a stream no view has waited for a callback";
    EXPECT_FALSE(queuedReturnedEarly) << "a delivery ran beside another view's callback";
    EXPECT_EQ(first.get(), 1);
    EXPECT_EQ(dropped.get(), 1);
    EXPECT_EQ(queued.get(), 1);
    EXPECT_EQ(gone.count(), 0u);
    ASSERT_EQ(waiting.count(), 1u);
    EXPECT_EQ(waiting.calls()[0].data, 3u);
}

TEST_F(StreamDataTest, AStopFromAnotherThreadReturnsOnlyOnceTheViewsCallbackHasEnded) {
    Blocker blocker;
    ASSERT_EQ(Kvex_StartRealPlay(kLogin, 1, 0, 0, &blockingCallback,
                                 reinterpret_cast<uintptr_t>(&blocker), 0),
              1);
    const uint32_t stream = startResult(0);
    auto delivery = std::async(std::launch::async,
                               [&] { return OnvifStandIn_FireStreamData(stream, 0, 1, 1, 0); });
    ASSERT_TRUE(kvextest::eventually([&] { return blocker.inside.load(); }));
    std::atomic<bool> insideWhenStopReturned{true};
    auto stop = std::async(std::launch::async, [&] {
        Kvex_StopRealPlay(1, 0, 0);
        insideWhenStopReturned.store(blocker.inside.load());
    });
    const bool stopReturnedEarly = stop.wait_for(milliseconds(200)) == std::future_status::ready;
    blocker.release.store(true);
    stop.get();
    EXPECT_EQ(delivery.get(), 1);
    EXPECT_FALSE(stopReturnedEarly) << "the stop returned while the view's callback ran";
    EXPECT_FALSE(insideWhenStopReturned.load());
    // And nothing reaches the view afterwards.
    OnvifStandIn_FireStreamData(stream, 0, 2, 2, ONVIF_STANDIN_EVEN_IF_CLOSED);
    EXPECT_EQ(blocker.deliveries.load(), 1);
}

}  // namespace
