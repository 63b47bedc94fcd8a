// The events of one login: a PullPoint subscription kept by a state
// machine on the control loop (net/ControlLoop.h), no thread of its own.
// CreatePullPointSubscription at the device's events service, then
// PullMessages as a long poll (at most the set number of messages a pull),
// Renew before the subscription ends, a new subscription when a subscribe,
// renew or pull fails (the camera rebooted, the subscription lapsed); after
// a failed Renew the old subscription gets an Unsubscribe first (at most
// limits::kUnsubscribeMs, its failure ignored), so that a device that
// refuses the Renew but keeps the subscription is not left holding it; paced
// by EventPacing (device/EventPacing.h): a pause after a pull that brought
// nothing, a cap of messages a second, back-off after failures in a row.
// Each message of a known topic goes to the event handler as an
// ONVIF_SDK_EventInfo through the notifier (device/Notifier.h), behind the
// login's gate.
//
// start() and stop() are called from any thread and return at once; the
// rest runs on the loop's thread. stop() ends the exchange in flight and
// sends Unsubscribe (limits::kUnsubscribeMs at most) on the loop; no handler
// call is queued after the loop sees the stop (the owner closes the gate for
// those already queued). waitForUnsubscribes() lets UnInit give them a moment.
#ifndef ONVIF_OPEN_EVENT_SUBSCRIPTION_H
#define ONVIF_OPEN_EVENT_SUBSCRIPTION_H

#include <QUrl>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>

#include "device/EventPacing.h"
#include "device/EventTopics.h"
#include "device/Notifier.h"
#include "support/Lock.h"

namespace onvifopen {

class DeviceSession;
class HttpExchange;

class EventSubscription : public std::enable_shared_from_this<EventSubscription> {
public:
    EventSubscription(int32_t login, std::shared_ptr<DeviceSession> session, std::shared_ptr<Notifier::Gate> gate);

    void start();
    void stop();
    // After stop(): waits until the subscription's Unsubscribe has ended
    // (or there was none to send), at most ms (Logout). Not on the loop.
    void waitUnsubscribed(int ms) KVEX_EXCLUDES(lock_);
    // Waits until every Unsubscribe under way has ended, at most ms (UnInit).
    static void waitForUnsubscribes(int ms);

private:
    using Clock = std::chrono::steady_clock;
    // Each on the loop's thread.
    void subscribe();
    void next();  // a Renew when due, else a pull
    void renew();
    void pull();
    void pulled(const QByteArray &reply);
    // A Renew failed: Unsubscribe the old subscription, then again().
    void endThenSubscribe();
    // A step failed: subscribe again after the back-off.
    void again(const char *what);
    void after(int ms, void (EventSubscription::*step)());
    void unsubscribe();
    void unsubscribed() KVEX_EXCLUDES(lock_);

    const int32_t login_;
    const std::shared_ptr<DeviceSession> session_;
    const std::shared_ptr<Notifier::Gate> gate_;
    std::atomic<bool> stopping_{false};
    Lock lock_;  // guards unsubscribed_
    std::condition_variable_any unsubscribedSignal_;
    bool unsubscribed_ KVEX_GUARDED_BY(lock_) = false;  // after stop(): the Unsubscribe ended, or none was due
    // The loop's thread only:
    asio::steady_timer timer_;
    std::shared_ptr<HttpExchange> inFlight_;
    // The Unsubscribe of endThenSubscribe() under way; a stop that finds it
    // leaves the call of unsubscribed() to its end.
    std::shared_ptr<HttpExchange> ending_;
    bool stopSeen_ = false;  // the loop has run stop()'s part
    EventChannels channels_;
    EventPacing pacing_;
    QUrl pullPoint_;  // empty: no subscription
    Clock::time_point ends_{};
    int termS_ = 0;
};

}  // namespace onvifopen

#endif
