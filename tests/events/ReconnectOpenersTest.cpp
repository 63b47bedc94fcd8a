// The reconnect openers, the threads that make the reopens: up to 16
// devices are retried at once, each on an opener of its own, and no more
// openers than that however many devices are due; an opener that is free is
// reused; a device that comes due while every opener is at work gets
// another one, and an opener that takes one of two due devices adds one for
// the other.
#if defined(__linux__)
#include <dirent.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "GuardedAdapterTest.h"
#include "Journal.h"
#include "StreamDataRecorder.h"
#include "OnvifValues.h"

namespace {

using kvextest::eventually;
using kvextest::startResult;
using kvextest::startsOn;
using kvextest::StreamDataRecorder;
using std::chrono::milliseconds;

constexpr int32_t kStart = ONVIF_STANDIN_OP_START_REAL_PLAY;
constexpr int32_t kLogin = 0x1001;

using ReconnectOpenersTest = kvextest::GuardedAdapterTest;

// ---- as many devices at once as the header promises ----

TEST_F(ReconnectOpenersTest, A16thDeviceIsNotHeldUpBy15BlockedOnes) {
    // Up to 16 devices are retried at once, each on an opener of its own.
    constexpr int kBlocked = 15;
    constexpr int32_t kFirstBlocked = 0x2001;
    constexpr int32_t kHealthy = 0x3001;
    constexpr int32_t kHealthyChannel = 200;
    std::vector<StreamDataRecorder> blocked(kBlocked);
    StreamDataRecorder healthy;
    for (int i = 0; i < kBlocked; ++i)
        ASSERT_EQ(blocked[static_cast<size_t>(i)].start(kFirstBlocked + i, i + 1), i + 1);
    ASSERT_EQ(healthy.start(kHealthy, kHealthyChannel), kBlocked + 1);
    for (int i = 0; i < kBlocked; ++i)
        OnvifStandIn_SetLoginAway(kFirstBlocked + i, 4000);
    for (int i = 0; i < kBlocked; ++i)
        ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(i), ONVIF_SDK_REASON_REOPEN, 0), 1);
    // Every blocked device's reopen is in the library at the same time.
    EXPECT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStart) == 2 * kBlocked + 1; },
                           milliseconds(3000)))
        << "the blocked devices' reopens did not all go at once";
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(kBlocked), ONVIF_SDK_REASON_REOPEN, 0), 1);
    // The healthy device's reopen is the next call; it answers at once.
    EXPECT_TRUE(eventually(
        [&] {
            const int32_t n = OnvifStandIn_CountCalls(kStart);
            for (int32_t k = 2 * kBlocked + 1; k < n; ++k) {
                const uint32_t fresh = startResult(k);
                if (fresh != 0 && kvextest::startChannel(k) == kHealthyChannel)
                    OnvifStandIn_FireStreamData(fresh, 0, 1, 1, 0);
            }
            return healthy.count() > 0;
        },
        milliseconds(2000)))
        << "the 16th device waited for the blocked opens";
    for (int i = 0; i < kBlocked; ++i)
        OnvifStandIn_SetLoginAway(kFirstBlocked + i, -1);
}

// ---- the openers are reused ----

#if defined(__linux__)
// The threads of this process.
int threadCount() {
    int n = 0;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (const dirent *entry = readdir(dir))
            n += entry->d_name[0] != '.' ? 1 : 0;
        closedir(dir);
    }
    return n;
}
#endif

// ---- no more openers than the bound, however many devices are due ----

TEST_F(ReconnectOpenersTest, ManyDevicesBlockedAtOnceGetNoMoreThanSixteenOpeners) {
#if !defined(__linux__)
    GTEST_SKIP() << "counts the process's threads in /proc";
#else
    constexpr int kOpeners = 16;
    constexpr int kBlocked = 40;
    constexpr int32_t kFirstBlocked = 0x2001;
    std::vector<StreamDataRecorder> views(kBlocked);
    for (int i = 0; i < kBlocked; ++i)
        ASSERT_EQ(views[static_cast<size_t>(i)].start(kFirstBlocked + i, i + 1), i + 1);
    const int before = threadCount();  // no settler, no opener yet
    for (int i = 0; i < kBlocked; ++i)
        OnvifStandIn_SetLoginAway(kFirstBlocked + i, 2000);
    for (int i = 0; i < kBlocked; ++i)
        ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(i), ONVIF_SDK_REASON_REOPEN, 0), 1);
    // As many opens as there are openers go into the library together ...
    EXPECT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStart) >= kBlocked + kOpeners; },
                           milliseconds(3000)))
        << "the blocked devices' reopens did not go at once";
    // ... and while they block, the threads are the settler and the openers.
    int most = 0;
    const auto until = std::chrono::steady_clock::now() + milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        most = std::max(most, threadCount() - before);
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_LE(most, 1 + kOpeners) << "more opener threads than the bound";
    EXPECT_LE(OnvifStandIn_CountCalls(kStart), kBlocked + kOpeners)
        << "more opens inside the library at once than openers";
    for (int i = 0; i < kBlocked; ++i)
        OnvifStandIn_SetLoginAway(kFirstBlocked + i, -1);
#endif
}

TEST_F(ReconnectOpenersTest, ReopensOneAfterAnotherReuseTheSameOpener) {
#if !defined(__linux__)
    GTEST_SKIP() << "counts the process's threads in /proc";
#else
    constexpr int kCycles = 24;
    StreamDataRecorder view;
    ASSERT_EQ(view.start(kLogin, 1), 1);
    int before = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        // Each break is reopened, and the reopen is over, before the next.
        const uint32_t stream = startResult(cycle);
        ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(stream, ONVIF_SDK_REASON_REOPEN, 0), 1);
        ASSERT_TRUE(eventually([cycle] { return startResult(cycle + 1) != 0; }));
        const size_t received = view.count();
        ASSERT_TRUE(eventually([&] {
            OnvifStandIn_FireStreamData(startResult(cycle + 1), 0, 1, 1, 0);
            return view.count() > received;
        }));
        if (cycle == 0)
            before = threadCount();  // the settler and one opener are there now
    }
    EXPECT_LT(threadCount() - before, kCycles / 2)
        << "a new opener thread was started for work that a free one could take";
#endif
}

// ---- a device that comes due while every opener is at work ----

void KVEX_STDCALL stopsItself(int32_t playHandle, int32_t, uintptr_t, uintptr_t, uintptr_t) {
    Kvex_StopRealPlay(playHandle, 0, 0);
}

TEST_F(ReconnectOpenersTest, ADeviceThatComesDueWhileEveryOpenerIsAtWorkGetsAnotherOne) {
    constexpr int32_t kBlocked = 0x1101, kRetried = 0x1102, kStopping = 0x1103;
    StreamDataRecorder onBlocked, onRetried;
    ASSERT_EQ(onBlocked.start(kBlocked, 1), 1);
    ASSERT_EQ(onRetried.start(kRetried, 2), 2);
    ASSERT_EQ(Kvex_StartRealPlay(kStopping, 3, 0, 0, &stopsItself, 0, 0), 3);
    const uint32_t blockedStream = startResult(0), retriedStream = startResult(1),
                   stoppingStream = startResult(2);
    // One opener stays inside a blocked open.
    OnvifStandIn_SetLoginAway(kBlocked, 3000);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(blockedStream, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(eventually([&] { return startsOn(kBlocked) == 2; }));
    // The other device fails twice: its next attempt is due 250 ms later.
    const int32_t refusals[] = {0, 0};
    OnvifStandIn_QueueResults(kStart, refusals, 2);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(retriedStream, ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(eventually([&] { return startsOn(kRetried) == 3; }));
    // Meanwhile the opener that is free takes a close that blocks.
    OnvifStandIn_HoldNextCall(ONVIF_STANDIN_OP_STOP_REAL_PLAY);
    const int32_t stopsBefore = OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_STOP_REAL_PLAY);
    ASSERT_EQ(OnvifStandIn_FireStreamData(stoppingStream, 0, 1, 1, 0), 1);
    ASSERT_TRUE(eventually(
        [&] { return OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_STOP_REAL_PLAY) > stopsBefore; }));
    // When the device comes due, another opener takes it.
    const bool resumed = eventually(
        [&] {
            const uint32_t fresh = startsOn(kRetried) >= 4 ? startResult(OnvifStandIn_CountCalls(kStart) - 1) : 0;
            if (fresh != 0)
                OnvifStandIn_FireStreamData(fresh, 0, 1, 1, 0);
            return onRetried.count() > 0;
        },
        milliseconds(2000));
    OnvifStandIn_ReleaseHeld(ONVIF_STANDIN_OP_STOP_REAL_PLAY);
    EXPECT_TRUE(resumed) << "the due device waited for an opener to come free";
    OnvifStandIn_SetLoginAway(kBlocked, -1);
}

// ---- an opener that takes one of two due devices adds one for the other ----

// A stream-data callback that runs the action it is given, once per arming.
struct Action {
    std::function<void(int32_t playHandle)> run;
    std::atomic<bool> armed{false};
};
void KVEX_STDCALL actionCallback(int32_t playHandle, int32_t, uintptr_t, uintptr_t,
                                 uintptr_t user) {
    auto *action = reinterpret_cast<Action *>(user);
    if (action->armed.exchange(false))
        action->run(playHandle);
}

TEST_F(ReconnectOpenersTest, AnOpenerThatTakesOneOfTwoDueDevicesAddsOneForTheOther) {
    // No stream breaks in this test, so the settler never runs: only the
    // openers add openers. The set-up needs the close below to be taken
    // within 100 ms of the first device's failure; a round where a slow
    // machine missed that is run again.
    constexpr int32_t kLoginX = 0x1301, kLoginS = 0x1302, kFirst = 0x1303, kSecond = 0x1304;
    bool setUp = false;
    for (int round = 0; round < 3 && !setUp; ++round) {
        Kvex_UnInitSDK();
        OnvifStandIn_Reset();
        ASSERT_TRUE(Kvex_InitSDK(0));
        Action onX, onS;
        ASSERT_EQ(Kvex_StartRealPlay(kLoginX, 1, 0, 0, &actionCallback,
                                     reinterpret_cast<uintptr_t>(&onX), 0),
                  1);
        ASSERT_EQ(Kvex_StartRealPlay(kLoginS, 2, 0, 0, &actionCallback,
                                     reinterpret_cast<uintptr_t>(&onS), 0),
                  2);
        const uint32_t streamX = startResult(0), streamS = startResult(1);
        // Two views started from inside a delivery, one after the other, on
        // two devices whose first opens fail: one opener makes both attempts.
        const int32_t refusals[] = {0, 0};
        OnvifStandIn_QueueResults(kStart, refusals, 2);
        onX.run = [](int32_t) { Kvex_StartRealPlay(kFirst, 11, 0, 0, nullptr, 0, 0); };
        onX.armed.store(true);
        ASSERT_EQ(OnvifStandIn_FireStreamData(streamX, 0, 1, 1, 0), 1);
        // (A refused open answers at once; the opener is free again soon after.)
        ASSERT_TRUE(eventually([] { return startsOn(kFirst) == 1; }));
        std::this_thread::sleep_for(milliseconds(10));
        onX.run = [](int32_t) { Kvex_StartRealPlay(kSecond, 12, 0, 0, nullptr, 0, 0); };
        onX.armed.store(true);
        ASSERT_EQ(OnvifStandIn_FireStreamData(streamX, 0, 2, 2, 0), 1);
        ASSERT_TRUE(eventually([] { return startsOn(kSecond) == 1; }));
        std::this_thread::sleep_for(milliseconds(5));
        // The first device's next attempt will block; the opener is kept
        // busy by a close until both devices are due.
        OnvifStandIn_SetLoginAway(kFirst, 3000);
        OnvifStandIn_HoldNextCall(ONVIF_STANDIN_OP_STOP_REAL_PLAY);
        onS.run = [](int32_t playHandle) { Kvex_StopRealPlay(playHandle, 0, 0); };
        onS.armed.store(true);
        ASSERT_EQ(OnvifStandIn_FireStreamData(streamS, 0, 3, 3, 0), 1);
        ASSERT_TRUE(eventually(
            [] { return OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_STOP_REAL_PLAY) == 1; }));
        std::this_thread::sleep_for(milliseconds(400));
        setUp = startsOn(kFirst) + startsOn(kSecond) == 2;  // no other opener at work
        // Free again, the opener takes the first device (due longest) into
        // its blocked open; the second must not wait for that.
        OnvifStandIn_ReleaseHeld(ONVIF_STANDIN_OP_STOP_REAL_PLAY);
        if (setUp) {
            ASSERT_TRUE(eventually([] { return startsOn(kFirst) == 2; }, milliseconds(2000)));
            EXPECT_TRUE(eventually([] { return startsOn(kSecond) == 2; }, milliseconds(1500)))
                << "the second due device waited for the first one's blocked open";
        }
        OnvifStandIn_SetLoginAway(kFirst, -1);
    }
    EXPECT_TRUE(setUp) << "the close was never taken before the devices came due";
}

}  // namespace
