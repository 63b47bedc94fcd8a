// Calls into the library from inside callbacks, and library threads that
// report while the adapter is inside an OnvifSDK call: a start from inside a
// stream-data callback (opened on a thread of the library, retried like a
// reopen) while the library reports on the new stream, reports during a
// start while another view's callback is busy, every other export from
// inside a stream-data callback (none reaches the library), a logout from
// inside a stream-exception callback fired during a reopen, and shutdown and
// logout and starts from inside the alarm, connection and stream-exception
// callbacks.
// Every step that could hang is held to a deadline (HangGuard.h).
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "GuardedAdapterTest.h"
#include "HangGuard.h"
#include "Journal.h"
#include "Recorders.h"
#include "StreamDataRecorder.h"
#include "OnvifValues.h"

namespace {

using kvextest::asInt32;
using kvextest::callsOf;
using kvextest::eventually;
using kvextest::mustHappen;
using kvextest::startChannel;
using kvextest::startResult;
using kvextest::StreamDataRecorder;
using kvextest::startsOn;
using kvextest::stopIndexOf;
using kvextest::StreamExceptionRecorder;
using kvextest::withinDeadline;
using std::chrono::milliseconds;

constexpr int32_t kStart = ONVIF_STANDIN_OP_START_REAL_PLAY;
constexpr int32_t kStop = ONVIF_STANDIN_OP_STOP_REAL_PLAY;
constexpr int32_t kOtherBreak = 3;
constexpr int32_t kLoginA = 0x1001;

// Which threads called ONVIF_SDK_StartRealPlay (a call hook on the caller's
// thread).
std::mutex gStartThreadsMutex;                 // guards gStartThreads
std::vector<std::thread::id> gStartThreads;    // one per call, in call order
void noteStartThread(int32_t, uintptr_t) {
    std::lock_guard<std::mutex> lock(gStartThreadsMutex);
    gStartThreads.push_back(std::this_thread::get_id());
}
bool startCalledOn(std::thread::id thread) {
    std::lock_guard<std::mutex> lock(gStartThreadsMutex);
    for (const std::thread::id &caller : gStartThreads)
        if (caller == thread)
            return true;
    return false;
}

class LibraryCallsFromCallbacksTest : public kvextest::GuardedAdapterTest {
protected:
    void SetUp() override {
        GuardedAdapterTest::SetUp();
        std::lock_guard<std::mutex> lock(gStartThreadsMutex);
        gStartThreads.clear();
    }
};

// ---- a start from inside a stream-data callback ----

// A view whose callback, on its first delivery, arms the stand-in and
// starts another view (with the same callback) on channel 9.
struct Starter {
    void (*arm)() = nullptr;
    std::atomic<bool> startOnce{true};
    std::atomic<int32_t> started{-1};
    std::atomic<int> deliveries{0};
    std::thread::id deliveringThread;  // written before `started`
};

void KVEX_STDCALL starterCallback(int32_t, int32_t, uintptr_t, uintptr_t, uintptr_t user) {
    auto *self = reinterpret_cast<Starter *>(user);
    self->deliveries.fetch_add(1);
    if (!self->startOnce.exchange(false))
        return;
    if (self->arm != nullptr)
        self->arm();
    self->deliveringThread = std::this_thread::get_id();
    self->started.store(Kvex_StartRealPlay(kLoginA, 9, 0, 0, &starterCallback, user, 0));
}

struct DuringOpenCase {
    const char *name;
    void (*arm)();
    bool breaks;  // the library reports the new stream broken (reason 3)
};

const DuringOpenCase kDuringOpen[] = {
    {"a break reported from another thread", [] { OnvifStandIn_BreakNextOpen(kOtherBreak); }, true},
    {"a delivery made from another thread", [] { OnvifStandIn_DeliverNextOpen(0xAB, 5); }, false},
};

void PrintTo(const DuringOpenCase &row, std::ostream *out) { *out << row.name; }

class DuringOpenTest : public LibraryCallsFromCallbacksTest,
                       public ::testing::WithParamInterface<DuringOpenCase> {};

TEST_P(DuringOpenTest, AStartFromACallbackSurvivesTheLibraryReportingDuringItsOpen) {
    const DuringOpenCase &row = GetParam();
    {
        SCOPED_TRACE(row.name);
        Starter probe;
        probe.arm = row.arm;
        const uintptr_t user = reinterpret_cast<uintptr_t>(&probe);
        const int32_t first = Kvex_StartRealPlay(kLoginA, 1, 0, 0, &starterCallback, user, 0);
        ASSERT_NE(first, 0);
        const int32_t opened = OnvifStandIn_CountCalls(kStart);
        const uint32_t stream = startResult(opened - 1);
        withinDeadline("a delivery whose callback starts a view while the library reports on "
                       "the new stream from another thread",
                       [stream] { EXPECT_EQ(OnvifStandIn_FireStreamData(stream, 0, 1, 1, 0), 1); });
        const int32_t second = probe.started.load();
        EXPECT_NE(second, 0);
        EXPECT_NE(second, first);
        if (row.breaks) {
            // Reported once the view's start had returned, with its handle
            // or with none.
            EXPECT_TRUE(eventually([&] {
                for (const auto &call : exceptions.calls())
                    if (call.reason == kOtherBreak && (call.playHandle == 0 || call.playHandle == second))
                        return true;
                return false;
            })) << "the break of the new stream was not reported";
        }
        withinDeadline("Kvex_StopRealPlay of the view started from inside",
                       [second] { EXPECT_EQ(Kvex_StopRealPlay(second, 0, 0), 1); });
        withinDeadline("Kvex_StopRealPlay of the delivering view",
                       [first] { EXPECT_EQ(Kvex_StopRealPlay(first, 0, 0), 1); });
    }
    withinDeadline("Kvex_UnInitSDK after the start from inside", [] { Kvex_UnInitSDK(); });
}

INSTANTIATE_TEST_SUITE_P(BreakAndDelivery, DuringOpenTest, ::testing::ValuesIn(kDuringOpen),
                         [](const ::testing::TestParamInfo<DuringOpenCase> &info) {
                             return info.param.breaks ? std::string("Break") : std::string("Delivery");
                         });

TEST_F(LibraryCallsFromCallbacksTest, AStartFromACallbackOpensOnAnAdapterThreadAndThenDelivers) {
    OnvifStandIn_SetCallHook(kStart, &noteStartThread, 0);
    Starter probe;
    const uintptr_t user = reinterpret_cast<uintptr_t>(&probe);
    ASSERT_EQ(Kvex_StartRealPlay(kLoginA, 1, 0, 0, &starterCallback, user, 0), 1);
    const uint32_t stream = startResult(0);
    withinDeadline("a delivery whose callback starts a view",
                   [stream] { EXPECT_EQ(OnvifStandIn_FireStreamData(stream, 0, 1, 1, 0), 1); });
    ASSERT_EQ(probe.started.load(), 2) << "the start from inside did not give the next handle";
    ASSERT_TRUE(eventually([] { return startResult(1) != 0; }))
        << "the view started from inside never had its stream opened";
    EXPECT_EQ(startChannel(1), 9);
    EXPECT_FALSE(startCalledOn(probe.deliveringThread))
        << "the start from inside called the library on the delivering thread";
    // The view receives its stream's data once the stream is in place.
    const uint32_t fresh = startResult(1);
    const int before = probe.deliveries.load();
    EXPECT_TRUE(eventually([&] {
        OnvifStandIn_FireStreamData(fresh, 0, 2, 1, 0);
        return probe.deliveries.load() > before;
    })) << "the view started from inside never received data";
    EXPECT_EQ(Kvex_StopRealPlay(2, 0, 0), 1);
    EXPECT_TRUE(eventually([fresh] { return stopIndexOf(fresh) >= 0; }));
    EXPECT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
}

// A view whose callback starts one view on each of the listed logins
// (channel 9, delivering to `started`) on its first delivery.
struct AwayStarter {
    std::vector<int32_t> logins;
    std::atomic<bool> once{true};
    std::vector<int32_t> handles;  // written inside the callback, read after it
    StreamDataRecorder *started = nullptr;
};
void KVEX_STDCALL awayStarterCallback(int32_t, int32_t, uintptr_t, uintptr_t, uintptr_t user) {
    auto *self = reinterpret_cast<AwayStarter *>(user);
    if (!self->once.exchange(false))
        return;
    for (int32_t login : self->logins)
        self->handles.push_back(Kvex_StartRealPlay(login, 9, 0, 0, &StreamDataRecorder::callback,
                                                   self->started->user(), 0));
}

TEST_F(LibraryCallsFromCallbacksTest, AStartFromACallbackIsRetriedLikeAReopenButNotAfterALogout) {
    constexpr int32_t kComesBack = 0x1002, kLoggedOut = 0x1003;
    StreamDataRecorder started;
    AwayStarter probe;
    probe.logins = {kComesBack, kLoggedOut};
    probe.started = &started;
    ASSERT_EQ(Kvex_StartRealPlay(kLoginA, 1, 0, 0, &awayStarterCallback,
                                 reinterpret_cast<uintptr_t>(&probe), 0), 1);
    OnvifStandIn_SetLoginAway(kComesBack, 0);
    OnvifStandIn_SetLoginAway(kLoggedOut, 0);
    withinDeadline("a delivery whose callback starts views on devices that are away",
                   [] { OnvifStandIn_FireStreamData(startResult(0), 0, 1, 1, 0); });
    ASSERT_EQ(probe.handles.size(), 2u);
    EXPECT_EQ(probe.handles[0], 2) << "a start from inside on a device that is away was refused";
    EXPECT_EQ(probe.handles[1], 3);
    // Both opens fail and are retried on the device's schedule.
    EXPECT_TRUE(eventually([] { return startsOn(kComesBack) >= 3 && startsOn(kLoggedOut) >= 2; },
                           milliseconds(2000)))
        << "the failed open of a view started from inside was not retried";
    ASSERT_EQ(Kvex_Logout(kLoggedOut), 1);
    const int32_t atLogout = startsOn(kLoggedOut);
    OnvifStandIn_SetLoginAway(kComesBack, -1);
    OnvifStandIn_SetLoginAway(kLoggedOut, -1);
    // The device that answers again gets its view's stream, and the view its data.
    EXPECT_TRUE(eventually([&] {
        uint32_t stream = 0;
        for (const OnvifStandInCall &call : callsOf(kStart)) {
            if (asInt32(call.args[0]) == kComesBack && call.result != 0)
                stream = static_cast<uint32_t>(call.result);
        }
        if (stream != 0)
            OnvifStandIn_FireStreamData(stream, 0, 0xD, 1, 0);
        return started.count() > 0;
    })) << "the view started from inside never received data once its device was back";
    if (started.count() > 0) {
        EXPECT_EQ(started.calls()[0].playHandle, 2);
    }
    // Nothing is opened on the logged-out login (one attempt may have been
    // under way at the logout).
    std::this_thread::sleep_for(milliseconds(1200));
    EXPECT_LE(startsOn(kLoggedOut), atLogout + 1)
        << "a view started from inside was opened on a login after its logout";
    // What an attempt under way at the logout opened is closed again.
    for (const OnvifStandInCall &call : callsOf(kStart)) {
        if (asInt32(call.args[0]) == kLoggedOut && call.result != 0) {
            const auto stream = static_cast<uint32_t>(call.result);
            EXPECT_TRUE(eventually([stream] { return stopIndexOf(stream) >= 0; }))
                << "a stream opened on the logged-out login stayed open";
        }
    }
}

// ---- reports for a stream whose start has not returned ----

// A view whose callback is held by the test until released.
struct HeldCallback {
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
};
void KVEX_STDCALL heldCallback(int32_t, int32_t, uintptr_t, uintptr_t, uintptr_t user) {
    auto *self = reinterpret_cast<HeldCallback *>(user);
    self->inside.store(true);
    eventually([self] { return self->release.load(); }, milliseconds(15000));
}

TEST_F(LibraryCallsFromCallbacksTest, ReportsDuringAStartDoNotWaitForABusyCallback) {
    HeldCallback held;
    ASSERT_EQ(Kvex_StartRealPlay(kLoginA, 1, 0, 0, &heldCallback,
                                 reinterpret_cast<uintptr_t>(&held), 0), 1);
    const uint32_t streamA = startResult(0);
    std::thread delivering([streamA] { OnvifStandIn_FireStreamData(streamA, 0, 1, 1, 0); });
    ASSERT_TRUE(eventually([&] { return held.inside.load(); }));
    // While view 1's callback runs, the library delivers on and then breaks
    // the stream it is opening for another start, from threads of its own,
    // waiting for each report before it answers that start.
    OnvifStandIn_DeliverNextOpen(0xAB, 5);
    OnvifStandIn_BreakNextOpen(kOtherBreak);
    StreamDataRecorder other;
    std::atomic<int32_t> second{-1};
    withinDeadline("a start whose stream the library reports on while a callback is busy",
                   [&] { second.store(other.start(kLoginA, 2)); });
    held.release.store(true);
    delivering.join();
    ASSERT_EQ(second.load(), 2);
    // The view entered while the callback was under way receives all the
    // same: its first delivery finds it in the table (the stand-in still
    // delivers on the stream its break reported).
    ASSERT_EQ(OnvifStandIn_FireStreamData(startResult(1), 0, 0x77, 3, ONVIF_STANDIN_EVEN_IF_CLOSED), 1);
    ASSERT_EQ(other.calls().size(), 1u) << "the view started during a busy callback received nothing";
    EXPECT_EQ(other.calls().front().playHandle, 2);
    EXPECT_TRUE(eventually([&] {
        for (const auto &call : exceptions.calls())
            if (call.reason == kOtherBreak && (call.playHandle == 0 || call.playHandle == 2))
                return true;
        return false;
    })) << "the break of the stream being opened was lost";
    withinDeadline("the stops afterwards", [] {
        EXPECT_EQ(Kvex_StopRealPlay(2, 0, 0), 1);
        EXPECT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    });
}

// ---- other exports from inside a stream-data callback ----

struct InsideCall {
    const char *name;
    int32_t op;           // the operation it would reach
    bool (*failed)();     // runs the export; true if it gave its failure result
};

const InsideCall kInsideCalls[] = {
    {"Kvex_LoginDevice", ONVIF_STANDIN_OP_LOGIN,
     [] {
         static const char kHost[] = "10.0.0.9", kUser[] = "admin";
         LoginOutputRecord record{};
         return Kvex_LoginDevice(reinterpret_cast<uintptr_t>(kHost), 80,
                                 reinterpret_cast<uintptr_t>(kUser),
                                 reinterpret_cast<uintptr_t>(kUser), &record, 0) == 0;
     }},
    {"Kvex_Logout", ONVIF_STANDIN_OP_LOGOUT, [] { return Kvex_Logout(kLoginA) == 0; }},
    {"Kvex_SendPtzCtrl", ONVIF_STANDIN_OP_PTZ_CONTROL,
     [] {
         const PtzCtrlParam param{1, 2, 3, {}, 0, {}};
         return !Kvex_SendPtzCtrl(kLoginA, 0, 0, &param, 0, 0, 0);
     }},
    {"Kvex_SearchDevice", ONVIF_STANDIN_OP_SEARCH_DEVICE,
     [] {
         static DeviceSearchInfo devices[KVEX_SEARCH_MAX_DEVICES];
         int32_t count = -1;
         return !Kvex_SearchDevice(devices, &count, 0) && count == -1;
     }},
    {"Kvex_SynDeviceTime", ONVIF_STANDIN_OP_SET_CONFIG, [] { return !Kvex_SynDeviceTime(kLoginA); }},
    {"Kvex_InitSDK", ONVIF_STANDIN_OP_INIT, [] { return !Kvex_InitSDK(0); }},
};

struct InsideProbe {
    const InsideCall *row = nullptr;
    std::atomic<bool> once{true};
    std::atomic<int> result{-1};  // 1 failure result, 0 success
    std::atomic<int> deliveries{0};
};

void KVEX_STDCALL insideCallback(int32_t, int32_t, uintptr_t, uintptr_t, uintptr_t user) {
    auto *self = reinterpret_cast<InsideProbe *>(user);
    self->deliveries.fetch_add(1);
    if (self->once.exchange(false))
        self->result.store(self->row->failed() ? 1 : 0);
}

TEST_F(LibraryCallsFromCallbacksTest, OtherExportsFromInsideACallbackFailWithoutCallingTheLibrary) {
    for (const InsideCall &row : kInsideCalls) {
        SCOPED_TRACE(row.name);
        InsideProbe probe;
        probe.row = &row;
        const int32_t view = Kvex_StartRealPlay(kLoginA, 1, 0, 0, &insideCallback,
                                                reinterpret_cast<uintptr_t>(&probe), 0);
        ASSERT_NE(view, 0);
        const uint32_t stream = startResult(OnvifStandIn_CountCalls(kStart) - 1);
        const int32_t before = OnvifStandIn_CountCalls(row.op);
        const int32_t getsBefore = OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_GET_CONFIG);
        withinDeadline(row.name, [stream] { OnvifStandIn_FireStreamData(stream, 0, 1, 1, 0); });
        EXPECT_EQ(probe.result.load(), 1) << "it did not give its failure result";
        EXPECT_EQ(OnvifStandIn_CountCalls(row.op), before) << "it called the library";
        EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_GET_CONFIG), getsBefore);
        EXPECT_EQ(Kvex_StopRealPlay(view, 0, 0), 1);
    }
}

std::atomic<int> gUnInitInside{0};  // deliveries whose callback called Kvex_UnInitSDK
void KVEX_STDCALL unInitCallback(int32_t, int32_t, uintptr_t, uintptr_t, uintptr_t) {
    if (gUnInitInside.fetch_add(1) == 0)
        Kvex_UnInitSDK();
}

TEST_F(LibraryCallsFromCallbacksTest, UnInitFromInsideACallbackDoesNothing) {
    gUnInitInside.store(0);
    ASSERT_EQ(Kvex_StartRealPlay(kLoginA, 1, 0, 0, &unInitCallback, 0, 0), 1);
    const uint32_t stream = startResult(0);
    withinDeadline("Kvex_UnInitSDK from inside a stream-data callback",
                   [stream] { OnvifStandIn_FireStreamData(stream, 0, 1, 1, 0); });
    EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_UNINIT), 0) << "the library was shut down";
    // The view is still there and still delivers.
    EXPECT_EQ(OnvifStandIn_FireStreamData(stream, 0, 2, 1, 0), 1);
    EXPECT_EQ(gUnInitInside.load(), 2);
    EXPECT_EQ(Kvex_StopRealPlay(1, 0, 0), 1);
    EXPECT_EQ(OnvifStandIn_StreamOpen(stream), 0);
}

// One export called from inside a delivery, and the result it must give.
struct AnyExport {
    const char *name;
    std::function<int64_t()> call;
    int64_t expected;  // -1: any nonzero value
};

struct AnyExportProbe {
    const AnyExport *row = nullptr;
    std::atomic<int> runs{0};
    int64_t result = 0;
    int32_t callsBefore = 0, callsAfter = 0;
};

void KVEX_STDCALL anyExportCallback(int32_t, int32_t, uintptr_t, uintptr_t, uintptr_t user) {
    auto *probe = reinterpret_cast<AnyExportProbe *>(user);
    if (probe->runs.fetch_add(1) != 0)
        return;  // the first delivery only
    probe->callsBefore = OnvifStandIn_CallCount();
    probe->result = probe->row->call();
    probe->callsAfter = OnvifStandIn_CallCount();
}

TEST_F(LibraryCallsFromCallbacksTest, NoExportReachesTheLibraryFromInsideAStreamDataCallback) {
    static LoginOutputRecord record;
    static DeviceSearchInfo devices[KVEX_SEARCH_MAX_DEVICES];
    static int32_t count;
    static PtzCtrlParam param;
    const AnyExport rows[] = {
        {"Kvex_LoginDevice", [] { return int64_t{Kvex_LoginDevice(1, 2, 3, 4, &record, 5)}; }, 0},
        {"Kvex_Logout", [] { return int64_t{Kvex_Logout(kLoginA)}; }, 0},
        {"Kvex_SearchDevice",
         [] { return int64_t{Kvex_SearchDevice(devices, &count, 0)}; }, 0},
        {"Kvex_SendPtzCtrl",
         [] { return int64_t{Kvex_SendPtzCtrl(kLoginA, 0, 1, &param, 0, 0, 0)}; }, 0},
        {"Kvex_SynDeviceTime", [] { return int64_t{Kvex_SynDeviceTime(kLoginA)}; }, 0},
        {"Kvex_InitSDK", [] { return int64_t{Kvex_InitSDK(9)}; }, 0},
        {"Kvex_UnInitSDK", [] { Kvex_UnInitSDK(); return int64_t{0}; }, 0},
        // These two work from inside, but leave their library calls for
        // after the delivery.
        {"Kvex_StartRealPlay",
         [] { return int64_t{Kvex_StartRealPlay(kLoginA, 2, 0, 0, nullptr, 0, 0)}; }, 2},
        {"Kvex_StopRealPlay", [] { return int64_t{Kvex_StopRealPlay(1, 0, 0)}; }, 1},
    };
    for (const AnyExport &row : rows) {
        SCOPED_TRACE(row.name);
        Kvex_UnInitSDK();
        OnvifStandIn_Reset();
        ASSERT_TRUE(Kvex_InitSDK(0));
        AnyExportProbe probe;
        probe.row = &row;
        ASSERT_EQ(Kvex_StartRealPlay(kLoginA, 1, 0, 0, &anyExportCallback,
                                     reinterpret_cast<uintptr_t>(&probe), 0),
                  1);
        const uint32_t stream = startResult(0);
        withinDeadline(row.name, [stream] { OnvifStandIn_FireStreamData(stream, 0, 1, 1, 0); });
        ASSERT_EQ(probe.runs.load(), 1);
        EXPECT_EQ(probe.result, row.expected);
        EXPECT_EQ(probe.callsAfter, probe.callsBefore)
            << "the library was called from inside the delivery";
        // Nothing was shut down: the adapter still has its view and numbers on.
        EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_UNINIT), 0);
        EXPECT_EQ(Kvex_StartRealPlay(kLoginA, 3, 0, 0, nullptr, 0, 0), row.expected == 2 ? 3 : 2);
    }
}

// ---- a logout from inside a stream-exception callback ----

struct LogoutOnBreak {
    std::atomic<int> calls{0};
    std::atomic<int> logoutResult{-1};
};
LogoutOnBreak *gLogoutOnBreak = nullptr;

void KVEX_STDCALL logoutOnBreak(int32_t, int32_t reason, uintptr_t) {
    LogoutOnBreak *self = gLogoutOnBreak;
    if (self == nullptr || reason != kOtherBreak || self->calls.fetch_add(1) != 0)
        return;
    self->logoutResult.store(Kvex_Logout(kLoginA));
}

TEST_F(LibraryCallsFromCallbacksTest, ALogoutFromABreakReportedDuringAReopenDoesNotWaitForIt) {
    LogoutOnBreak probe;
    gLogoutOnBreak = &probe;
    Kvex_SetMessageCallback(KVEX_MSG_STREAM_EXCEPTION, kvextest::asMessageCallback(&logoutOnBreak), 0);
    StreamDataRecorder view;
    ASSERT_EQ(view.start(kLoginA, 1), 1);
    const uint32_t first = startResult(0);
    // The worker's reopen opens a stream that the library reports broken
    // (reason 3) from another thread while the open waits for that report.
    OnvifStandIn_BreakNextOpen(kOtherBreak);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(first, ONVIF_SDK_REASON_REOPEN, 0), 1);
    mustHappen("the reopen's break reaching the application",
               [&] { return probe.calls.load() > 0; });
    mustHappen("Kvex_Logout from inside the stream-exception callback",
               [&] { return probe.logoutResult.load() >= 0; });
    EXPECT_EQ(probe.logoutResult.load(), 1);
    // Nothing more is opened on the login. The reopen closed what it opened
    // if the logout came while it was inside the library; else the view
    // holds that stream until it is stopped. Either way it is closed once.
    mustHappen("the reopen returning", [] { return startResult(1) != 0; });
    const uint32_t fresh = startResult(1);
    const int32_t afterLogout = startsOn(kLoginA);
    std::this_thread::sleep_for(milliseconds(600));
    EXPECT_EQ(startsOn(kLoginA), afterLogout) << "a stream was opened on a logged-out login";
    withinDeadline("Kvex_StopRealPlay after the logout",
                   [] { EXPECT_EQ(Kvex_StopRealPlay(1, 0, 0), 1); });
    EXPECT_TRUE(eventually([fresh] { return stopIndexOf(fresh) >= 0; }))
        << "the stream the reopen opened was never closed";
    int32_t closes = 0;
    for (const OnvifStandInCall &call : callsOf(kStop))
        closes += static_cast<uint32_t>(call.args[0]) == fresh ? 1 : 0;
    EXPECT_EQ(closes, 1);
    withinDeadline("Kvex_UnInitSDK after the logout", [] { Kvex_UnInitSDK(); });
    gLogoutOnBreak = nullptr;
}

// ---- shutdown, logout and starts from inside the other callbacks ----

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

// What the callbacks below do: shut down, log kLoginA out, or start a view
// on kLoginA's channel 9 that delivers to g_startedView.
enum class Action { ShutDown, LogOut, Start };
std::atomic<Action> g_action{Action::LogOut};
std::atomic<int> g_calls{0};
std::atomic<int32_t> g_logoutResult{-1};
StreamDataRecorder *g_startedView = nullptr;
std::thread::id g_actingThread;            // written before g_started
std::atomic<int32_t> g_started{-1};        // the start's play handle

void act() {
    g_calls.fetch_add(1);
    switch (g_action.load()) {
    case Action::ShutDown:
        Kvex_UnInitSDK();
        break;
    case Action::LogOut:
        g_logoutResult.store(Kvex_Logout(kLoginA));
        break;
    case Action::Start:
        g_actingThread = std::this_thread::get_id();
        g_started.store(Kvex_StartRealPlay(kLoginA, 9, 0, 0, &StreamDataRecorder::callback,
                                           g_startedView->user(), 0));
        break;
    }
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
        return OnvifStandIn_FireEvent(kLoginA, &event, 0);
    case Kind::Connection:
        return OnvifStandIn_FireConnection(1, 2, 3, 0);
    case Kind::StreamException:
        return OnvifStandIn_FireStreamDisconnect(otherStream, 3, 0);  // reported, not reopened
    }
    return 0;
}

TEST_F(LibraryCallsFromCallbacksTest, ShutdownFromInsideAnyCallbackDoesNothing) {
    for (const CallbackRow &row : kCallbackKinds) {
        SCOPED_TRACE(row.name);
        Kvex_UnInitSDK();
        OnvifStandIn_Reset();
        ASSERT_TRUE(Kvex_InitSDK(0));
        g_action.store(Action::ShutDown);
        g_calls.store(0);
        registerActing(row.kind);
        StreamDataRecorder view;
        ASSERT_EQ(view.start(kLoginA, 1), 1);
        const uint32_t stream = startResult(0);
        withinDeadline(row.name, [&] { ASSERT_EQ(fire(row.kind, stream), 1); });
        EXPECT_EQ(g_calls.load(), 1);
        EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_UNINIT), 0);
        // The adapter is the same: its view still receives, numbers go on.
        ASSERT_EQ(OnvifStandIn_FireStreamData(stream, 0, 7, 8, 0), 1);
        EXPECT_EQ(view.count(), 1u);
        EXPECT_EQ(Kvex_StartRealPlay(kLoginA, 2, 0, 0, nullptr, 0, 0), 2);
    }
    g_action.store(Action::LogOut);
}

TEST_F(LibraryCallsFromCallbacksTest, ALogoutFromInsideACallbackDoesNotWaitForAReopenOfItsLogin) {
    for (const CallbackRow &row : kCallbackKinds) {
        SCOPED_TRACE(row.name);
        Kvex_UnInitSDK();
        OnvifStandIn_Reset();
        ASSERT_TRUE(Kvex_InitSDK(0));
        g_action.store(Action::LogOut);
        g_calls.store(0);
        g_logoutResult.store(-1);
        exceptions.registerSelf();
        StreamDataRecorder view, other;
        ASSERT_EQ(view.start(kLoginA, 1), 1);
        ASSERT_EQ(other.start(kLoginA + 1, 2), 2);
        const uint32_t stream = startResult(0), otherStream = startResult(1);
        // The view's reopen enters the library and is held there.
        OnvifStandIn_HoldNextCall(kStart);
        ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(stream, ONVIF_SDK_REASON_REOPEN, 0), 1);
        ASSERT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStart) == 3; }));
        registerActing(row.kind);
        auto fired = std::async(std::launch::async, [&] { return fire(row.kind, otherStream); });
        const bool returned = fired.wait_for(milliseconds(3000)) == std::future_status::ready;
        OnvifStandIn_ReleaseHeld(kStart);
        EXPECT_TRUE(returned) << "the logout waited for the reopen held in the library";
        EXPECT_EQ(fired.get(), 1);
        EXPECT_EQ(g_calls.load(), 1);
        EXPECT_EQ(g_logoutResult.load(), 1);
        // The reopen sees the logout when it returns: what it opened is closed.
        EXPECT_TRUE(eventually([] {
            const uint32_t fresh = startResult(2);
            return fresh != 0 && kvextest::stopCalledFor(fresh) && OnvifStandIn_StreamOpen(fresh) == 0;
        }));
        Kvex_UnInitSDK();
    }
}

// The header's promise for a start from inside any callback: its play
// handle at once, its stream opened a moment later on a thread of the
// library, never on the callback's thread (which may be the one that would
// carry the open). Stream-data callbacks are above; these are the others.
TEST_F(LibraryCallsFromCallbacksTest, AStartFromInsideAnyOtherCallbackOpensOnAnAdapterThread) {
    for (const CallbackRow &row : kCallbackKinds) {
        SCOPED_TRACE(row.name);
        Kvex_UnInitSDK();
        OnvifStandIn_Reset();
        ASSERT_TRUE(Kvex_InitSDK(0));
        {
            std::lock_guard<std::mutex> lock(gStartThreadsMutex);
            gStartThreads.clear();
        }
        OnvifStandIn_SetCallHook(kStart, &noteStartThread, 0);
        StreamDataRecorder view, started;
        g_startedView = &started;
        g_action.store(Action::Start);
        g_calls.store(0);
        g_started.store(-1);
        ASSERT_EQ(view.start(kLoginA, 1), 1);
        const uint32_t stream = startResult(0);
        registerActing(row.kind);
        withinDeadline(row.name, [&] { ASSERT_EQ(fire(row.kind, stream), 1); });
        ASSERT_EQ(g_calls.load(), 1);
        EXPECT_EQ(g_started.load(), 2) << "the start from inside did not give the next handle";
        ASSERT_TRUE(eventually([] { return startResult(1) != 0; }))
            << "the view started from inside never had its stream opened";
        EXPECT_EQ(startChannel(1), 9);
        EXPECT_FALSE(startCalledOn(g_actingThread))
            << "the start from inside opened its stream on the callback's thread";
        const uint32_t fresh = startResult(1);
        EXPECT_TRUE(eventually([&] {
            OnvifStandIn_FireStreamData(fresh, 0, 2, 1, 0);
            return started.count() > 0;
        })) << "the view started from inside never received data";
        if (started.count() > 0) {
            EXPECT_EQ(started.calls()[0].playHandle, 2);
        }
        OnvifStandIn_SetCallHook(kStart, nullptr, 0);
        Kvex_UnInitSDK();
        g_startedView = nullptr;
    }
    g_action.store(Action::LogOut);
}

}  // namespace
