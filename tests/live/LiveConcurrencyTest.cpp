// Live views under load: stand-in threads deliver on several streams at
// once while application threads open and close views and streams break
// (reported, or reopened by the worker). Afterwards no callback ran for a
// view after its stop had returned, every delivery to a view that stayed
// open arrived exactly once, no delivery arrived twice, every stream the
// library opened was closed again, and nothing deadlocked.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "AdapterTest.h"
#include "Journal.h"
#include "Recorders.h"
#include "StreamDataRecorder.h"
#include "OnvifValues.h"

namespace {

using kvextest::callsOf;
using kvextest::stopCalledFor;
using kvextest::StreamExceptionRecorder;

constexpr int32_t kLogin = 0x1001;

struct ViewProbe {
    std::atomic<bool> stopped{false};  // set once Kvex_StopRealPlay has returned
    std::atomic<int> afterStop{0};
    std::atomic<int32_t> playHandle{0};
    std::mutex mutex;  // guards the two below
    std::map<uintptr_t, int> seen;  // data value -> deliveries
    std::vector<int32_t> playHandles;
};

void KVEX_STDCALL probeCallback(int32_t playHandle, int32_t, uintptr_t data, uintptr_t,
                                uintptr_t user) {
    auto *probe = reinterpret_cast<ViewProbe *>(user);
    if (probe->stopped.load())
        probe->afterStop.fetch_add(1);
    std::lock_guard<std::mutex> lock(probe->mutex);
    ++probe->seen[data];
    if (probe->playHandles.empty() || probe->playHandles.back() != playHandle)
        probe->playHandles.push_back(playHandle);
}

// The stream handle the library gave the view opened on `channel`.
uint32_t streamOfChannel(int32_t channel) {
    const int32_t starts = OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_START_REAL_PLAY);
    for (int32_t n = 0; n < starts; ++n) {
        if (kvextest::startChannel(n) == channel)
            return kvextest::startResult(n);
    }
    return 0;
}

class LiveConcurrencyTest : public kvextest::InitialisedAdapterTest {
protected:
    void SetUp() override {
        InitialisedAdapterTest::SetUp();
        exceptions.registerSelf();
    }
    int32_t open(ViewProbe &probe, int32_t channel) {
        const int32_t playHandle = Kvex_StartRealPlay(kLogin, channel, 0, 0, &probeCallback,
                                                      reinterpret_cast<uintptr_t>(&probe), 0);
        probe.playHandle.store(playHandle);
        return playHandle;
    }
    static void close(ViewProbe &probe) {
        Kvex_StopRealPlay(probe.playHandle.load(), 0, 0);
        probe.stopped.store(true);
    }
    StreamExceptionRecorder exceptions;
};

TEST_F(LiveConcurrencyTest, DeliveriesStartsStopsAndBreaksAtOnce) {
    constexpr int kSteady = 4;         // views open throughout
    constexpr int kSteadyEach = 3000;  // deliveries to each
    constexpr int kAppThreads = 3;
    constexpr int kRounds = 15;        // views each application thread opens and closes
    constexpr int kChurnEach = 300;

    std::deque<ViewProbe> steady(kSteady);
    std::vector<int32_t> steadyJobs;
    for (int v = 0; v < kSteady; ++v) {
        ASSERT_NE(open(steady[static_cast<size_t>(v)], v), 0);
        steadyJobs.push_back(OnvifStandIn_BeginStreamData(
            streamOfChannel(v), static_cast<uintptr_t>(v) << 20, 1, kSteadyEach, 0));
    }

    std::deque<ViewProbe> churn(kAppThreads * kRounds);
    std::atomic<int> opened{0};
    std::vector<std::thread> application;
    for (int t = 0; t < kAppThreads; ++t) {
        application.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const int index = t * kRounds + r;
                ViewProbe &probe = churn[static_cast<size_t>(index)];
                const int32_t channel = 1000 + index;
                if (open(probe, channel) == 0)
                    continue;
                opened.fetch_add(1);
                const uint32_t stream = streamOfChannel(channel);
                // Half the jobs go on delivering after the stop, as data in
                // flight would.
                const uint32_t flags = (r % 2) ? ONVIF_STANDIN_EVEN_IF_CLOSED : 0u;
                const int32_t job = OnvifStandIn_BeginStreamData(
                    stream, static_cast<uintptr_t>(channel) << 20, 1, kChurnEach, flags);
                if (r % 3 == 0)
                    OnvifStandIn_FireStreamDisconnect(stream, ONVIF_SDK_REASON_REOPEN, 0);  // reopened by the worker
                else if (r % 3 == 1)
                    OnvifStandIn_FireStreamDisconnect(stream, 3, 0);  // reported
                std::this_thread::yield();
                close(probe);
                OnvifStandIn_WaitJob(job);
            }
        });
    }
    for (auto &thread : application)
        thread.join();
    for (size_t v = 0; v < steadyJobs.size(); ++v)
        EXPECT_EQ(OnvifStandIn_WaitJob(steadyJobs[v]), kSteadyEach);
    for (ViewProbe &probe : steady)
        close(probe);
    // Ends the worker after its pass, then the library.
    Kvex_UnInitSDK();

    EXPECT_EQ(opened.load(), kAppThreads * kRounds);
    for (size_t v = 0; v < steady.size(); ++v) {
        SCOPED_TRACE(testing::Message() << "steady view " << v);
        ViewProbe &probe = steady[v];
        EXPECT_EQ(probe.afterStop.load(), 0);
        ASSERT_EQ(probe.seen.size(), static_cast<size_t>(kSteadyEach));
        for (const auto &entry : probe.seen)
            ASSERT_EQ(entry.second, 1) << "data " << entry.first;
        ASSERT_EQ(probe.playHandles.size(), 1u);
        EXPECT_EQ(probe.playHandles[0], probe.playHandle.load());
    }
    for (size_t v = 0; v < churn.size(); ++v) {
        SCOPED_TRACE(testing::Message() << "churned view " << v);
        ViewProbe &probe = churn[v];
        EXPECT_EQ(probe.afterStop.load(), 0);
        for (const auto &entry : probe.seen)
            ASSERT_EQ(entry.second, 1) << "data " << entry.first;
        for (int32_t playHandle : probe.playHandles)
            EXPECT_EQ(playHandle, probe.playHandle.load());
    }
    // Every stream the library opened, reopened ones included, was closed.
    for (const OnvifStandInCall &start : callsOf(ONVIF_STANDIN_OP_START_REAL_PLAY)) {
        const auto stream = static_cast<uint32_t>(start.result);
        if (stream != 0) {
            EXPECT_TRUE(stopCalledFor(stream)) << "stream " << stream << " left open";
        }
    }
    // Only the reason-3 breaks were reported, each with its view's handle.
    for (const auto &call : exceptions.calls())
        EXPECT_EQ(call.reason, 3);
    EXPECT_EQ(exceptions.calls().size(), static_cast<size_t>(kAppThreads * 5));
}

// Breaks reported while an application thread opens 300 more views and
// closes them again: each finds its own view's play handle in a table that
// grows and shrinks meanwhile.
TEST_F(LiveConcurrencyTest, BreaksFindTheirViewWhileOtherViewsOpenAndClose) {
    ViewProbe steady;
    const int32_t playHandle = open(steady, 0);
    ASSERT_NE(playHandle, 0);
    const uint32_t stream = streamOfChannel(0);
    std::atomic<bool> done{false};
    std::deque<ViewProbe> others(300);
    std::thread application([&] {
        for (size_t i = 0; i < others.size(); ++i)
            open(others[i], 100 + static_cast<int32_t>(i));
        for (ViewProbe &probe : others)
            close(probe);
        done.store(true);
    });
    size_t fired = 0;
    while (!done.load()) {
        ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(stream, 3, 0), 1);
        ++fired;
    }
    application.join();
    const auto calls = exceptions.calls();
    ASSERT_EQ(calls.size(), fired);
    for (const auto &call : calls)
        ASSERT_EQ(call.playHandle, playHandle);
}

}  // namespace
