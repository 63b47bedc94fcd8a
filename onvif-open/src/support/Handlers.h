// The handlers registered with the library and the calls into them.
// Registrations come from the application's thread; calls from the
// library's stream loops and its notifier thread (device/Notifier.h). The
// lock guards the registrations only and is never held while a handler
// runs.
#ifndef ONVIF_OPEN_HANDLERS_H
#define ONVIF_OPEN_HANDLERS_H

#include <cstdint>

#include "OnvifSDK.h"
#include "support/Lock.h"

namespace onvifopen {

class Handlers {
public:
    // The first registration is the stream-disconnect handler, the second
    // (and every later one) the connection handler.
    void setDisconnect(ONVIF_SDK_AnyHandler handler, void *userData) KVEX_EXCLUDES(lock_);
    void setEvent(ONVIF_SDK_EventHandler handler, void *userData) KVEX_EXCLUDES(lock_);
    // Forgets every registration (Init and UnInit).
    void clear() KVEX_EXCLUDES(lock_);

    void streamBroken(uint32_t stream, int32_t reason) KVEX_EXCLUDES(lock_);
    void connection(uintptr_t first, uintptr_t second, uintptr_t third) KVEX_EXCLUDES(lock_);
    void event(int32_t login, const ONVIF_SDK_EventInfo &info) KVEX_EXCLUDES(lock_);

private:
    Lock lock_;
    int registrations_ KVEX_GUARDED_BY(lock_) = 0;
    ONVIF_SDK_StreamDisconnectHandler streamHandler_ KVEX_GUARDED_BY(lock_) = nullptr;
    void *streamUser_ KVEX_GUARDED_BY(lock_) = nullptr;
    ONVIF_SDK_ConnectionHandler connectionHandler_ KVEX_GUARDED_BY(lock_) = nullptr;
    void *connectionUser_ KVEX_GUARDED_BY(lock_) = nullptr;
    ONVIF_SDK_EventHandler eventHandler_ KVEX_GUARDED_BY(lock_) = nullptr;
    void *eventUser_ KVEX_GUARDED_BY(lock_) = nullptr;
};

Handlers &handlers();

}  // namespace onvifopen

#endif
