// The events of one login: a PullPoint subscription kept from a thread of
// its own. CreatePullPointSubscription at the device's events service,
// then PullMessages as a long poll (at most the set number of messages a
// pull), Renew before the subscription ends, a new subscription when a pull
// fails (the camera rebooted, the subscription lapsed), Unsubscribe when
// stopped. Each message of a known topic goes to the event handler as an
// ONVIF_SDK_EventInfo, on this thread, with no lock of the library held.
// stop() ends a pull in flight at once and joins the thread: when it
// returns no handler call of this subscription runs or will start.
#ifndef ONVIF_OPEN_EVENT_SUBSCRIPTION_H
#define ONVIF_OPEN_EVENT_SUBSCRIPTION_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <QtGlobal>
QT_BEGIN_NAMESPACE
class QThread;
QT_END_NAMESPACE

namespace onvifopen {

class DeviceSession;

class EventSubscription {
public:
    EventSubscription(int32_t login, std::shared_ptr<DeviceSession> session);
    ~EventSubscription();
    EventSubscription(const EventSubscription &) = delete;
    EventSubscription &operator=(const EventSubscription &) = delete;

    void start();
    // Asks the thread to end (a pull in flight ends at once); no wait.
    void requestStop();
    // requestStop(), then joins the thread; from the thread itself (a
    // handler that logs out) it only asks, and the owner calls stop()
    // again from another thread before destroying the subscription.
    void stop();
    bool onOwnThread() const;

private:
    void run();  // subscribeAndPull(), then finished_
    void subscribeAndPull();
    // Waits up to ms unless stopped; false when stopped.
    bool pause(int ms);

    const int32_t login_;
    const std::shared_ptr<DeviceSession> session_;
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> stopping_{false};  // also cancels the exchange in flight
    std::mutex mutex_;                   // guards finished_; with wake_ for pause() and stop()
    std::condition_variable wake_;
    bool finished_ = false;              // run() is over
};

}  // namespace onvifopen

#endif
