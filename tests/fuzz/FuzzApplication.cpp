#include "FuzzApplication.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "OnvifStandIn.h"
#include "OnvifValues.h"

namespace kvexfuzz {

namespace {

// User data of the message callbacks: a recognisable value carrying the
// adapter lifetime it was registered in.
constexpr uintptr_t kTagMagic = 0x7A5E0000u;
std::atomic<uintptr_t> nextDeliveryTag{1};
std::atomic<uintptr_t> watchedTag{0};
std::atomic<View *> watchedReceiver{nullptr};

void checkMessageUser(uintptr_t user, const char *what) {
    if ((user & 0xFFFF0000u) != kTagMagic)
        return;  // registered with an odd value: nothing to compare
    const auto generation = static_cast<int>(user & 0xFFFFu);
    if (generation != (app().generation() & 0xFFFF))
        finding(what, generation, app().generation() & 0xFFFF);
    if (app().uninitialised())
        finding("message callback after Kvex_UnInitSDK returned", generation);
}

void KVEX_STDCALL onAlarm(int32_t login, int32_t code, const uint8_t *states, int32_t length,
                          uintptr_t user) {
    checkMessageUser(user, "alarm callback of a destroyed adapter");
    if (length != 32 || states == nullptr)
        finding("alarm callback without 32 states", length);
    if (code != 0 && code != 1 && code != 2 && code != 3 && code != 5)
        finding("alarm code outside the interface", code, login);
    for (int i = 0; i < 32; ++i) {
        if (states[i] > 1)
            finding("alarm state not 0 or 1", i, states[i]);
    }
}

void KVEX_STDCALL onDisconnect(uintptr_t, uintptr_t, uintptr_t, uintptr_t user) {
    checkMessageUser(user, "disconnect callback of a destroyed adapter");
}

void KVEX_STDCALL onStreamException(int32_t playHandle, int32_t reason, uintptr_t user) {
    checkMessageUser(user, "stream exception callback of a destroyed adapter");
    if (reason == ONVIF_SDK_REASON_REOPEN)
        finding("reason 7 reported to the application", playHandle);
    if (playHandle < 0)
        finding("negative play handle reported", playHandle, reason);
    // A logout from inside, perhaps while the library's reopen of the same
    // login is inside its open (which may be what reported this break).
    if (const int32_t login = app().takeLogoutOnBreak(); login != 0) {
        const int32_t result = Kvex_Logout(login);
        if (result != 0 && result != 1)
            finding("Kvex_Logout from a stream-exception callback returned neither 0 nor 1",
                    login, result);
        app().noteLoggedOut(login);
    }
}

void KVEX_STDCALL onStreamData(int32_t playHandle, int32_t reserved, uintptr_t data,
                               uintptr_t length, uintptr_t user);

void act(View &view) {
    if (view.acted.exchange(true))
        return;
    switch (view.action) {
    case InsideAction::StopSelf:
        app().stop(view);
        break;
    case InsideAction::StartOther:
        if (view.other != nullptr)
            app().start(*view.other);
        break;
    case InsideAction::StopOther:
        if (view.other != nullptr && view.other->generation == view.generation &&
            view.other->playHandle.load() != 0)
            app().stop(*view.other);
        break;
    default:
        break;
    }
}

void KVEX_STDCALL onStreamData(int32_t playHandle, int32_t reserved, uintptr_t data,
                               uintptr_t length, uintptr_t user) {
    (void)length;
    auto *view = reinterpret_cast<View *>(user);
    if (view == nullptr)
        finding("stream data with null user value", playHandle);
    if (view->generation != app().generation())
        finding("stream data for a view of a destroyed adapter", playHandle, view->generation);
    if (app().uninitialised())
        finding("stream data after Kvex_UnInitSDK returned", playHandle);
    if (view->stopped.load())
        finding("stream data after Kvex_StopRealPlay returned", playHandle);
    if (!view->withCallback)
        finding("stream data for a view opened without a callback", playHandle);
    const int32_t expected = view->playHandle.load();
    if (expected != 0 && playHandle != expected)
        finding("stream data with another view's play handle", playHandle, expected);
    if (reserved != 0)
        finding("stream data with a nonzero second argument", reserved);
    if (data == watchedTag.load())
        watchedReceiver.store(view);
    act(*view);
}

}  // namespace

void finding(const char *what, long long first, long long second) {
    std::fprintf(stderr, "\n==== FINDING: %s (%lld, %lld)\n", what, first, second);
    if (std::getenv("KVEX_FUZZ_TRACE") != nullptr) {
        const int32_t count = OnvifStandIn_CallCount();
        for (int32_t i = 0; i < count; ++i) {
            OnvifStandInCall call{};
            OnvifStandIn_GetCall(i, &call);
            std::fprintf(stderr, "  journal %d: op %d (%#llx, %#llx) -> %#llx\n", i, call.op,
                         static_cast<unsigned long long>(call.args[0]),
                         static_cast<unsigned long long>(call.args[1]),
                         static_cast<unsigned long long>(call.result));
        }
    }
    std::fflush(stderr);
    std::abort();
}

FuzzApplication &app() {
    static FuzzApplication instance;
    return instance;
}

void FuzzApplication::begin() {
    views_.clear();
    {
        std::lock_guard<std::mutex> lock(issuedMutex_);
        issued_.clear();
    }
    generation_.fetch_add(1);
    afterUninit_.store(false);
    logoutOnBreak_.store(0);
}

View &FuzzApplication::newView(int32_t login, int32_t channel, int32_t streamType,
                               bool withCallback) {
    views_.push_back(std::make_unique<View>());
    View &view = *views_.back();
    view.login = login;
    view.channel = channel;
    view.streamType = streamType;
    view.withCallback = withCallback;
    view.generation = generation_.load();
    return view;
}

int32_t FuzzApplication::start(View &view) {
    if (view.starting.exchange(true))
        return 0;  // one start per view record
    KvexStreamDataCallback callback = view.withCallback ? &onStreamData : nullptr;
    const int32_t playHandle =
        Kvex_StartRealPlay(view.login, view.channel, view.streamType, 0, callback,
                           reinterpret_cast<uintptr_t>(&view), 0);
    if (playHandle < 0)
        finding("negative play handle", playHandle);
    if (playHandle != 0) {
        notePlayHandle(playHandle);
        if (auto hook = started_.load())
            hook(view.login);
    }
    view.playHandle.store(playHandle);
    return playHandle;
}

void FuzzApplication::notePlayHandle(int32_t playHandle) {
    std::lock_guard<std::mutex> lock(issuedMutex_);
    if (std::find(issued_.begin(), issued_.end(), playHandle) != issued_.end())
        finding("play handle issued twice", playHandle);
    issued_.push_back(playHandle);
}

void FuzzApplication::stop(View &view) {
    const int32_t playHandle = view.playHandle.load();
    if (playHandle == 0)
        return;
    const int32_t result = Kvex_StopRealPlay(playHandle, 0, 0);
    if (result != 1)
        finding("Kvex_StopRealPlay did not return 1", playHandle, result);
    view.stopped.store(true);
}

void FuzzApplication::stopHandle(int32_t playHandle) {
    for (const auto &view : views_) {
        if (view->playHandle.load() == playHandle && view->generation == generation_.load()) {
            stop(*view);
            return;
        }
    }
    const int32_t result = Kvex_StopRealPlay(playHandle, 0, 0);
    if (result != 1)
        finding("Kvex_StopRealPlay of an unknown handle did not return 1", playHandle, result);
}

void FuzzApplication::adapterDestroyed() {
    {
        std::lock_guard<std::mutex> lock(issuedMutex_);
        issued_.clear();
    }
    generation_.fetch_add(1);
    afterUninit_.store(true);
}

uintptr_t FuzzApplication::nextTag() {
    const uintptr_t tag = 0xD0000000u | nextDeliveryTag.fetch_add(1);
    watchedReceiver.store(nullptr);
    watchedTag.store(tag);
    return tag;
}

View *FuzzApplication::receiverOf(uintptr_t tag) {
    return watchedTag.load() == tag ? watchedReceiver.load() : nullptr;
}

uintptr_t messageUserTag() {
    return kTagMagic | static_cast<uintptr_t>(app().generation() & 0xFFFF);
}

KvexMessageCallback FuzzApplication::alarmCallback() {
    return reinterpret_cast<KvexMessageCallback>(&onAlarm);
}
KvexMessageCallback FuzzApplication::disconnectCallback() {
    return reinterpret_cast<KvexMessageCallback>(&onDisconnect);
}
KvexMessageCallback FuzzApplication::exceptionCallback() {
    return reinterpret_cast<KvexMessageCallback>(&onStreamException);
}

}  // namespace kvexfuzz
