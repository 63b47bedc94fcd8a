#include "device/Registry.h"

#include <QThread>

#include "support/KeepLoaded.h"

namespace onvifopen {

Registry &registry() {
    // Never destroyed: in a process that ends without ONVIF_SDK_UnInit the
    // watches, subscriptions and streams are still running while static
    // objects are destroyed; joining them there would wait on the network
    // (an Unsubscribe, a probe) from an exit handler, and on Windows under
    // the loader lock. The system takes them with the process.
    static Registry *instance = new Registry;
    return *instance;
}

int32_t Registry::addLogin(std::shared_ptr<DeviceSession> session) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int32_t handle = nextLogin_++;
    logins_[handle] = Login{std::move(session), nullptr, nullptr};
    return handle;
}

std::shared_ptr<DeviceSession> Registry::login(int32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = logins_.find(handle);
    return it == logins_.end() ? nullptr : it->second.session;
}

bool Registry::activate(int32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = logins_.find(handle);
    if (it == logins_.end())
        return false;
    if (!it->second.watch) {
        keepLibraryLoaded();  // the two threads below run this library's code
        const auto &session = *it->second.session;
        it->second.watch = std::make_unique<ConnectionWatch>(handle, session.deviceUrl(), session.target().port,
                                                             session.auth());
        it->second.watch->start();
        it->second.events = std::make_unique<EventSubscription>(handle, it->second.session);
        it->second.events->start();
    }
    return true;
}

bool Registry::removeLogin(int32_t handle) {
    std::unique_ptr<ConnectionWatch> watch;
    std::unique_ptr<EventSubscription> events;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = logins_.find(handle);
        if (it == logins_.end())
            return false;
        watch = std::move(it->second.watch);
        events = std::move(it->second.events);
        logins_.erase(it);
    }
    if (events) {
        events->stop();
        if (events->onOwnThread()) {
            // Logout from inside an event handler: joined at shutDown.
            std::lock_guard<std::mutex> lock(mutex_);
            eventsStoppedFromInside_.push_back(std::move(events));
        }
    }
    if (!watch)
        return true;
    watch->stop();
    if (watch->onOwnThread()) {
        // Logout from inside a connection notice: the watch's thread is
        // still in that handler; it ends after it and is joined at shutDown.
        std::lock_guard<std::mutex> lock(mutex_);
        watchesStoppedFromInside_.push_back(std::move(watch));
    }
    return true;
}

uint32_t Registry::reserveStream() {
    std::lock_guard<std::mutex> lock(mutex_);
    return nextStream_++;
}

void Registry::addStream(uint32_t handle, std::shared_ptr<RtspStream> stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    streams_[handle] = std::move(stream);
}

void Registry::stopStream(uint32_t handle) {
    std::shared_ptr<RtspStream> stream;
    {
        std::lock_guard<std::mutex> lock(mutex_);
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
    std::vector<std::unique_ptr<ConnectionWatch>> watches;
    std::vector<std::unique_ptr<EventSubscription>> events;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        logins.swap(logins_);
        streams.swap(streams_);
        watches.swap(watchesStoppedFromInside_);
        events.swap(eventsStoppedFromInside_);
    }
    // Every subscription is asked first, so that their Unsubscribes run
    // side by side.
    for (auto &l : logins)
        if (l.second.events)
            l.second.events->requestStop();
    for (auto &l : logins)
        if (l.second.events)
            l.second.events->stop();
    for (auto &e : events)
        e->stop();
    for (auto &s : streams)
        s.second->requestStop();
    for (auto &s : streams)
        s.second->stop();
    for (auto &l : logins)
        if (l.second.watch)
            l.second.watch->stop();
    for (auto &w : watches)
        w->stop();
}

}  // namespace onvifopen
