// The handlers registered with the stand-in, and the threads that call them.
//
// Every handler call runs on a thread of the stand-in and holds the shutdown
// gate shared; ONVIF_SDK_UnInit takes it exclusively, so once UnInit has
// returned no handler call is running and none can start until the next
// registration.
#ifndef ONVIF_STANDIN_HANDLERS_H
#define ONVIF_STANDIN_HANDLERS_H

#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "OnvifStandIn.h"

namespace onvifstandin {

struct StreamRoute {
    ONVIF_SDK_StreamDataHandler handler = nullptr;
    void *userData = nullptr;
    bool open = false;
};

class Handlers {
public:
    void setEventHandler(ONVIF_SDK_EventHandler handler, void *userData);
    // ONVIF_SDK_Init: the next disconnect registration is the first again.
    // The handlers registered so far stay until registrations replace them.
    void beginInit();
    // The first registration since beginInit (or since the stand-in started)
    // is taken as the stream-disconnect handler, the second (and every later
    // one) as the connection handler.
    void addDisconnectHandler(ONVIF_SDK_AnyHandler handler, void *userData);
    void openStream(uint32_t stream, ONVIF_SDK_StreamDataHandler handler, void *userData);
    void closeStream(uint32_t stream);
    bool streamOpen(uint32_t stream);

    // Forget every registration and wait for running handler calls.
    void shutDown();

    // Run a handler now on the calling thread (a stand-in thread), under the
    // gate. Return false when there is nothing to call.
    bool callEvent(int32_t login, const ONVIF_SDK_EventInfo *event, uint32_t flags);
    bool callStreamDisconnect(uint32_t stream, int32_t reason, uint32_t flags);
    bool callConnection(uintptr_t a, uintptr_t b, uintptr_t c, uint32_t flags);
    bool callStreamData(uint32_t stream, int32_t ignored, uintptr_t data, uintptr_t length,
                        uint32_t flags);

private:
    std::shared_mutex gate_;  // shared by handler calls, exclusive in shutDown
    std::mutex mutex_;        // guards every member below; never held during a call
    template <typename Fn>
    struct Registration {
        Fn handler = nullptr;
        void *userData = nullptr;
    };
    // Calls the registration's handler (under the gate, with mutex_ released)
    // with args and the registered user data; false if there is none.
    template <typename Fn, typename... Args>
    bool callRegistered(Registration<Fn> Handlers::*which, uint32_t flags, Args... args);

    Registration<ONVIF_SDK_EventHandler> event_;
    Registration<ONVIF_SDK_StreamDisconnectHandler> streamDisconnect_;
    Registration<ONVIF_SDK_ConnectionHandler> connection_;
    int registrations_ = 0;  // disconnect registrations since the last Init
    std::map<uint32_t, StreamRoute> streams_;
};

// The process's registrations, never destroyed (see Handlers.cpp).
Handlers &handlers();

// Runs fn on a new thread and waits for it.
template <typename F>
void onOwnThread(F &&fn);

}  // namespace onvifstandin

#include <thread>

namespace onvifstandin {
template <typename F>
void onOwnThread(F &&fn) {
    std::thread worker(std::forward<F>(fn));
    worker.join();
}
}  // namespace onvifstandin

#endif
