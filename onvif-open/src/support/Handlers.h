// The handlers registered with the library and the calls into them.
// Registrations come from the application's thread; calls from the
// library's stream loops and its notifier thread (device/Notifier.h). The
// mutex guards the registrations only and is never held while a handler
// runs.
#ifndef ONVIF_OPEN_HANDLERS_H
#define ONVIF_OPEN_HANDLERS_H

#include <cstdint>
#include <mutex>

#include "OnvifSDK.h"

namespace onvifopen {

class Handlers {
public:
    // The first registration is the stream-disconnect handler, the second
    // (and every later one) the connection handler.
    void setDisconnect(ONVIF_SDK_AnyHandler handler, void *userData);
    void setEvent(ONVIF_SDK_EventHandler handler, void *userData);
    // Forgets every registration (Init and UnInit).
    void clear();

    void streamBroken(uint32_t stream, int32_t reason);
    void connection(uintptr_t first, uintptr_t second, uintptr_t third);
    void event(int32_t login, const ONVIF_SDK_EventInfo &info);

private:
    std::mutex mutex_;  // guards every member below
    int registrations_ = 0;
    ONVIF_SDK_StreamDisconnectHandler streamHandler_ = nullptr;
    void *streamUser_ = nullptr;
    ONVIF_SDK_ConnectionHandler connectionHandler_ = nullptr;
    void *connectionUser_ = nullptr;
    ONVIF_SDK_EventHandler eventHandler_ = nullptr;
    void *eventUser_ = nullptr;
};

Handlers &handlers();

}  // namespace onvifopen

#endif
