#include "device/EventSubscription.h"

#include <condition_variable>

#include "device/DeviceSession.h"
#include "net/ControlLoop.h"
#include "net/HttpExchange.h"
#include "soap/EventReplies.h"
#include "support/Handlers.h"
#include "support/Limits.h"
#include "support/Lock.h"
#include "support/Settings.h"
#include "support/Trace.h"

namespace onvifopen {
namespace {

using Clock = std::chrono::steady_clock;

QString duration(int ms) { return QStringLiteral("PT%1S").arg(std::max(1, ms / 1000)); }

// When the subscription ends on our clock: the device's termination minus
// its current time, else the time asked for; held within 0 and
// limits::kSubscriptionEndMaxMs before it meets the clock (a device's year
// 9999 would overflow it).
Clock::time_point endOf(const SubscriptionTimes &times, int askedS) {
    qint64 ms = static_cast<qint64>(askedS) * 1000;
    if (times.current.isValid() && times.termination.isValid())
        ms = times.current.msecsTo(times.termination);
    ms = std::min<qint64>(std::max<qint64>(0, ms), limits::kSubscriptionEndMaxMs);
    return Clock::now() + std::chrono::milliseconds(ms);
}

// The Unsubscribes under way, for UnInit's short wait.
struct Unsubscribes {
    Lock lock;  // guards count
    std::condition_variable_any ended;
    int count KVEX_GUARDED_BY(lock) = 0;
};
Unsubscribes &unsubscribes() {
    static Unsubscribes *instance = new Unsubscribes;  // never destroyed: the loop may end one at exit
    return *instance;
}

}  // namespace

EventSubscription::EventSubscription(int32_t login, std::shared_ptr<DeviceSession> session,
                                     std::shared_ptr<Notifier::Gate> gate)
    : login_(login),
      session_(std::move(session)),
      gate_(std::move(gate)),
      timer_(controlLoop().context()),
      channels_(session_->profiles()),
      pacing_(settings().eventRetryMs.load(), settings().eventRetryMaxMs.load(), settings().eventEmptyPullMs.load(),
              settings().eventMessagesPerS.load()) {}

void EventSubscription::start() {
    auto self = shared_from_this();
    controlLoop().post([self] {
        if (self->session_->services().events.isEmpty()) {
            trace("events login 0x%x: the device has no events service", static_cast<unsigned>(self->login_));
            return;
        }
        self->subscribe();
    });
}

void EventSubscription::stop() {
    if (stopping_.exchange(true))
        return;
    {
        // Counted from here, so that UnInit waits also for the Unsubscribes
        // the loop has not started yet.
        Unsubscribes &u = unsubscribes();
        Held held(u.lock);
        ++u.count;
    }
    auto self = shared_from_this();
    controlLoop().post([self] {
        self->stopSeen_ = true;
        self->timer_.cancel();
        if (const auto exchange = std::move(self->inFlight_))
            exchange->cancel();  // its step sees the stop and leaves the subscription as it is
        if (self->ending_ != nullptr)
            return;  // the Unsubscribe under way is the stop's too
        self->unsubscribe();
    });
}

void EventSubscription::after(int ms, void (EventSubscription::*step)()) {
    timer_.expires_after(std::chrono::milliseconds(ms));
    auto self = shared_from_this();
    timer_.async_wait([self, step](const asio::error_code &error) {
        if (!error && !self->stopping_.load())
            ((*self).*step)();
    });
}

void EventSubscription::again(const char *what) {
    const int waitMs = pacing_.failed();
    trace("events login 0x%x: %s, subscribing again in %d ms", static_cast<unsigned>(login_), what, waitMs);
    pullPoint_.clear();
    after(waitMs, &EventSubscription::subscribe);
}

void EventSubscription::subscribe() {
    if (stopping_.load())
        return;
    termS_ = settings().eventTerminationS.load();
    const QString body = QStringLiteral("<tev:CreatePullPointSubscription><tev:InitialTerminationTime>%1"
                                        "</tev:InitialTerminationTime></tev:CreatePullPointSubscription>")
                             .arg(duration(termS_ * 1000));
    auto self = shared_from_this();
    inFlight_ = session_->callAsync(QUrl(session_->services().events), "CreatePullPointSubscription", body, -1,
                                    [self](bool ok, const QByteArray &reply) {
                                        self->inFlight_.reset();
                                        if (self->stopping_.load())
                                            return;
                                        PullPoint created;
                                        if (!ok || !parseCreatePullPoint(reply, &created)) {
                                            self->again("no subscription");
                                            return;
                                        }
                                        self->pullPoint_ = QUrl(created.address);
                                        self->ends_ = endOf(created.times, self->termS_);
                                        trace("events login 0x%x: subscribed at %s",
                                              static_cast<unsigned>(self->login_),
                                              qPrintable(self->pullPoint_.host()));
                                        self->next();
                                    });
}

void EventSubscription::next() {
    if (stopping_.load())
        return;
    if (ends_ - Clock::now() < std::chrono::seconds(termS_) / 2)
        renew();
    else
        pull();
}

void EventSubscription::renew() {
    const QString body = QStringLiteral("<wsnt:Renew><wsnt:TerminationTime>%1</wsnt:TerminationTime>"
                                        "</wsnt:Renew>")
                             .arg(duration(termS_ * 1000));
    auto self = shared_from_this();
    inFlight_ = session_->callAsync(pullPoint_, "Renew", body, -1, [self](bool ok, const QByteArray &reply) {
        self->inFlight_.reset();
        SubscriptionTimes renewed;
        if (!ok || !parseRenew(reply, &renewed)) {
            if (self->stopping_.load())
                return;  // cut short by the stop: the subscription is still there to end
            self->endThenSubscribe();
            return;
        }
        if (self->stopping_.load())
            return;
        self->pacing_.succeeded();
        self->ends_ = endOf(renewed, self->termS_);
        trace("events login 0x%x: renewed", static_cast<unsigned>(self->login_));
        self->pull();
    });
}

void EventSubscription::endThenSubscribe() {
    const QUrl old = pullPoint_;
    pullPoint_.clear();
    const unsigned login = static_cast<unsigned>(login_);
    auto self = shared_from_this();
    ending_ = session_->callAsync(old, "Unsubscribe", QStringLiteral("<wsnt:Unsubscribe/>"), limits::kUnsubscribeMs,
                                  [self, login](bool ok, const QByteArray &) {
                                      self->ending_.reset();
                                      trace("events login 0x%x: unsubscribe after the failed renew %s", login,
                                            ok ? "ok" : "failed");
                                      if (self->stopSeen_) {
                                          self->unsubscribed();
                                          return;
                                      }
                                      self->again("renew failed");
                                  });
}

void EventSubscription::pull() {
    const Settings &s = settings();
    const int pullMs = s.eventPullMs.load();
    const QString body = QStringLiteral("<tev:PullMessages><tev:Timeout>%1</tev:Timeout><tev:MessageLimit>%2"
                                        "</tev:MessageLimit></tev:PullMessages>")
                             .arg(duration(pullMs))
                             .arg(s.eventMessageLimit.load());
    auto self = shared_from_this();
    inFlight_ = session_->callAsync(pullPoint_, "PullMessages", body, pullMs + s.replyMs.load(),
                                    [self](bool ok, const QByteArray &reply) {
                                        self->inFlight_.reset();
                                        if (self->stopping_.load())
                                            return;
                                        if (!ok) {
                                            self->again("pull failed");
                                            return;
                                        }
                                        self->pulled(reply);
                                    });
}

void EventSubscription::pulled(const QByteArray &reply) {
    const unsigned login = static_cast<unsigned>(login_);
    std::vector<EventMessage> messages;
    SubscriptionTimes times;
    if (!parsePullMessages(reply, settings().eventMessageLimit.load(), &messages, &times)) {
        again("pull failed");
        return;
    }
    pacing_.succeeded();
    if (times.termination.isValid() && times.current.isValid())
        ends_ = endOf(times, termS_);
    const auto now = Clock::now();
    const int count = static_cast<int>(messages.size());
    const int taken = pacing_.admit(count, now);
    if (taken < count)
        trace("events login 0x%x: %d messages over the rate dropped, %lld so far", login, count - taken,
              pacing_.dropped());
    messages.resize(static_cast<size_t>(taken));
    const int32_t handle = login_;
    for (const EventMessage &m : messages) {
        ONVIF_SDK_EventInfo info{};
        if (!eventOf(m, channels_, &info)) {
            trace("events login 0x%x: %s not mapped", login, qPrintable(m.topic));
            continue;
        }
        trace("events login 0x%x: channel %d kind %d state %d", login, info.channel, info.kind, info.state);
        notifier().post(gate_, [handle, info] { handlers().event(handle, info); });
    }
    const int delayMs = pacing_.pullDelayMs(count, now);
    if (delayMs > 0)
        after(delayMs, &EventSubscription::next);
    else
        next();
}

void EventSubscription::unsubscribed() {
    {
        Held held(lock_);
        unsubscribed_ = true;
        unsubscribedSignal_.notify_all();
    }
    Unsubscribes &u = unsubscribes();
    Held held(u.lock);
    --u.count;
    u.ended.notify_all();
}

void EventSubscription::waitUnsubscribed(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    Held held(lock_);
    while (!unsubscribed_)
        if (unsubscribedSignal_.wait_until(held, until) == std::cv_status::timeout)
            return;
}

void EventSubscription::unsubscribe() {
    if (pullPoint_.isEmpty()) {
        unsubscribed();
        return;
    }
    const unsigned login = static_cast<unsigned>(login_);
    auto self = shared_from_this();
    session_->callAsync(pullPoint_, "Unsubscribe", QStringLiteral("<wsnt:Unsubscribe/>"), limits::kUnsubscribeMs,
                        [self, login](bool ok, const QByteArray &) {
                            trace("events login 0x%x: unsubscribe %s", login, ok ? "ok" : "failed");
                            self->unsubscribed();
                        });
    pullPoint_.clear();
}

void EventSubscription::waitForUnsubscribes(int ms) {
    Unsubscribes &u = unsubscribes();
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    Held held(u.lock);
    while (u.count > 0)
        if (u.ended.wait_until(held, until) == std::cv_status::timeout)
            return;
}

}  // namespace onvifopen
