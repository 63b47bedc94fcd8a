#include "support/Handlers.h"

namespace onvifopen {

// Never destroyed: the library's threads read it until the process ends,
// also in a process that ends without UnInit.
Handlers &handlers() {
    static Handlers *instance = new Handlers;
    return *instance;
}

void Handlers::setDisconnect(ONVIF_SDK_AnyHandler handler, void *userData) {
    Held held(lock_);
    if (registrations_++ == 0) {
        streamHandler_ = reinterpret_cast<ONVIF_SDK_StreamDisconnectHandler>(handler);
        streamUser_ = userData;
    } else {
        connectionHandler_ = reinterpret_cast<ONVIF_SDK_ConnectionHandler>(handler);
        connectionUser_ = userData;
    }
}

void Handlers::setEvent(ONVIF_SDK_EventHandler handler, void *userData) {
    Held held(lock_);
    eventHandler_ = handler;
    eventUser_ = userData;
}

void Handlers::clear() {
    Held held(lock_);
    registrations_ = 0;
    streamHandler_ = nullptr;
    streamUser_ = nullptr;
    connectionHandler_ = nullptr;
    connectionUser_ = nullptr;
    eventHandler_ = nullptr;
    eventUser_ = nullptr;
}

void Handlers::streamBroken(uint32_t stream, int32_t reason) {
    ONVIF_SDK_StreamDisconnectHandler handler;
    void *user;
    {
        Held held(lock_);
        handler = streamHandler_;
        user = streamUser_;
    }
    if (handler != nullptr)
        handler(stream, reason, user);
}

void Handlers::connection(uintptr_t first, uintptr_t second, uintptr_t third) {
    ONVIF_SDK_ConnectionHandler handler;
    void *user;
    {
        Held held(lock_);
        handler = connectionHandler_;
        user = connectionUser_;
    }
    if (handler != nullptr)
        handler(first, second, third, user);
}

void Handlers::event(int32_t login, const ONVIF_SDK_EventInfo &info) {
    ONVIF_SDK_EventHandler handler;
    void *user;
    {
        Held held(lock_);
        handler = eventHandler_;
        user = eventUser_;
    }
    if (handler != nullptr)
        handler(login, &info, user);
}

}  // namespace onvifopen
