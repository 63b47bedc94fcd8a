/*
 * Opens camera views through either of two libraries behind one ViewClient interface. The index
 * given to open() travels through the library as callback user data and comes back with each
 * frame, where it picks the view's slot in a shared array. The callbacks of both clients add to
 * the same process-wide counters. The array must be sized before a view opens, because callbacks
 * read it without a lock.
 */
#include "ViewClients.h"

#include <ctime>

#include "KvexOnvif.h"
#include "OnvifSDK.h"

namespace viewreceiver {

// The function-local static is built on first use, and C++ makes that thread-safe, so a callback
// may be the first caller.
Seen &seen() {
    static Seen counters;
    return counters;
}

namespace {

struct ViewTimes {
    // Zero means no frame yet in lastFrameUs, and no resume since the last watchResumes() in
    // resumedUs.
    std::atomic<int64_t> lastFrameUs{0}, resumedUs{0};
};
std::unique_ptr<ViewTimes[]> g_views;
size_t g_viewCount = 0;

int64_t monotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void countFrame(uintptr_t view, uintptr_t length) {
    seen().frames.fetch_add(1, std::memory_order_relaxed);
    seen().bytes.fetch_add(length, std::memory_order_relaxed);
    // A frame with an index outside the prepared range still counts in the totals but has no slot
    // for its times.
    if (view >= g_viewCount)
        return;
    ViewTimes &t = g_views[view];
    const int64_t now = monotonicUs();
    // The exchange reads the previous frame's time and stores this one in a single step.
    const int64_t last = t.lastFrameUs.exchange(now, std::memory_order_relaxed);
    int64_t none = 0;
    // With the last frame at 1,000,000 us and this one at 1,350,000, the gap of 350,000 reaches
    // 300 * 1000 and is a resume. A view's very first frame has last == 0 and is not. The
    // compare-exchange stores only over 0, so later resumes leave the first one in place.
    if (last != 0 && now - last >= kResumeGapMs * 1000)
        t.resumedUs.compare_exchange_strong(none, now, std::memory_order_relaxed);
}

// Code 1 counts as a connection that came back, any other code as a lost one.
void countConnection(uintptr_t code) { (code == 1 ? seen().back : seen().lost).fetch_add(1); }

// ---- through the adapter ----

void KVEX_STDCALL onAdapterFrame(int32_t, int32_t, uintptr_t, uintptr_t length, uintptr_t view) {
    countFrame(view, length);
}
void KVEX_STDCALL onAdapterAlarm(int32_t, int32_t, const uint8_t *, int32_t, uintptr_t) { seen().events.fetch_add(1); }
void KVEX_STDCALL onAdapterConnection(uintptr_t, uintptr_t code, uintptr_t, uintptr_t) { countConnection(code); }
void KVEX_STDCALL onAdapterException(int32_t, int32_t, uintptr_t) { seen().broken.fetch_add(1); }

class AdapterClient final : public ViewClient {
public:
    bool init() override {
        const bool up = Kvex_InitSDK(0);
        // The casts switch off the compiler's check of the signature, so each handler must match
        // the arguments the library passes for its message type.
        Kvex_SetMessageCallback(KVEX_MSG_ALARM, reinterpret_cast<KvexMessageCallback>(&onAdapterAlarm), 0);
        Kvex_SetMessageCallback(KVEX_MSG_DISCONNECT, reinterpret_cast<KvexMessageCallback>(&onAdapterConnection), 0);
        Kvex_SetMessageCallback(KVEX_MSG_STREAM_EXCEPTION, reinterpret_cast<KvexMessageCallback>(&onAdapterException),
                                0);
        return up;
    }
    int32_t login(const std::string &host, int port) override {
        LoginOutputRecord record{};
        return Kvex_LoginDevice(reinterpret_cast<uintptr_t>(host.c_str()), static_cast<uintptr_t>(port),
                                reinterpret_cast<uintptr_t>("admin"), reinterpret_cast<uintptr_t>("secret"), &record,
                                0);
    }
    int32_t open(int32_t login, int channel, size_t index) override {
        // The index goes in as user data and reaches onAdapterFrame as its view argument.
        return Kvex_StartRealPlay(login, channel, 0, 0, &onAdapterFrame, index, 0);
    }
    void stop(int32_t view) override { Kvex_StopRealPlay(view, 0, 0); }
    void logout(int32_t login) override { Kvex_Logout(login); }
    void uninit() override { Kvex_UnInitSDK(); }
};

// ---- through the open OnvifSDK ----

int32_t KVEX_STDCALL onSdkFrame(uint32_t, int32_t, uintptr_t, uintptr_t length, void *view) {
    // The pointer carries the index itself, cast in open(), and must not be dereferenced.
    countFrame(reinterpret_cast<uintptr_t>(view), length);
    return 0;
}
int32_t KVEX_STDCALL onSdkEvent(int32_t, const ONVIF_SDK_EventInfo *, void *) {
    seen().events.fetch_add(1);
    return 0;
}
void KVEX_STDCALL onSdkConnection(uintptr_t, uintptr_t code, uintptr_t, void *) { countConnection(code); }
int32_t KVEX_STDCALL onSdkBreak(uint32_t, int32_t, void *) {
    seen().broken.fetch_add(1);
    return 0;
}

class SdkClient final : public ViewClient {
public:
    bool init() override {
        const bool up = ONVIF_SDK_Init() != 0;
        // The first registration is the stream-disconnect handler, the second the connection handler.
        ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&onSdkBreak), nullptr);
        ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&onSdkConnection), nullptr);
        ONVIF_SDK_SetEventCB(&onSdkEvent, nullptr);
        return up;
    }
    int32_t login(const std::string &host, int port) override {
        const int32_t handle = ONVIF_SDK_Login(reinterpret_cast<uintptr_t>(host.c_str()), static_cast<uintptr_t>(port),
                                               reinterpret_cast<uintptr_t>("admin"),
                                               reinterpret_cast<uintptr_t>("secret"), 0, 0, nullptr);
        // Activation is a separate step here, needed to meet the promise of login() that watch and
        // events are on.
        if (handle != 0)
            ONVIF_SDK_ActivateLogin(handle);
        return handle;
    }
    int32_t open(int32_t login, int channel, size_t index) override {
        ONVIF_SDK_PlayRequest request{};
        request.channel = channel;
        // The unsigned handle is carried as int32_t to fit the interface, and stop() casts it back
        // to the same bits. A large handle may look negative, so callers must test for 0, not for
        // a positive value.
        return static_cast<int32_t>(
            ONVIF_SDK_StartRealPlay(login, &request, &onSdkFrame, reinterpret_cast<void *>(index)));
    }
    void stop(int32_t view) override { ONVIF_SDK_StopRealPlay(static_cast<uint32_t>(view)); }
    void logout(int32_t login) override { ONVIF_SDK_Logout(login); }
    void uninit() override { ONVIF_SDK_UnInit(); }
};

}  // namespace

void prepareViews(size_t count) {
    // Replacing the array frees the old one, so no callback may still be using it.
    g_views = std::make_unique<ViewTimes[]>(count);
    g_viewCount = count;
}

// Leaves lastFrameUs alone, so a silence already under way is still measured from the last frame
// before it.
void watchResumes() {
    for (size_t v = 0; v < g_viewCount; ++v)
        g_views[v].resumedUs.store(0);
}

int64_t resumedAtUs(size_t view) { return view < g_viewCount ? g_views[view].resumedUs.load() : 0; }

std::unique_ptr<ViewClient> adapterClient() { return std::make_unique<AdapterClient>(); }
std::unique_ptr<ViewClient> sdkClient() { return std::make_unique<SdkClient>(); }

}  // namespace viewreceiver
