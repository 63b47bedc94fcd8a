// What the library does when the application calls it from inside its own
// callbacks, and how deliveries wait for one another: nothing reaches the
// ONVIF client library from inside a stream-data callback, shutdown from
// inside any callback does nothing, a logout from inside a callback does not
// wait for a reopen of its login, and a delivery waits for a callback under
// way only when its stream has a view (a stop, always); a reopen step that
// ends in an exception leaves its device to be retried.
#if defined(__linux__)
#include <dirent.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <new>
#include <thread>
#include <vector>

#include "AdapterTest.h"
#include "HangGuard.h"
#include "Journal.h"
#include "Recorders.h"
#include "StreamDataRecorder.h"

namespace {

using kvextest::eventually;
using kvextest::startResult;
using kvextest::StreamDataRecorder;
using kvextest::StreamExceptionRecorder;
using kvextest::withinDeadline;
using std::chrono::milliseconds;

constexpr int32_t kStart = ONVIF_STUB_OP_START_REAL_PLAY;
constexpr int32_t kLogin = 0x1001;
constexpr int32_t kReopen = 7;


// ---- calls from inside a stream-data callback ----

// One export called from inside a delivery, and the result it must give.
struct InsideCall {
    const char *name;
    std::function<int64_t()> call;
    int64_t expected;  // -1: any nonzero value
};

struct InsideProbe {
    const InsideCall *row = nullptr;
    std::atomic<int> runs{0};
    int64_t result = 0;
    int32_t callsBefore = 0, callsAfter = 0;
};

void KVEX_STDCALL insideCallback(int32_t, int32_t, uintptr_t, uintptr_t, uintptr_t user) {
    auto *probe = reinterpret_cast<InsideProbe *>(user);
    if (probe->runs.fetch_add(1) != 0)
        return;  // the first delivery only
    probe->callsBefore = OnvifStub_CallCount();
    probe->result = probe->row->call();
    probe->callsAfter = OnvifStub_CallCount();
}

class InsideDeliveryTest : public kvextest::InitialisedAdapterTest {};

TEST_F(InsideDeliveryTest, NoExportReachesTheLibraryFromInsideAStreamDataCallback) {
    static LoginOutputRecord record;
    static DeviceSearchInfo devices[KVEX_SEARCH_MAX_DEVICES];
    static int32_t count;
    static PtzCtrlParam param;
    const InsideCall rows[] = {
        {"Kvex_LoginDevice", [] { return int64_t{Kvex_LoginDevice(1, 2, 3, 4, &record, 5)}; }, 0},
        {"Kvex_Logout", [] { return int64_t{Kvex_Logout(kLogin)}; }, 0},
        {"Kvex_SearchDevice",
         [] { return int64_t{Kvex_SearchDevice(devices, &count, 0)}; }, 0},
        {"Kvex_SendPtzCtrl",
         [] { return int64_t{Kvex_SendPtzCtrl(kLogin, 0, 1, &param, 0, 0, 0)}; }, 0},
        {"Kvex_SynDeviceTime", [] { return int64_t{Kvex_SynDeviceTime(kLogin)}; }, 0},
        {"Kvex_InitSDK", [] { return int64_t{Kvex_InitSDK(9)}; }, 0},
        {"Kvex_UnInitSDK", [] { Kvex_UnInitSDK(); return int64_t{0}; }, 0},
        // These two work from inside, but leave their library calls for
        // after the delivery.
        {"Kvex_StartRealPlay",
         [] { return int64_t{Kvex_StartRealPlay(kLogin, 2, 0, 0, nullptr, 0, 0)}; }, 2},
        {"Kvex_StopRealPlay", [] { return int64_t{Kvex_StopRealPlay(1, 0, 0)}; }, 1},
    };
    for (const InsideCall &row : rows) {
        SCOPED_TRACE(row.name);
        Kvex_UnInitSDK();
        OnvifStub_Reset();
        ASSERT_TRUE(Kvex_InitSDK(0));
        InsideProbe probe;
        probe.row = &row;
        ASSERT_EQ(Kvex_StartRealPlay(kLogin, 1, 0, 0, &insideCallback,
                                     reinterpret_cast<uintptr_t>(&probe), 0),
                  1);
        const uint32_t stream = startResult(0);
        withinDeadline(row.name, [stream] { OnvifStub_FireStreamData(stream, 0, 1, 1, 0); });
        ASSERT_EQ(probe.runs.load(), 1);
        EXPECT_EQ(probe.result, row.expected);
        EXPECT_EQ(probe.callsAfter, probe.callsBefore)
            << "the library was called from inside the delivery";
        // Nothing was shut down: the adapter still has its view and numbers on.
        EXPECT_EQ(OnvifStub_CountCalls(ONVIF_STUB_OP_UNINIT), 0);
        EXPECT_EQ(Kvex_StartRealPlay(kLogin, 3, 0, 0, nullptr, 0, 0), row.expected == 2 ? 3 : 2);
    }
}

// ---- shutdown and logout from inside the other callbacks ----

enum class Kind { Alarm, Connection, StreamException };

struct CallbackRow {
    const char *name;
    Kind kind;
};
constexpr CallbackRow kCallbackKinds[] = {
    {"alarm", Kind::Alarm},
    {"connection", Kind::Connection},
    {"stream exception", Kind::StreamException},
};

// What the callbacks below do: shut down, or log kLogin out.
std::atomic<bool> g_shutDown{false};
std::atomic<int> g_calls{0};
std::atomic<int32_t> g_logoutResult{-1};

void act() {
    g_calls.fetch_add(1);
    if (g_shutDown.load())
        Kvex_UnInitSDK();
    else
        g_logoutResult.store(Kvex_Logout(kLogin));
}
void KVEX_STDCALL alarmActs(int32_t, int32_t, const uint8_t *, int32_t, uintptr_t) { act(); }
void KVEX_STDCALL connectionActs(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { act(); }
void KVEX_STDCALL exceptionActs(int32_t, int32_t, uintptr_t) { act(); }

// Registers the acting callback of the kind (the stream-exception slot
// keeps a recorder otherwise, so that reopens are made) and fires it.
void registerActing(Kind kind) {
    switch (kind) {
    case Kind::Alarm:
        Kvex_SetMessageCallback(KVEX_MSG_ALARM, kvextest::asMessageCallback(&alarmActs), 0);
        break;
    case Kind::Connection:
        Kvex_SetMessageCallback(KVEX_MSG_DISCONNECT,
                                kvextest::asMessageCallback(&connectionActs), 0);
        break;
    case Kind::StreamException:
        Kvex_SetMessageCallback(KVEX_MSG_STREAM_EXCEPTION,
                                kvextest::asMessageCallback(&exceptionActs), 0);
        break;
    }
}
int32_t fire(Kind kind, uint32_t otherStream) {
    const ONVIF_SDK_EventInfo event{1, 4, 0};
    switch (kind) {
    case Kind::Alarm:
        return OnvifStub_FireEvent(kLogin, &event, 0);
    case Kind::Connection:
        return OnvifStub_FireConnection(1, 2, 3, 0);
    case Kind::StreamException:
        return OnvifStub_FireStreamDisconnect(otherStream, 3, 0);  // reported, not reopened
    }
    return 0;
}

class InsideCallbackTest : public kvextest::AdapterTest {
protected:
    void TearDown() override {
        OnvifStub_ReleaseHeld(kStart);
        AdapterTest::TearDown();
    }
};

TEST_F(InsideCallbackTest, ShutdownFromInsideAnyCallbackDoesNothing) {
    for (const CallbackRow &row : kCallbackKinds) {
        SCOPED_TRACE(row.name);
        Kvex_UnInitSDK();
        OnvifStub_Reset();
        ASSERT_TRUE(Kvex_InitSDK(0));
        g_shutDown.store(true);
        g_calls.store(0);
        registerActing(row.kind);
        StreamDataRecorder view;
        ASSERT_EQ(view.start(kLogin, 1), 1);
        const uint32_t stream = startResult(0);
        withinDeadline(row.name, [&] { ASSERT_EQ(fire(row.kind, stream), 1); });
        EXPECT_EQ(g_calls.load(), 1);
        EXPECT_EQ(OnvifStub_CountCalls(ONVIF_STUB_OP_UNINIT), 0);
        // The adapter is the same: its view still receives, numbers go on.
        ASSERT_EQ(OnvifStub_FireStreamData(stream, 0, 7, 8, 0), 1);
        EXPECT_EQ(view.count(), 1u);
        EXPECT_EQ(Kvex_StartRealPlay(kLogin, 2, 0, 0, nullptr, 0, 0), 2);
    }
    g_shutDown.store(false);
}

TEST_F(InsideCallbackTest, ALogoutFromInsideACallbackDoesNotWaitForAReopenOfItsLogin) {
    for (const CallbackRow &row : kCallbackKinds) {
        SCOPED_TRACE(row.name);
        Kvex_UnInitSDK();
        OnvifStub_Reset();
        ASSERT_TRUE(Kvex_InitSDK(0));
        g_shutDown.store(false);
        g_calls.store(0);
        g_logoutResult.store(-1);
        StreamExceptionRecorder exceptions;
        exceptions.registerSelf();
        StreamDataRecorder view, other;
        ASSERT_EQ(view.start(kLogin, 1), 1);
        ASSERT_EQ(other.start(kLogin + 1, 2), 2);
        const uint32_t stream = startResult(0), otherStream = startResult(1);
        // The view's reopen enters the library and is held there.
        OnvifStub_HoldNextCall(kStart);
        ASSERT_EQ(OnvifStub_FireStreamDisconnect(stream, kReopen, 0), 1);
        ASSERT_TRUE(eventually([] { return OnvifStub_CountCalls(kStart) == 3; }));
        registerActing(row.kind);
        auto fired = std::async(std::launch::async, [&] { return fire(row.kind, otherStream); });
        const bool returned = fired.wait_for(milliseconds(3000)) == std::future_status::ready;
        OnvifStub_ReleaseHeld(kStart);
        EXPECT_TRUE(returned) << "the logout waited for the reopen held in the library";
        EXPECT_EQ(fired.get(), 1);
        EXPECT_EQ(g_calls.load(), 1);
        EXPECT_EQ(g_logoutResult.load(), 1);
        // The reopen sees the logout when it returns: what it opened is closed.
        EXPECT_TRUE(eventually([] {
            const uint32_t fresh = startResult(2);
            return fresh != 0 && kvextest::stopCalledFor(fresh) && OnvifStub_StreamOpen(fresh) == 0;
        }));
        Kvex_UnInitSDK();
    }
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

class DeliveryWaitTest : public kvextest::InitialisedAdapterTest {};

TEST_F(DeliveryWaitTest, OnlyADeliveryForAViewsStreamWaitsForTheCallbackUnderWay) {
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
                            [&] { return OnvifStub_FireStreamData(blocked, 0, 1, 1, 0); });
    ASSERT_TRUE(eventually([&] { return blocker.inside.load(); }));
    // A stream that no view has: dropped at once, the callback still inside.
    auto dropped = std::async(std::launch::async, [&] {
        return OnvifStub_FireStreamData(noView, 0, 2, 2, ONVIF_STUB_EVEN_IF_CLOSED);
    });
    const bool droppedAtOnce = dropped.wait_for(milliseconds(3000)) == std::future_status::ready;
    // A view's stream: waits its turn and then arrives.
    auto queued = std::async(std::launch::async,
                             [&] { return OnvifStub_FireStreamData(viewed, 0, 3, 3, 0); });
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

TEST_F(DeliveryWaitTest, AStopFromAnotherThreadReturnsOnlyOnceTheViewsCallbackHasEnded) {
    Blocker blocker;
    ASSERT_EQ(Kvex_StartRealPlay(kLogin, 1, 0, 0, &blockingCallback,
                                 reinterpret_cast<uintptr_t>(&blocker), 0),
              1);
    const uint32_t stream = startResult(0);
    auto delivery = std::async(std::launch::async,
                               [&] { return OnvifStub_FireStreamData(stream, 0, 1, 1, 0); });
    ASSERT_TRUE(eventually([&] { return blocker.inside.load(); }));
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
    OnvifStub_FireStreamData(stream, 0, 2, 2, ONVIF_STUB_EVEN_IF_CLOSED);
    EXPECT_EQ(blocker.deliveries.load(), 1);
}

// ---- a reopen step that ends in an exception ----

// Throws out of the library's open once, when armed: the simplest way to make
// an opener's step end in an exception (as running out of memory in it does).
std::atomic<bool> g_throwNextOpen{false};
void throwFromOpen(int32_t, uintptr_t) {
    if (g_throwNextOpen.exchange(false))
        throw std::bad_alloc();
}

class ReopenFailureTest : public kvextest::InitialisedAdapterTest {
protected:
    void TearDown() override {
        g_throwNextOpen.store(false);
        InitialisedAdapterTest::TearDown();
    }
};

TEST_F(ReopenFailureTest, ADeviceWhoseReopenStepEndedInAnExceptionIsRetried) {
#if defined(_WIN32)
    GTEST_SKIP() << "an exception does not cross the stand-in's DLL boundary here";
#endif
    StreamExceptionRecorder exceptions;
    exceptions.registerSelf();
    StreamDataRecorder view;
    ASSERT_EQ(view.start(kLogin, 1), 1);
    const uint32_t stream = startResult(0);
    OnvifStub_SetCallHook(kStart, &throwFromOpen, 0);
    g_throwNextOpen.store(true);
    ASSERT_EQ(OnvifStub_FireStreamDisconnect(stream, kReopen, 0), 1);
    // The first reopen threw inside the library; the device is tried again.
    ASSERT_TRUE(eventually([] { return OnvifStub_CountCalls(kStart) >= 3; }))
        << "the device was never retried after its step ended in an exception";
    EXPECT_FALSE(g_throwNextOpen.load());
    ASSERT_TRUE(eventually([] { return startResult(2) != 0; }));
    // The open has returned in the library; the adapter enters the stream
    // a moment later, so data is sent until the view receives it.
    ASSERT_TRUE(eventually([&view] {
        OnvifStub_FireStreamData(startResult(2), 0, 4, 5, 0);
        return view.count() > 0;
    })) << "the retried stream never reached the view";
    EXPECT_EQ(view.calls()[0].playHandle, 1);
}

// ---- as many devices at once as the header promises ----

TEST_F(ReopenFailureTest, A128thDeviceIsNotHeldUpBy127BlockedOnes) {
    // Up to 128 devices are retried at once, each on an opener of its own.
    constexpr int kBlocked = 127;
    constexpr int32_t kFirstBlocked = 0x2001;
    constexpr int32_t kHealthy = 0x3001;
    constexpr int32_t kHealthyChannel = 200;
    StreamExceptionRecorder exceptions;
    exceptions.registerSelf();
    std::vector<StreamDataRecorder> blocked(kBlocked);
    StreamDataRecorder healthy;
    for (int i = 0; i < kBlocked; ++i)
        ASSERT_EQ(blocked[static_cast<size_t>(i)].start(kFirstBlocked + i, i + 1), i + 1);
    ASSERT_EQ(healthy.start(kHealthy, kHealthyChannel), kBlocked + 1);
    for (int i = 0; i < kBlocked; ++i)
        OnvifStub_SetLoginAway(kFirstBlocked + i, 4000);
    for (int i = 0; i < kBlocked; ++i)
        ASSERT_EQ(OnvifStub_FireStreamDisconnect(startResult(i), kReopen, 0), 1);
    // Every blocked device's reopen is in the library at the same time.
    EXPECT_TRUE(eventually([] { return OnvifStub_CountCalls(kStart) == 2 * kBlocked + 1; },
                           milliseconds(3000)))
        << "the blocked devices' reopens did not all go at once";
    ASSERT_EQ(OnvifStub_FireStreamDisconnect(startResult(kBlocked), kReopen, 0), 1);
    // The healthy device's reopen is the next call; it answers at once.
    EXPECT_TRUE(eventually(
        [&] {
            const int32_t n = OnvifStub_CountCalls(kStart);
            for (int32_t k = 2 * kBlocked + 1; k < n; ++k) {
                const uint32_t fresh = startResult(k);
                if (fresh != 0 && kvextest::startChannel(k) == kHealthyChannel)
                    OnvifStub_FireStreamData(fresh, 0, 1, 1, 0);
            }
            return healthy.count() > 0;
        },
        milliseconds(2000)))
        << "the 128th device waited for the blocked opens";
    for (int i = 0; i < kBlocked; ++i)
        OnvifStub_SetLoginAway(kFirstBlocked + i, -1);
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

TEST_F(ReopenFailureTest, ReopensOneAfterAnotherReuseTheSameOpener) {
#if !defined(__linux__)
    GTEST_SKIP() << "counts the process's threads in /proc";
#else
    constexpr int kCycles = 24;
    StreamExceptionRecorder exceptions;
    exceptions.registerSelf();
    StreamDataRecorder view;
    ASSERT_EQ(view.start(kLogin, 1), 1);
    int before = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        // Each break is reopened, and the reopen is over, before the next.
        const uint32_t stream = startResult(cycle);
        ASSERT_EQ(OnvifStub_FireStreamDisconnect(stream, kReopen, 0), 1);
        ASSERT_TRUE(eventually([cycle] { return startResult(cycle + 1) != 0; }));
        const size_t received = view.count();
        ASSERT_TRUE(eventually([&] {
            OnvifStub_FireStreamData(startResult(cycle + 1), 0, 1, 1, 0);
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

int32_t startsOn(int32_t login) {
    int32_t n = 0;
    for (const OnvifStubCall &call : kvextest::callsOf(kStart))
        n += kvextest::asInt32(call.args[0]) == login ? 1 : 0;
    return n;
}

TEST_F(ReopenFailureTest, ADeviceThatComesDueWhileEveryOpenerIsAtWorkGetsAnotherOne) {
    constexpr int32_t kBlocked = 0x1101, kRetried = 0x1102, kStopping = 0x1103;
    StreamExceptionRecorder exceptions;
    exceptions.registerSelf();
    StreamDataRecorder onBlocked, onRetried;
    ASSERT_EQ(onBlocked.start(kBlocked, 1), 1);
    ASSERT_EQ(onRetried.start(kRetried, 2), 2);
    ASSERT_EQ(Kvex_StartRealPlay(kStopping, 3, 0, 0, &stopsItself, 0, 0), 3);
    const uint32_t blockedStream = startResult(0), retriedStream = startResult(1),
                   stoppingStream = startResult(2);
    // One opener stays inside a blocked open.
    OnvifStub_SetLoginAway(kBlocked, 3000);
    ASSERT_EQ(OnvifStub_FireStreamDisconnect(blockedStream, kReopen, 0), 1);
    ASSERT_TRUE(eventually([&] { return startsOn(kBlocked) == 2; }));
    // The other device fails twice: its next attempt is due 250 ms later.
    const int32_t refusals[] = {0, 0};
    OnvifStub_QueueResults(kStart, refusals, 2);
    ASSERT_EQ(OnvifStub_FireStreamDisconnect(retriedStream, kReopen, 0), 1);
    ASSERT_TRUE(eventually([&] { return startsOn(kRetried) == 3; }));
    // Meanwhile the opener that is free takes a close that blocks.
    OnvifStub_HoldNextCall(ONVIF_STUB_OP_STOP_REAL_PLAY);
    const int32_t stopsBefore = OnvifStub_CountCalls(ONVIF_STUB_OP_STOP_REAL_PLAY);
    ASSERT_EQ(OnvifStub_FireStreamData(stoppingStream, 0, 1, 1, 0), 1);
    ASSERT_TRUE(eventually(
        [&] { return OnvifStub_CountCalls(ONVIF_STUB_OP_STOP_REAL_PLAY) > stopsBefore; }));
    // When the device comes due, another opener takes it.
    const bool resumed = eventually(
        [&] {
            const uint32_t fresh = startsOn(kRetried) >= 4 ? startResult(OnvifStub_CountCalls(kStart) - 1) : 0;
            if (fresh != 0)
                OnvifStub_FireStreamData(fresh, 0, 1, 1, 0);
            return onRetried.count() > 0;
        },
        milliseconds(2000));
    OnvifStub_ReleaseHeld(ONVIF_STUB_OP_STOP_REAL_PLAY);
    EXPECT_TRUE(resumed) << "the due device waited for an opener to come free";
    OnvifStub_SetLoginAway(kBlocked, -1);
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

TEST_F(ReopenFailureTest, AnOpenerThatTakesOneOfTwoDueDevicesAddsOneForTheOther) {
    // No stream breaks in this test, so the settler never runs: only the
    // openers add openers. The set-up needs the close below to be taken
    // within 100 ms of the first device's failure; a round where a slow
    // machine missed that is run again.
    constexpr int32_t kLoginX = 0x1301, kLoginS = 0x1302, kFirst = 0x1303, kSecond = 0x1304;
    bool setUp = false;
    for (int round = 0; round < 3 && !setUp; ++round) {
        Kvex_UnInitSDK();
        OnvifStub_Reset();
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
        OnvifStub_QueueResults(kStart, refusals, 2);
        onX.run = [](int32_t) { Kvex_StartRealPlay(kFirst, 11, 0, 0, nullptr, 0, 0); };
        onX.armed.store(true);
        ASSERT_EQ(OnvifStub_FireStreamData(streamX, 0, 1, 1, 0), 1);
        // (A refused open answers at once; the opener is free again soon after.)
        ASSERT_TRUE(eventually([] { return startsOn(kFirst) == 1; }));
        std::this_thread::sleep_for(milliseconds(10));
        onX.run = [](int32_t) { Kvex_StartRealPlay(kSecond, 12, 0, 0, nullptr, 0, 0); };
        onX.armed.store(true);
        ASSERT_EQ(OnvifStub_FireStreamData(streamX, 0, 2, 2, 0), 1);
        ASSERT_TRUE(eventually([] { return startsOn(kSecond) == 1; }));
        std::this_thread::sleep_for(milliseconds(5));
        // The first device's next attempt will block; the opener is kept
        // busy by a close until both devices are due.
        OnvifStub_SetLoginAway(kFirst, 3000);
        OnvifStub_HoldNextCall(ONVIF_STUB_OP_STOP_REAL_PLAY);
        onS.run = [](int32_t playHandle) { Kvex_StopRealPlay(playHandle, 0, 0); };
        onS.armed.store(true);
        ASSERT_EQ(OnvifStub_FireStreamData(streamS, 0, 3, 3, 0), 1);
        ASSERT_TRUE(eventually(
            [] { return OnvifStub_CountCalls(ONVIF_STUB_OP_STOP_REAL_PLAY) == 1; }));
        std::this_thread::sleep_for(milliseconds(400));
        setUp = startsOn(kFirst) + startsOn(kSecond) == 2;  // no other opener at work
        // Free again, the opener takes the first device (due longest) into
        // its blocked open; the second must not wait for that.
        OnvifStub_ReleaseHeld(ONVIF_STUB_OP_STOP_REAL_PLAY);
        if (setUp) {
            ASSERT_TRUE(eventually([] { return startsOn(kFirst) == 2; }, milliseconds(2000)));
            EXPECT_TRUE(eventually([] { return startsOn(kSecond) == 2; }, milliseconds(1500)))
                << "the second due device waited for the first one's blocked open";
        }
        OnvifStub_SetLoginAway(kFirst, -1);
    }
    EXPECT_TRUE(setUp) << "the close was never taken before the devices came due";
}

}  // namespace
