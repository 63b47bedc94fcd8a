// A stand-in for the whole KvexOnvif library, for the demo's own tests: the
// ten exports kvex-demo uses, each doing what the mode in KVEX_FAKE_MODE
// (read at Kvex_InitSDK) asks, so that the demo meets libraries that real
// builds give only in rare conditions:
//   no-views   the search finds one camera, its login succeeds, and every
//              Kvex_StartRealPlay is refused (every DESCRIBE refused);
//   no-search  Kvex_SearchDevice fails and no device event ever comes (what
//              the open OnvifSDK does today); any login succeeds, channels 0
//              and 1 open and deliver 25 frames a second of bare payload.
// Threads: each open view has a delivery thread of its own; the exports are
// called by the demo's main thread. No export may be called from inside a
// callback here (the demo does not).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "KvexOnvif.h"

namespace {

enum class Mode { NoViews, NoSearch };

constexpr int32_t kLoginHandle = 0x100;
constexpr int32_t kOpenChannels = 2;
constexpr auto kFramePeriod = std::chrono::milliseconds(40);
constexpr size_t kFrameBytes = 200;

struct FakeView {
    KvexStreamDataCallback callback;
    uintptr_t userData;
    std::atomic<bool> stop{false};
    std::thread deliverer;
};

std::mutex gLock;  // guards gMode, gNextPlay, gViews
Mode gMode = Mode::NoViews;
int32_t gNextPlay = 0;
std::map<int32_t, std::unique_ptr<FakeView>> gViews;

void deliver(int32_t playHandle, FakeView *view) {
    static const uint8_t payload[kFrameBytes] = {0, 0, 0, 1, 0x65};
    while (!view->stop.load()) {
        if (view->callback != nullptr)
            view->callback(playHandle, 0, reinterpret_cast<uintptr_t>(payload), sizeof payload,
                           view->userData);
        std::this_thread::sleep_for(kFramePeriod);
    }
}

// Takes the view out of the table, then ends its thread outside the lock.
void stopView(int32_t playHandle) {
    std::unique_ptr<FakeView> view;
    {
        std::lock_guard<std::mutex> lock(gLock);
        const auto it = gViews.find(playHandle);
        if (it == gViews.end())
            return;
        view = std::move(it->second);
        gViews.erase(it);
    }
    view->stop.store(true);
    view->deliverer.join();
}

void copyText(char (&field)[16], const char *text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, sizeof field);
}

}  // namespace

extern "C" {

KVEX_EXPORT bool KVEX_CDECL Kvex_InitSDK(int32_t) {
    const char *mode = std::getenv("KVEX_FAKE_MODE");
    std::lock_guard<std::mutex> lock(gLock);
    gMode = mode != nullptr && std::strcmp(mode, "no-search") == 0 ? Mode::NoSearch : Mode::NoViews;
    return true;
}

KVEX_EXPORT void KVEX_CDECL Kvex_UnInitSDK(void) {
    for (;;) {
        int32_t playHandle = 0;
        {
            std::lock_guard<std::mutex> lock(gLock);
            if (gViews.empty())
                return;
            playHandle = gViews.begin()->first;
        }
        stopView(playHandle);
    }
}

KVEX_EXPORT void KVEX_CDECL Kvex_SetMessageCallback(int32_t, KvexMessageCallback, uintptr_t) {}

KVEX_EXPORT int32_t KVEX_CDECL Kvex_LoginDevice(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                                LoginOutputRecord *record, uintptr_t) {
    if (record == nullptr)
        return 0;
    record->first = 1;
    record->second = 2;
    return kLoginHandle;
}

KVEX_EXPORT int32_t KVEX_CDECL Kvex_Logout(int32_t loginHandle) {
    return loginHandle == kLoginHandle ? 1 : 0;
}

KVEX_EXPORT int32_t KVEX_CDECL Kvex_StartRealPlay(int32_t loginHandle, int32_t channel, int32_t,
                                                  uintptr_t, KvexStreamDataCallback callback,
                                                  uintptr_t userData, uintptr_t) {
    std::lock_guard<std::mutex> lock(gLock);
    if (gMode == Mode::NoViews || loginHandle != kLoginHandle || channel < 0 ||
        channel >= kOpenChannels)
        return 0;
    const int32_t playHandle = ++gNextPlay;
    auto view = std::make_unique<FakeView>();
    view->callback = callback;
    view->userData = userData;
    FakeView *raw = view.get();
    view->deliverer = std::thread(deliver, playHandle, raw);
    gViews.emplace(playHandle, std::move(view));
    return playHandle;
}

KVEX_EXPORT int32_t KVEX_CDECL Kvex_StopRealPlay(int32_t playHandle, uintptr_t, uintptr_t) {
    stopView(playHandle);
    return 1;
}

KVEX_EXPORT bool KVEX_CDECL Kvex_SendPtzCtrl(int32_t loginHandle, int32_t, int32_t command,
                                             const PtzCtrlParam *param, uintptr_t, int32_t,
                                             uint8_t) {
    return loginHandle == kLoginHandle && param != nullptr && command != 10;
}

KVEX_EXPORT bool KVEX_CDECL Kvex_SearchDevice(DeviceSearchInfo *devices, int32_t *count,
                                              int32_t) {
    std::lock_guard<std::mutex> lock(gLock);
    if (gMode == Mode::NoSearch || devices == nullptr || count == nullptr)
        return false;
    copyText(devices[0].firstText, "10.0.0.1");
    copyText(devices[0].secondText, "Refusing");
    devices[0].numericValue = 80;
    devices[0].deviceKind = 1;
    *count = 1;
    return true;
}

KVEX_EXPORT bool KVEX_CDECL Kvex_SynDeviceTime(int32_t loginHandle) {
    return loginHandle == kLoginHandle;
}

}  // extern "C"
