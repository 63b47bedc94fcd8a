#include "device/Registry.h"

#include "net/ControlLoop.h"
#include "support/Limits.h"

namespace onvifopen {

Registry &registry() {
    // Never destroyed: in a process that ends without ONVIF_SDK_UnInit the
    // watches, subscriptions and streams are still running while static
    // objects are destroyed; stopping them there would wait on the network
    // (a stream's TEARDOWN) from an exit handler, and on Windows under the
    // loader lock. The system takes them with the process.
    static Registry *instance = new Registry;
    return *instance;
}

int32_t Registry::addLogin(std::shared_ptr<DeviceSession> session) {
    Held held(lock_);
    const int32_t handle = nextLogin_++;
    logins_[handle] = Login{std::move(session), nullptr, nullptr, nullptr};
    return handle;
}

std::shared_ptr<DeviceSession> Registry::login(int32_t handle) {
    Held held(lock_);
    const auto it = logins_.find(handle);
    return it == logins_.end() ? nullptr : it->second.session;
}

bool Registry::activate(int32_t handle) {
    // The loop and the notifier first, outside the lock: without either
    // there is no watch and no subscription, and the call fails.
    if (!controlLoop().start() || !notifier().start())
        return false;
    std::shared_ptr<ConnectionWatch> watch;
    std::shared_ptr<EventSubscription> events;
    {
        Held held(lock_);
        const auto it = logins_.find(handle);
        if (it == logins_.end())
            return false;
        Login &login = it->second;
        if (login.watch)
            return true;
        auto gate = std::make_shared<Notifier::Gate>();
        watch = std::make_shared<ConnectionWatch>(handle, login.session, gate);
        events = std::make_shared<EventSubscription>(handle, login.session, gate);
        login.gate = std::move(gate);
        login.watch = watch;
        login.events = events;
    }
    watch->start();
    events->start();
    return true;
}

void Registry::stopLogin(const Login &login) {
    if (login.watch)
        login.watch->stop();
    if (login.events)
        login.events->stop();
    if (login.gate)
        notifier().close(login.gate);
}

bool Registry::removeLogin(int32_t handle) {
    Login login;
    {
        Held held(lock_);
        const auto it = logins_.find(handle);
        if (it == logins_.end())
            return false;
        login = std::move(it->second);
        logins_.erase(it);
    }
    // Nothing here waits long for the device: the watch's probe and the
    // pull in flight end on the loop, the Unsubscribe gets a moment and
    // then goes on there; a handler call of this login running on the
    // notifier is waited for (not from inside it).
    stopLogin(login);
    if (login.events)
        login.events->waitUnsubscribed(limits::kLogoutUnsubscribeWaitMs);
    return true;
}

uint32_t Registry::reserveStream() {
    Held held(lock_);
    return nextStream_++;
}

void Registry::addStream(uint32_t handle, std::shared_ptr<RtspStream> stream) {
    Held held(lock_);
    streams_[handle] = std::move(stream);
}

void Registry::stopStream(uint32_t handle) {
    std::shared_ptr<RtspStream> stream;
    {
        Held held(lock_);
        const auto it = streams_.find(handle);
        if (it != streams_.end()) {
            stream = std::move(it->second);
            streams_.erase(it);
        }
    }
    if (stream)
        stream->stop();  // from a handler it does not wait; the stream's loop keeps what it needs
}

void Registry::shutDown() {
    std::map<int32_t, Login> logins;
    std::map<uint32_t, std::shared_ptr<RtspStream>> streams;
    {
        Held held(lock_);
        logins.swap(logins_);
        streams.swap(streams_);
    }
    for (auto &l : logins)
        stopLogin(l.second);
    for (auto &s : streams)
        s.second->requestStop();
    for (auto &s : streams)
        s.second->stop();
    // The Unsubscribes were sent side by side; they get a moment, then go
    // on on the loop by themselves.
    EventSubscription::waitForUnsubscribes(limits::kUnInitUnsubscribeWaitMs);
}

}  // namespace onvifopen
