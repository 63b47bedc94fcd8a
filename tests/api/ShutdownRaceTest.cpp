// Kvex_UnInitSDK while other application threads are still inside exports:
// each such call either completes against the adapter before it goes or
// fails; nothing is used after it is gone and nothing opened stays open.
#include <atomic>
#include <chrono>
#include <thread>

#include "AdapterTest.h"
#include "Journal.h"
#include "StreamDataRecorder.h"

namespace {

using kvextest::eventually;
using kvextest::StreamDataRecorder;

constexpr int32_t kStart = ONVIF_STANDIN_OP_START_REAL_PLAY;

// Every stream the library opened has been closed (or shut down with it).
void expectNothingOpen() {
    for (int32_t n = 0; n < OnvifStandIn_CountCalls(kStart); ++n)
        EXPECT_EQ(OnvifStandIn_StreamOpen(kvextest::startResult(n)), 0) << "stream of start " << n;
}

class ShutdownRaceTest : public kvextest::InitialisedAdapterTest {
protected:
    void TearDown() override {
        OnvifStandIn_ReleaseHeld(kStart);
        AdapterTest::TearDown();
    }
};

TEST_F(ShutdownRaceTest, AStartUnderWayWhenShutdownBeginsLeavesNothingOpen) {
    StreamDataRecorder view;
    OnvifStandIn_HoldNextCall(kStart);
    std::thread application([&] { view.start(0x1001, 1); });
    ASSERT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStart) == 1; }));
    std::thread other([] { Kvex_UnInitSDK(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    OnvifStandIn_ReleaseHeld(kStart);
    application.join();
    other.join();
    ASSERT_GE(OnvifStandIn_FindCall(ONVIF_STANDIN_OP_UNINIT, 0), 0);
    // The library was shut down after the start had returned its stream, so
    // the stream went with it.
    expectNothingOpen();
}

TEST_F(ShutdownRaceTest, ExportsRacingShutdownAndInitNeverTouchAGoneAdapter) {
    std::atomic<bool> done{false};
    std::vector<std::thread> application;
    for (int t = 0; t < 3; ++t) {
        application.emplace_back([&, t] {
            StreamDataRecorder view;
            DeviceSearchInfo found[KVEX_SEARCH_MAX_DEVICES];
            while (!done.load()) {
                const int32_t handle = view.start(0x1001, t);
                Kvex_StopRealPlay(handle, 0, 0);
                int32_t count = 0;
                Kvex_SearchDevice(found, &count, 0);
                Kvex_Logout(0x1001);
            }
        });
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) {
        Kvex_UnInitSDK();
        Kvex_InitSDK(0);
    }
    done.store(true);
    for (auto &thread : application)
        thread.join();
    Kvex_UnInitSDK();
    expectNothingOpen();
}

}  // namespace
