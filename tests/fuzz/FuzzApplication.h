// The application side of the API-sequence fuzzer: the views it opened, the
// callbacks it registered, and the checks on what the library calls back.
// A broken rule ends the process with a message (a finding).
//
// Threads. The fuzzer's main thread and its short-lived race threads call the
// exports; callbacks run on stand-in threads. A View is created by the main
// thread before the library can know it and lives until the input ends.
#ifndef KVEX_FUZZ_FUZZ_APPLICATION_H
#define KVEX_FUZZ_FUZZ_APPLICATION_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "KvexOnvif.h"

namespace kvexfuzz {

[[noreturn]] void finding(const char *what, long long first = 0, long long second = 0);

// What a view's stream-data callback does on its first delivery.
enum class InsideAction : uint8_t { None, StopSelf, StartOther, StopOther, Count };

struct View {
    int32_t login = 0;
    int32_t channel = 0;
    int32_t streamType = 0;
    int generation = 0;                 // adapter lifetime the view was opened in
    bool withCallback = true;
    InsideAction action = InsideAction::None;
    View *other = nullptr;              // StartOther: the view to open; StopOther: to stop
    std::atomic<int32_t> playHandle{0}; // set once Kvex_StartRealPlay has returned
    std::atomic<bool> stopped{false};   // set once Kvex_StopRealPlay has returned
    std::atomic<bool> starting{false};  // its one start has begun
    std::atomic<bool> acted{false};     // its callback has done its action
};

class FuzzApplication {
public:
    // Start of an input: the stand-in is reset, no adapter exists.
    void begin();

    // A view record for a later start (the main thread only).
    View &newView(int32_t login, int32_t channel, int32_t streamType, bool withCallback);
    const std::deque<std::unique_ptr<View>> &views() const { return views_; }

    // Opens the view; checks the play handle (> 0, never issued twice).
    // A successful start calls the started hook with the view's login (from
    // any thread, callbacks included).
    int32_t start(View &view);
    void setStartedHook(void (*hook)(int32_t login)) { started_.store(hook); }
    // Closes the view (any thread); checks the result 1; marks it stopped.
    void stop(View &view);
    // Kvex_StopRealPlay of a handle that may name no view.
    void stopHandle(int32_t playHandle);

    // After Kvex_UnInitSDK returned: the views of that adapter are gone and
    // no callback of any kind may reach them any more.
    void adapterDestroyed();
    int generation() const { return generation_.load(); }
    bool uninitialised() const { return afterUninit_.load(); }
    void adapterCreated() { afterUninit_.store(false); }

    // The delivery tag for OnvifStandIn_FireStreamData and who got it.
    uintptr_t nextTag();
    View *receiverOf(uintptr_t tag);

    // Message callbacks: registered with tag values as user data (never
    // dereferenced). Calls are checked against what may arrive.
    static KvexMessageCallback alarmCallback();
    static KvexMessageCallback disconnectCallback();
    static KvexMessageCallback exceptionCallback();

    // Issued play handles (checked unique over the input).
    void notePlayHandle(int32_t playHandle);

    // The next stream-exception callback (any reason, any thread) calls
    // Kvex_Logout(login) from inside, then the logged-out hook with the
    // login; 0 disarms.
    void logoutOnNextBreak(int32_t login) { logoutOnBreak_.store(login); }
    void setLoggedOutHook(void (*hook)(int32_t login)) { loggedOut_.store(hook); }
    // The stream-exception callback: takes the armed login (0 if none).
    int32_t takeLogoutOnBreak() { return logoutOnBreak_.exchange(0); }
    void noteLoggedOut(int32_t login) {
        if (auto hook = loggedOut_.load())
            hook(login);
    }

private:
    std::deque<std::unique_ptr<View>> views_;
    std::mutex issuedMutex_;  // guards issued_
    std::vector<int32_t> issued_;
    std::atomic<int> generation_{0};
    std::atomic<bool> afterUninit_{false};  // Kvex_UnInitSDK returned, no export since
    std::atomic<void (*)(int32_t)> started_{nullptr};
    std::atomic<int32_t> logoutOnBreak_{0};
    std::atomic<void (*)(int32_t)> loggedOut_{nullptr};
};

// User data for a message callback of the current adapter lifetime.
uintptr_t messageUserTag();
// Whether an odd user value could be taken for such a tag.
inline bool looksLikeTag(uintptr_t user) { return (user & 0xFFFF0000u) == 0x7A5E0000u; }

FuzzApplication &app();

}  // namespace kvexfuzz

#endif
