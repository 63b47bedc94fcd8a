#include "Handlers.h"

#include "StdcallProbe.h"

namespace onvifstandin {

Handlers &handlers() {
    // Never destroyed: the stand-in's threads may still call handlers while
    // a process that did not call ONVIF_SDK_UnInit ends.
    static Handlers *instance = new Handlers;
    return *instance;
}

void Handlers::setEventHandler(ONVIF_SDK_EventHandler handler, void *userData) {
    std::lock_guard<std::mutex> lock(mutex_);
    event_ = {handler, userData};
}

void Handlers::beginInit() {
    std::lock_guard<std::mutex> lock(mutex_);
    registrations_ = 0;
}

void Handlers::addDisconnectHandler(ONVIF_SDK_AnyHandler handler, void *userData) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (registrations_++ == 0) {
        streamDisconnect_ = {reinterpret_cast<ONVIF_SDK_StreamDisconnectHandler>(handler), userData};
    } else {
        connection_ = {reinterpret_cast<ONVIF_SDK_ConnectionHandler>(handler), userData};
    }
}

void Handlers::openStream(uint32_t stream, ONVIF_SDK_StreamDataHandler handler, void *userData) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces any earlier route for the same handle, so a reused handle gets the new handler and
    // is open again.
    streams_[stream] = StreamRoute{handler, userData, true};
}

void Handlers::closeStream(uint32_t stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = streams_.find(stream);
    // The route is kept and only marked closed, so that a late delivery can still be fired at it
    // with ONVIF_STUB_EVEN_IF_CLOSED.
    if (it != streams_.end())
        it->second.open = false;
}

bool Handlers::streamOpen(uint32_t stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = streams_.find(stream);
    return it != streams_.end() && it->second.open;
}

void Handlers::shutDown() {
    // Waits until running handler calls have released the gate. A handler that got here on its own
    // thread would be waiting for itself.
    std::unique_lock<std::shared_mutex> exclusive(gate_);
    std::lock_guard<std::mutex> lock(mutex_);
    event_ = {};
    streamDisconnect_ = {};
    connection_ = {};
    registrations_ = 0;
    streams_.clear();
}

namespace {
void *userFor(void *registered, uint32_t flags) {
    return (flags & ONVIF_STANDIN_NULL_USER) ? nullptr : registered;
}
}  // namespace

// The member pointer lets the registration be read under mutex_ rather than by the caller, who
// holds no lock. The local copy then stays usable even if another thread replaces the registration
// during the call.
template <typename Fn, typename... Args>
bool Handlers::callRegistered(Registration<Fn> Handlers::*which, uint32_t flags, Args... args) {
    std::shared_lock<std::shared_mutex> gate(gate_);
    Registration<Fn> registration;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        registration = this->*which;
    }
    if (registration.handler == nullptr)
        return false;
    callHandler(registration.handler, args..., userFor(registration.userData, flags));
    return true;
}

bool Handlers::callEvent(int32_t login, const ONVIF_SDK_EventInfo *event, uint32_t flags) {
    return callRegistered(&Handlers::event_, flags, login, event);
}

bool Handlers::callStreamDisconnect(uint32_t stream, int32_t reason, uint32_t flags) {
    return callRegistered(&Handlers::streamDisconnect_, flags, stream, reason);
}

bool Handlers::callConnection(uintptr_t a, uintptr_t b, uintptr_t c, uint32_t flags) {
    return callRegistered(&Handlers::connection_, flags, a, b, c);
}

bool Handlers::callStreamData(uint32_t stream, int32_t ignored, uintptr_t data, uintptr_t length,
                              uint32_t flags) {
    std::shared_lock<std::shared_mutex> gate(gate_);
    StreamRoute route;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = streams_.find(stream);
        if (it == streams_.end())
            return false;
        route = it->second;
    }
    if (route.handler == nullptr || (!route.open && !(flags & ONVIF_STANDIN_EVEN_IF_CLOSED)))
        return false;
    callHandler(route.handler, stream, ignored, data, length, userFor(route.userData, flags));
    return true;
}

}  // namespace onvifstandin
