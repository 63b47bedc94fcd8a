#include "device/EventSubscription.h"

#include <QThread>
#include <QUrl>
#include <chrono>

#include "device/DeviceSession.h"
#include "device/EventPacing.h"
#include "device/EventTopics.h"
#include "soap/Envelope.h"
#include "soap/EventReplies.h"
#include "support/Handlers.h"
#include "support/Limits.h"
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

}  // namespace

EventSubscription::EventSubscription(int32_t login, std::shared_ptr<DeviceSession> session)
    : login_(login), session_(std::move(session)) {}

EventSubscription::~EventSubscription() { stop(); }

void EventSubscription::start() {
    thread_.reset(QThread::create([this] { run(); }));
    thread_->start();
}

void EventSubscription::requestStop() {
    stopping_.store(true);
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
}

void EventSubscription::stop() {
    requestStop();
    if (!thread_ || QThread::currentThread() == thread_.get())
        return;
    {
        // The end of run() under our own mutex, so that what the thread did
        // is ordered before the owner's use and destruction in a way that a
        // race detector sees (QThread::wait() orders it through Qt's
        // uninstrumented futex only).
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return finished_; });
    }
    thread_->wait();
}

bool EventSubscription::onOwnThread() const { return thread_ && QThread::currentThread() == thread_.get(); }

bool EventSubscription::pause(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void EventSubscription::run() {
    subscribeAndPull();
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    wake_.notify_all();
}

void EventSubscription::subscribeAndPull() {
    const unsigned login = static_cast<unsigned>(login_);
    const QString eventsService = session_->services().events;
    if (eventsService.isEmpty()) {
        trace("events login 0x%x: the device has no events service", login);
        return;
    }
    EventChannels channels(session_->profiles());
    const Settings &s0 = settings();
    EventPacing pacing(s0.eventRetryMs.load(), s0.eventRetryMaxMs.load(), s0.eventEmptyPullMs.load(),
                       s0.eventMessagesPerS.load());
    QUrl pullPoint;
    Clock::time_point ends;
    int termS = 0;
    while (!stopping_.load()) {
        const Settings &s = settings();
        QByteArray reply;
        if (pullPoint.isEmpty()) {
            termS = s.eventTerminationS.load();
            PullPoint created;
            const QString body = QStringLiteral("<tev:CreatePullPointSubscription><tev:InitialTerminationTime>%1"
                                                "</tev:InitialTerminationTime></tev:CreatePullPointSubscription>")
                                     .arg(duration(termS * 1000));
            if (!session_->call(QUrl(eventsService), "CreatePullPointSubscription", body, &reply, -1, &stopping_) ||
                !parseCreatePullPoint(reply, &created)) {
                const int waitMs = pacing.failed();
                trace("events login 0x%x: no subscription, again in %d ms", login, waitMs);
                if (!pause(waitMs))
                    break;
                continue;
            }
            pullPoint = QUrl(created.address);
            ends = endOf(created.times, termS);
            trace("events login 0x%x: subscribed at %s", login, qPrintable(pullPoint.host()));
        }
        if (ends - Clock::now() < std::chrono::seconds(termS) / 2) {
            SubscriptionTimes renewed;
            const QString body = QStringLiteral("<wsnt:Renew><wsnt:TerminationTime>%1</wsnt:TerminationTime>"
                                                "</wsnt:Renew>")
                                     .arg(duration(termS * 1000));
            if (!session_->call(pullPoint, "Renew", body, &reply, -1, &stopping_) || !parseRenew(reply, &renewed)) {
                if (stopping_.load())
                    break;  // cut short by the stop: the subscription is still there to end
                const int waitMs = pacing.failed();
                trace("events login 0x%x: renew failed, subscribing again in %d ms", login, waitMs);
                pullPoint.clear();
                if (!pause(waitMs))
                    break;
                continue;
            }
            pacing.succeeded();
            ends = endOf(renewed, termS);
            trace("events login 0x%x: renewed", login);
        }
        const int pullMs = s.eventPullMs.load();
        const int limit = s.eventMessageLimit.load();
        const QString body = QStringLiteral("<tev:PullMessages><tev:Timeout>%1</tev:Timeout><tev:MessageLimit>%2"
                                            "</tev:MessageLimit></tev:PullMessages>")
                                 .arg(duration(pullMs))
                                 .arg(limit);
        std::vector<EventMessage> messages;
        SubscriptionTimes times;
        if (!session_->call(pullPoint, "PullMessages", body, &reply, pullMs + s.replyMs.load(), &stopping_) ||
            !parsePullMessages(reply, limit, &messages, &times)) {
            if (stopping_.load())
                break;
            const int waitMs = pacing.failed();
            trace("events login 0x%x: pull failed, subscribing again in %d ms", login, waitMs);
            pullPoint.clear();
            if (!pause(waitMs))
                break;
            continue;
        }
        pacing.succeeded();
        if (times.termination.isValid() && times.current.isValid())
            ends = endOf(times, termS);
        const auto pulled = Clock::now();
        const int count = static_cast<int>(messages.size());
        const int taken = pacing.admit(count, pulled);
        if (taken < count)
            trace("events login 0x%x: %d messages over the rate dropped, %lld so far", login, count - taken,
                  pacing.dropped());
        messages.resize(static_cast<size_t>(taken));
        for (const EventMessage &m : messages) {
            ONVIF_SDK_EventInfo info{};
            if (!eventOf(m, channels, &info)) {
                trace("events login 0x%x: %s not mapped", login, qPrintable(m.topic));
                continue;
            }
            if (stopping_.load())
                break;
            trace("events login 0x%x: channel %d kind %d state %d", login, info.channel, info.kind, info.state);
            handlers().event(login_, info);
        }
        const int delayMs = pacing.pullDelayMs(count, pulled);
        if (delayMs > 0 && !pause(delayMs))
            break;
    }
    if (!pullPoint.isEmpty()) {
        QByteArray reply;
        const bool done = session_->call(pullPoint, "Unsubscribe", QStringLiteral("<wsnt:Unsubscribe/>"), &reply,
                                         limits::kUnsubscribeMs);
        trace("events login 0x%x: unsubscribe %s", login, done ? "ok" : "failed");
    }
}

}  // namespace onvifopen
