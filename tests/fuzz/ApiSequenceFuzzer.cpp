// API-sequence fuzzer: each input is a program of calls of the 28 exports and
// of the stand-in's control interface (scripted answers and failures, held
// calls, handler firings with odd values, stream breaks with any reason,
// streams that break before their open returns, stream handles handed out
// again, cameras away, logouts from inside stream-exception callbacks; an export or the library's own reopen held inside a
// library call while another move runs), ended by stopping every view and
// Kvex_UnInitSDK. Built with ASan and UBSan; the rules that the
// sanitizers cannot see (FuzzApplication, StreamLedger) end the process
// with a message.
//
// Runs are kept apart: each input starts with no adapter and a reset
// stand-in, and every thread it starts has ended when it returns.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "FuzzApplication.h"
#include "FuzzInput.h"
#include "KvexOnvif.h"
#include "OnvifStandIn.h"
#include "OnvifStandInStreams.h"
#include "StreamLedger.h"
#include "OnvifValues.h"

namespace kvexfuzz {
namespace {

constexpr int kMaxOps = 64;

// KVEX_FUZZ_SKIP, a comma-separated list of the names below, leaves some
// moves out, to look past a known finding: uninit-race (Kvex_UnInitSDK
// beside a held export), inside-callback (starts and stops from inside a
// stream-data callback), reuse (closed stream handles handed out again),
// init-race (a connection notice while Kvex_InitSDK is held inside a
// registration), closed-twice and reopened-after-logout (two of the
// journal checks).
bool skipped(const char *name) {
    const char *list = std::getenv("KVEX_FUZZ_SKIP");
    if (list == nullptr)
        return false;
    const size_t length = std::strlen(name);
    for (const char *p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name)) {
        const bool starts = p == list || p[-1] == ',';
        const bool ends = p[length] == '\0' || p[length] == ',';
        if (starts && ends)
            return true;
    }
    return false;
}

constexpr int32_t kMaxJobDeliveries = 40;

struct Run {
    FuzzInput &in;
    std::vector<int32_t> logins;  // handles Kvex_LoginDevice returned
    std::vector<int32_t> jobs;    // OnvifStandIn_BeginStreamData jobs not yet waited for
    kvextest::StreamLedger ledger;
};

// A login handle: mostly one the application got, sometimes any value.
int32_t chooseLogin(Run &run) {
    if (!run.logins.empty() && run.in.pick(4) != 0)
        return run.logins[run.in.pick(static_cast<uint32_t>(run.logins.size()))];
    return run.in.oddInt();
}

View *chooseView(Run &run) {
    const auto &views = app().views();
    if (views.empty())
        return nullptr;
    return views[run.in.pick(static_cast<uint32_t>(views.size()))].get();
}

// A stream handle: mostly one the stand-in has open, else any value.
uint32_t chooseStream(Run &run) {
    std::array<uint32_t, 64> open{};
    const int32_t n = OnvifStandIn_OpenStreams(open.data(), static_cast<int32_t>(open.size()));
    const int32_t listed = n < 64 ? n : 64;
    if (listed > 0 && run.in.pick(4) != 0)
        return open[run.in.pick(static_cast<uint32_t>(listed))];
    if (run.in.flag())
        return 0x5001u + run.in.byte();  // near the handles the stand-in hands out
    return static_cast<uint32_t>(run.in.oddInt());
}

uint32_t chooseFlags(Run &run) {
    return run.in.pick(4) == 0 ? ONVIF_STANDIN_NULL_USER : 0u;
}

uintptr_t chooseMessageUser(Run &run) {
    if (run.in.pick(3) != 0)
        return messageUserTag();
    uintptr_t user = run.in.oddPointerSized();
    return looksLikeTag(user) ? user ^ 0x10000u : user;
}

// ---- the operations --------------------------------------------------------

void opInit(Run &run) {
    app().adapterCreated();
    Kvex_InitSDK(run.in.oddInt());
}

void stopAll(Run &run) {
    for (const auto &view : app().views()) {
        if (view->generation == app().generation())
            app().stop(*view);
    }
    (void)run;
}

void waitJobs(Run &run) {
    for (int32_t job : run.jobs)
        OnvifStandIn_WaitJob(job);
    run.jobs.clear();
}

// The library may close a stopped view's stream a moment later on a thread
// of its own (a stop from inside a callback); once every view is stopped it
// gets this long to do so. (Broken streams, closed at their device's next
// retry, are not waited for: the ledger leaves them out.)
constexpr auto kSettleLimit = std::chrono::milliseconds(200);

void settle(Run &run) {
    const auto deadline = std::chrono::steady_clock::now() + kSettleLimit;
    std::vector<uint32_t> open;
    while (!(open = run.ledger.openNow()).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!open.empty() && std::getenv("KVEX_FUZZ_TRACE") != nullptr)
        std::fprintf(stderr, "settle: %zu streams still open, first %#x\n", open.size(), open[0]);
}

void uninit(Run &run, bool stopViewsFirst) {
    waitJobs(run);
    if (stopViewsFirst) {
        stopAll(run);
        settle(run);
    }
    Kvex_UnInitSDK();
    app().adapterDestroyed();
    run.ledger.uninitialised(stopViewsFirst);
}

void opUninit(Run &run) { uninit(run, run.in.flag()); }

void opSetMessageCallback(Run &run) {
    static const int32_t kTypes[] = {KVEX_MSG_ALARM, KVEX_MSG_DISCONNECT,
                                     KVEX_MSG_STREAM_EXCEPTION};
    const uint32_t which = run.in.pick(5);
    const int32_t type = which < 3 ? kTypes[which] : run.in.oddInt();
    KvexMessageCallback callback = nullptr;
    if (run.in.pick(4) != 0) {
        switch (type) {
        case KVEX_MSG_ALARM: callback = FuzzApplication::alarmCallback(); break;
        case KVEX_MSG_DISCONNECT: callback = FuzzApplication::disconnectCallback(); break;
        case KVEX_MSG_STREAM_EXCEPTION: callback = FuzzApplication::exceptionCallback(); break;
        default: break;  // an unknown type: the library must ignore it, never call it
        }
    }
    app().adapterCreated();
    Kvex_SetMessageCallback(type, callback, chooseMessageUser(run));
}

void opLogin(Run &run) {
    LoginOutputRecord record;
    std::memset(&record, 0xA5, sizeof record);
    const bool withRecord = run.in.pick(5) != 0;
    const uintptr_t first = run.in.oddPointerSized(), second = run.in.oddPointerSized();
    app().adapterCreated();
    const int32_t login = Kvex_LoginDevice(first, second, 0, 0, withRecord ? &record : nullptr,
                                           run.in.oddPointerSized());
    if (!withRecord && login != 0)
        finding("a login without a record succeeded", login);
    if (login == 0)
        return;
    if (record.first != 1 || record.second != 2)
        finding("login record not filled", record.first, record.second);
    for (uint8_t b : record.reserved) {
        if (b != 0xA5)
            finding("login record's reserved bytes written", b);
    }
    run.logins.push_back(login);
    run.ledger.loggedIn(login);
}

void opLogout(Run &run) {
    const int32_t login = chooseLogin(run);
    app().adapterCreated();
    const int32_t result = Kvex_Logout(login);
    if (result != 0 && result != 1)
        finding("Kvex_Logout result not 0 or 1", result);
    run.ledger.loggedOut(login);
}

View &makeView(Run &run) {
    const int32_t login = chooseLogin(run);
    const int32_t channel = run.in.pick(3) == 0 ? run.in.oddInt() : run.in.pick(4);
    const int32_t streamType = run.in.pick(3) == 0 ? run.in.oddInt() : run.in.pick(5);
    View &view = app().newView(login, channel, streamType, run.in.pick(6) != 0);
    view.action = static_cast<InsideAction>(
        run.in.pick(4) == 0 ? run.in.pick(static_cast<uint32_t>(InsideAction::Count)) : 0);
    if (skipped("inside-callback"))
        view.action = InsideAction::None;
    if (view.action == InsideAction::StartOther) {
        View &other = app().newView(login, channel ^ 1, streamType, true);
        view.other = &other;
    } else if (view.action == InsideAction::StopOther) {
        view.other = chooseView(run);
    }
    return view;
}

void startView(Run &run, View &view) {
    run.ledger.applicationStart(view.login);
    if (view.other != nullptr && view.action == InsideAction::StartOther)
        run.ledger.applicationStart(view.other->login);
    app().adapterCreated();
    app().start(view);
    run.ledger.applicationStartReturned(view.login);
    if (view.other != nullptr && view.action == InsideAction::StartOther)
        run.ledger.applicationStartReturned(view.other->login);
}

void opStart(Run &run) { startView(run, makeView(run)); }

void opStop(Run &run) {
    app().adapterCreated();
    if (run.in.pick(4) == 0) {
        app().stopHandle(run.in.oddInt());
        return;
    }
    if (View *view = chooseView(run))
        app().stop(*view);
}

void opStopTwiceAtOnce(Run &run) {
    View *view = chooseView(run);
    if (view == nullptr)
        return;
    app().adapterCreated();
    std::thread other([view] { app().stop(*view); });
    app().stop(*view);
    other.join();
}

void opPtz(Run &run) {
    PtzCtrlParam param;
    run.in.bytes(&param, sizeof param);
    const int32_t login = chooseLogin(run);
    const int32_t command = run.in.pick(3) == 0 ? run.in.oddInt() : run.in.pick(40);
    app().adapterCreated();
    Kvex_SendPtzCtrl(login, run.in.oddInt(), command, run.in.pick(6) == 0 ? nullptr : &param,
                     0, 0, run.in.byte());
}

void opSearch(Run &run) {
    const int32_t records = static_cast<int32_t>(run.in.pick(130));
    std::vector<ONVIF_SDK_DeviceInfo> scripted(static_cast<size_t>(records));
    for (ONVIF_SDK_DeviceInfo &record : scripted) {
        if (run.in.flag())
            run.in.bytes(&record, sizeof record);
        else
            std::memset(&record, run.in.byte(), sizeof record);  // unterminated texts
    }
    OnvifStandIn_SetSearchResult(scripted.data(), records,
                              run.in.flag() ? records : run.in.oddInt());
    std::vector<DeviceSearchInfo> devices(KVEX_SEARCH_MAX_DEVICES);
    int32_t count = -7;
    const uint32_t nulls = run.in.pick(6);
    app().adapterCreated();
    const bool ok = Kvex_SearchDevice(nulls == 1 ? nullptr : devices.data(),
                                      nulls == 2 ? nullptr : &count, run.in.oddInt());
    if (ok && (count < 0 || count > KVEX_SEARCH_MAX_DEVICES))
        finding("search count outside 0..100", count);
}

void opTimeSync(Run &run) {
    std::array<uint8_t, 160> bytes{};
    run.in.bytes(bytes.data(), bytes.size());
    OnvifStandIn_SetConfigBytes(bytes.data(), static_cast<int32_t>(run.in.pick(161)));
    const int32_t login = chooseLogin(run);
    app().adapterCreated();
    Kvex_SynDeviceTime(login);
}

void opInert(Run &run) {
    const uintptr_t a = run.in.oddPointerSized(), b = run.in.oddPointerSized();
    app().adapterCreated();
    bool failed = false;
    switch (run.in.pick(18)) {
    case 0: failed = Kvex_StartTalk(a, b, a, b) != 0; break;
    case 1: failed = Kvex_StopTalk(a, b); break;
    case 2: failed = Kvex_SendTalkData(a, b, a) != 0; break;
    case 3: failed = Kvex_GetDevConfig(a, b, a, b, a, b, a, 1); break;
    case 4: failed = Kvex_SetDevConfig(a, b, a, b, a, 1); break;
    case 5: failed = Kvex_MakeKeyFrame(a, b, a); break;
    case 6: failed = Kvex_QueryRecrodFile(a, b, a) != 0; break;
    case 7: failed = Kvex_PlaybackByRecordFile(a, b, a, b, a, b) != 0; break;
    case 8: failed = Kvex_DownLoadByRecordFile(a, b, a, b, a, b) != 0; break;
    case 9: failed = Kvex_PlaybackByTime(a, b, a, b, a, b, a) != 0; break;
    case 10: failed = Kvex_PlaybackControl(a, b, a); break;
    case 11: failed = Kvex_PausePlayback(a, b, a, 1); break;
    case 12: failed = Kvex_StopPlayback(a, b, a); break;
    case 13: failed = Kvex_StopDownLoad(a, b, a); break;
    case 14: failed = Kvex_SeekPlayBack(a, b, a, b, a); break;
    case 15: failed = Kvex_IoControl(); break;
    case 16: failed = KVEX_InitP2PServerAddress(); break;
    default: failed = KVEX_MouseClick(); break;
    }
    if (failed)
        finding("an inert export did not fail");
}

// Scripted answers. Login and StartRealPlay get 0 (failure) only: a handle
// still in use is never handed out again by a sound library.
void opScript(Run &run) {
    static const int32_t kOps[] = {
        ONVIF_STANDIN_OP_INIT,         ONVIF_STANDIN_OP_UNINIT,          ONVIF_STANDIN_OP_LOGIN,
        ONVIF_STANDIN_OP_LOGOUT,       ONVIF_STANDIN_OP_SET_EVENT_CB,    ONVIF_STANDIN_OP_GET_CONFIG,
        ONVIF_STANDIN_OP_SET_CONFIG,   ONVIF_STANDIN_OP_PTZ_CONTROL,     ONVIF_STANDIN_OP_START_REAL_PLAY,
        ONVIF_STANDIN_OP_STOP_REAL_PLAY, ONVIF_STANDIN_OP_SEARCH_DEVICE, ONVIF_STANDIN_OP_SET_DISCONNECT_CB};
    const int32_t op = kOps[run.in.pick(sizeof kOps / sizeof kOps[0])];
    const bool handleOp = op == ONVIF_STANDIN_OP_LOGIN || op == ONVIF_STANDIN_OP_START_REAL_PLAY;
    std::array<int32_t, 8> values{};
    const auto count = static_cast<int32_t>(1 + run.in.pick(8));
    for (int32_t i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] = handleOp ? 0 : run.in.oddInt();
    if (run.in.pick(4) == 0 && !handleOp)
        OnvifStandIn_SetResult(op, values[0]);
    else
        OnvifStandIn_QueueResults(op, values.data(), count);
}

void opFireEvent(Run &run) {
    ONVIF_SDK_EventInfo event{};
    event.channel = run.in.pick(3) == 0 ? run.in.oddInt() : run.in.pick(33);
    event.kind = run.in.pick(3) == 0 ? run.in.oddInt() : run.in.pick(14);
    event.state = run.in.pick(3) == 0 ? run.in.oddInt() : run.in.pick(2);
    const bool nullEvent = run.in.pick(8) == 0;
    OnvifStandIn_FireEvent(chooseLogin(run), nullEvent ? nullptr : &event, chooseFlags(run));
}

void opBreak(Run &run) {
    const uint32_t stream = chooseStream(run);
    const int32_t reason = run.in.pick(2) == 0 ? ONVIF_SDK_REASON_REOPEN : run.in.oddInt();
    if (reason == ONVIF_SDK_REASON_REOPEN)
        run.ledger.breaking(stream);
    OnvifStandIn_FireStreamDisconnect(stream, reason, chooseFlags(run));
}

void opFireConnection(Run &run) {
    OnvifStandIn_FireConnection(run.in.oddPointerSized(), run.in.oddPointerSized(),
                             run.in.oddPointerSized(), chooseFlags(run));
}

// One delivery on a stream; if the stream's latest open was for exactly one
// live view (same login, channel and stream type), no other view may get it.
void opFireData(Run &run) {
    const uint32_t stream = chooseStream(run);
    const uintptr_t tag = app().nextTag();
    const uint32_t flags = chooseFlags(run) | (run.in.pick(4) == 0 ? ONVIF_STANDIN_EVEN_IF_CLOSED : 0u);
    OnvifStandIn_FireStreamData(stream, run.in.oddInt(), tag, run.in.oddPointerSized(), flags);
    View *receiver = app().receiverOf(tag);
    if (receiver == nullptr)
        return;
    const int32_t login = OnvifStandIn_LoginOfStream(stream);
    if (receiver->login != login)
        finding("stream data of one login's stream reached a view of another",
                receiver->playHandle.load(), static_cast<long long>(stream));
}

void opBeginData(Run &run) {
    const uint32_t stream = chooseStream(run);
    const uint32_t flags = run.in.flag() ? ONVIF_STANDIN_EVEN_IF_CLOSED : 0u;
    run.jobs.push_back(OnvifStandIn_BeginStreamData(stream, run.in.byte(), 1,
                                                 static_cast<int32_t>(run.in.pick(kMaxJobDeliveries)),
                                                 flags));
}

// Stream handles handed out again (the latest stopped one first), on or off.
void opReuseStreams(Run &run) {
    if (!skipped("reuse"))
        OnvifStandIn_ReuseStreamHandles(run.in.flag() ? 1 : 0);
}

// The next stream opened breaks before its open returns.
void opBreakNextOpen(Run &run) {
    const int32_t reason = run.in.pick(2) == 0 ? ONVIF_SDK_REASON_REOPEN : run.in.oddInt();
    if (reason == ONVIF_SDK_REASON_REOPEN)
        run.ledger.nextOpenBreaks();
    OnvifStandIn_BreakNextOpen(reason);
}

// The next stream-exception callback logs a login out from inside; the
// break that fires it comes now (an open stream, another reason), from the
// next open (which may be the library's reopen of that login, reporting the
// break while it is inside its open), or from a later move.
void opLogoutOnBreak(Run &run) {
    const int32_t login = chooseLogin(run);
    app().logoutOnNextBreak(login);
    switch (run.in.pick(3)) {
    case 0: OnvifStandIn_FireStreamDisconnect(chooseStream(run), 3, 0); break;
    case 1: OnvifStandIn_BreakNextOpen(3); break;
    default: break;
    }
}

// Every open stream of the login breaks with the reopen reason.
void breakStreamsOf(Run &run, int32_t login) {
    std::array<uint32_t, 64> open{};
    const int32_t n = OnvifStandIn_OpenStreams(open.data(), static_cast<int32_t>(open.size()));
    for (int32_t i = 0; i < n && i < 64; ++i) {
        if (OnvifStandIn_LoginOfStream(open[static_cast<size_t>(i)]) == login)
            run.ledger.breaking(open[static_cast<size_t>(i)]);
    }
    OnvifStandIn_BreakStreamsOf(login, ONVIF_SDK_REASON_REOPEN);
}

// A camera goes away (a reboot: every stream of it breaks, opens fail,
// without delay) or comes back.
void opCameraAway(Run &run) {
    const int32_t login = chooseLogin(run);
    const bool away = run.in.flag();
    OnvifStandIn_SetLoginAway(login, away ? 0 : -1);
    if (away && run.in.flag())
        breakStreamsOf(run, login);
}

void opWaitJobs(Run &run) { waitJobs(run); }

void runPlainOp(Run &run, uint32_t code);

// Two things at once: an export held inside one library call on a thread of
// its own while another operation runs; then the call is let go.
void opRace(Run &run) {
    struct Held {
        int32_t op;
        int which;
    };
    static const Held kHeld[] = {
        {ONVIF_STANDIN_OP_START_REAL_PLAY, 0}, {ONVIF_STANDIN_OP_STOP_REAL_PLAY, 1},
        {ONVIF_STANDIN_OP_LOGIN, 2},           {ONVIF_STANDIN_OP_LOGOUT, 3},
        {ONVIF_STANDIN_OP_SEARCH_DEVICE, 4},   {ONVIF_STANDIN_OP_SET_EVENT_CB, 5},
        {ONVIF_STANDIN_OP_SET_DISCONNECT_CB, 5}, {ONVIF_STANDIN_OP_INIT, 5},
        {ONVIF_STANDIN_OP_GET_CONFIG, 6},      {ONVIF_STANDIN_OP_PTZ_CONTROL, 7},
        {ONVIF_STANDIN_OP_START_REAL_PLAY, 8}, {ONVIF_STANDIN_OP_STOP_REAL_PLAY, 8}};
    const Held held = kHeld[run.in.pick(sizeof kHeld / sizeof kHeld[0])];
    const bool initHeld = held.which == 5;
    View *startView = nullptr;
    View *stopView = nullptr;
    if (held.which == 0)
        startView = &makeView(run);
    if (held.which == 1 && (stopView = chooseView(run)) == nullptr)
        return;
    // 8: the held call is the library's own reopen, after a break.
    const uint32_t broken = held.which == 8 ? chooseStream(run) : 0u;
    const int32_t login = chooseLogin(run);
    const int32_t initValue = run.in.oddInt();
    const uint32_t concurrent = run.in.byte();
    const bool uninitMeanwhile = run.in.pick(4) == 0 && !skipped("uninit-race");

    const int32_t before = OnvifStandIn_CountCalls(held.op);
    OnvifStandIn_HoldNextCall(held.op);
    app().adapterCreated();
    if (startView != nullptr)
        run.ledger.applicationStart(startView->login);
    std::thread inside([&] {
        switch (held.which) {
        case 0: app().start(*startView); break;
        case 1: app().stop(*stopView); break;
        case 2: {
            LoginOutputRecord record{};
            Kvex_LoginDevice(1, 2, 3, 4, &record, 0);
            break;
        }
        case 3: Kvex_Logout(login); break;
        case 4: {
            std::vector<DeviceSearchInfo> devices(KVEX_SEARCH_MAX_DEVICES);
            int32_t count = 0;
            Kvex_SearchDevice(devices.data(), &count, 0);
            break;
        }
        case 5: Kvex_InitSDK(initValue); break;
        case 8:
            run.ledger.breaking(broken);
            OnvifStandIn_FireStreamDisconnect(broken, ONVIF_SDK_REASON_REOPEN, 0);
            break;
        case 6: Kvex_SynDeviceTime(login); break;
        default: {
            PtzCtrlParam param{};
            Kvex_SendPtzCtrl(login, 0, 1, &param, 0, 0, 0);
            break;
        }
        }
    });
    // Until the held call has come in (bounded: the export may fail before).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (OnvifStandIn_CountCalls(held.op) == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    std::atomic<bool> meanwhileDone{false};
    std::thread meanwhile([&] {
        if (uninitMeanwhile) {
            Kvex_UnInitSDK();
        } else if (!(initHeld && concurrent % 8 == 0 && skipped("init-race"))) {
            runPlainOp(run, concurrent);
        }
        meanwhileDone.store(true);
    });
    // The other operation may rightly wait for the held call: give it a
    // moment, then let the held call go either way.
    const auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    while (!meanwhileDone.load() && std::chrono::steady_clock::now() < grace)
        std::this_thread::yield();
    OnvifStandIn_ReleaseHeld(held.op);
    meanwhile.join();
    inside.join();
    if (startView != nullptr)
        run.ledger.applicationStartReturned(startView->login);
    if (uninitMeanwhile) {
        // The held export may have created a fresh adapter after the
        // shutdown: end that one too. The views of both are gone, and the
        // streams of these lifetimes are not checked for leaks.
        waitJobs(run);
        Kvex_UnInitSDK();
        app().adapterDestroyed();
        run.ledger.uninitialised(false);
    }
}

// Operations that may run beside a held call (no race inside a race; no
// operation that reads the rest of the input on another thread). The main
// thread waits meanwhile, so the view list holds still.
void runPlainOp(Run &run, uint32_t code) {
    switch (code % 10) {
    case 0: OnvifStandIn_FireConnection(80, 0, 80, 0); break;
    case 1: Kvex_InitSDK(0); break;
    case 2: Kvex_SetMessageCallback(KVEX_MSG_STREAM_EXCEPTION, FuzzApplication::exceptionCallback(), messageUserTag()); break;
    case 3: {
        std::array<uint32_t, 8> open{};
        const int32_t n = OnvifStandIn_OpenStreams(open.data(), 8);
        for (int32_t i = 0; i < n && i < 8; ++i)
        {
            run.ledger.breaking(open[static_cast<size_t>(i)]);
            OnvifStandIn_FireStreamDisconnect(open[static_cast<size_t>(i)], ONVIF_SDK_REASON_REOPEN, 0);
        }
        break;
    }
    case 4: {
        std::array<uint32_t, 8> open{};
        const int32_t n = OnvifStandIn_OpenStreams(open.data(), 8);
        for (int32_t i = 0; i < n && i < 8; ++i)
            OnvifStandIn_FireStreamData(open[static_cast<size_t>(i)], 0, 1, 1, 0);
        break;
    }
    case 5: {
        ONVIF_SDK_EventInfo event{1, 4, 0};
        OnvifStandIn_FireEvent(0x1001, &event, 0);
        break;
    }
    case 6:
        Kvex_Logout(0x1001);
        run.ledger.loggedOut(0x1001);
        break;
    case 7:
        run.ledger.nextOpenBreaks();
        OnvifStandIn_BreakNextOpen(ONVIF_SDK_REASON_REOPEN);
        break;
    case 8: stopAll(run); break;
    default:
        for (const auto &view : app().views()) {
            if (view->generation == app().generation()) {
                Kvex_Logout(view->login);
                run.ledger.loggedOut(view->login);
            }
        }
        break;
    }
}

using Op = void (*)(Run &);
// Names for KVEX_FUZZ_TRACE, in the order of kOps.
constexpr const char *kOpNames[] = {
    "init",   "uninit",   "set-callback", "login",     "logout",  "start",  "start",
    "stop",   "stop-twice-at-once", "ptz", "search",   "time-sync", "inert", "script",
    "fire-event", "break", "break", "fire-connection", "fire-data", "fire-data",
    "begin-data", "reuse-streams", "camera-away", "wait-jobs", "race", "break-next-open",
    "logout-on-break"};
constexpr Op kOps[] = {
    opInit,      opUninit,      opSetMessageCallback, opLogin,        opLogout,
    opStart,     opStart,       opStop,               opStopTwiceAtOnce, opPtz,
    opSearch,    opTimeSync,    opInert,              opScript,       opFireEvent,
    opBreak,     opBreak,       opFireConnection,     opFireData,     opFireData,
    opBeginData, opReuseStreams, opCameraAway,        opWaitJobs,     opRace,
    opBreakNextOpen, opLogoutOnBreak,
};

}  // namespace
}  // namespace kvexfuzz

namespace kvexfuzz {
namespace {
Run *currentRun = nullptr;  // the input running now (one at a time)

void startedOn(int32_t login) {
    if (currentRun != nullptr)
        currentRun->ledger.loggedIn(login);
}

void loggedOutOn(int32_t login) {
    if (currentRun != nullptr)
        currentRun->ledger.loggedOut(login);
}
}  // namespace
}  // namespace kvexfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace kvexfuzz;
    FuzzInput in(data, size);
    Run run{in, {}, {}, {}};
    currentRun = &run;
    app().setStartedHook(&startedOn);
    app().setLoggedOutHook(&loggedOutOn);
    Kvex_UnInitSDK();
    OnvifStandIn_Reset();
    app().begin();
    run.ledger.begin();
    // Most runs start as an application would: initialised, with callbacks.
    if (in.pick(4) != 0) {
        Kvex_InitSDK(0);
        Kvex_SetMessageCallback(KVEX_MSG_STREAM_EXCEPTION, FuzzApplication::exceptionCallback(),
                                messageUserTag());
        Kvex_SetMessageCallback(KVEX_MSG_ALARM, FuzzApplication::alarmCallback(),
                                messageUserTag());
        Kvex_SetMessageCallback(KVEX_MSG_DISCONNECT, FuzzApplication::disconnectCallback(),
                                messageUserTag());
    }
    // KVEX_FUZZ_TRACE=1 prints the operations of each input as they run.
    static const bool trace = std::getenv("KVEX_FUZZ_TRACE") != nullptr;
    static_assert(sizeof kOpNames / sizeof kOpNames[0] == sizeof kOps / sizeof kOps[0],
                  "a name for every operation");
    for (int n = 0; n < kMaxOps && !in.done(); ++n) {
        const uint32_t op = in.pick(sizeof kOps / sizeof kOps[0]);
        if (trace)
            std::fprintf(stderr, "op %d: %s (journal %d)\n", n, kOpNames[op],
                         OnvifStandIn_CallCount());
        kOps[op](run);
    }
    uninit(run, true);
    for (const kvextest::LedgerProblem &problem : run.ledger.check()) {
        if (problem.what == kvextest::StreamLedger::kClosedTwice && skipped("closed-twice"))
            continue;
        if (problem.what == kvextest::StreamLedger::kReopenedAfterLogout &&
            skipped("reopened-after-logout"))
            continue;
        finding(problem.what.c_str(), problem.first, problem.second);
    }
    OnvifStandIn_Reset();
    currentRun = nullptr;
    return 0;
}
