#include "device/DeviceSession.h"

#include "auth/HttpAuth.h"
#include <algorithm>

#include "net/HttpClient.h"
#include "soap/Envelope.h"
#include "support/Settings.h"
#include "support/Trace.h"

namespace onvifopen {
namespace {

// SOAP 1.2's action parameter: the same action as the envelope's wsa:Action.
QByteArray contentTypeFor(const Addressing &addressing) {
    return "application/soap+xml; charset=utf-8; action=\"" + addressing.action + "\"";
}

void traceReply(const char *name, const QUrl &url, const HttpReply &reply) {
    trace("soap %s %s:%d -> %s%s%s%s status %d, %d bytes, %d exchange%s%s", name, qPrintable(url.host()),
          url.port(80), reply.transported ? "reply" : "no reply", reply.transported ? "" : " (",
          reply.transported ? "" : failureName(reply.failure), reply.transported ? "," : "),", reply.status,
          static_cast<int>(reply.body.size()), reply.exchanges, reply.exchanges == 1 ? "" : "s",
          reply.credentialsWithheld ? ", no credentials (not the login's host)" : "");
}

ClockRead clockOf(const HttpReply &reply, DeviceClock *clock) {
    if (!reply.transported)
        return ClockRead::NoReply;
    return reply.status / 100 == 2 && parseSystemDateAndTime(reply.body, clock) ? ClockRead::Read
                                                                                : ClockRead::Refused;
}

}  // namespace

QUrl DeviceSession::deviceUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(target_.host);
    url.setPort(target_.port);
    url.setPath(QStringLiteral("/onvif/device_service"));
    return url;
}

QDateTime DeviceSession::deviceNow() const {
    return QDateTime::currentDateTimeUtc().addMSecs(clockOffsetMs_.load());
}

void DeviceSession::syncClock(const QDateTime &deviceUtc) {
    clockOffsetMs_.store(QDateTime::currentDateTimeUtc().msecsTo(deviceUtc));
}

HttpRequest DeviceSession::request(const QUrl &service, const char *name, const QString &body,
                                   bool withToken, int timeoutMs) const {
    const bool ownHost = auth_->isOwnHost(service);
    HttpRequest r;
    r.url = service;
    const Addressing addressing = addressingFor(name, service);
    if (withToken && ownHost) {
        UsernameToken token{target_.user, target_.password, randomBytes(16), deviceNow()};
        r.body = soapEnvelope(body, addressing, &token);
    } else {
        // Not the login's host: no token here, and the exchange sends no
        // HTTP credentials there either (its trace line says so).
        r.body = soapEnvelope(body, addressing, nullptr);
    }
    r.contentType = contentTypeFor(addressing);
    r.timeoutMs = timeoutMs > 0 ? timeoutMs : settings().replyMs.load();
    r.auth = auth_.get();
    r.authKeeper = auth_;
    r.wsSecurity = withToken && ownHost;
    return r;
}

std::shared_ptr<HttpExchange> DeviceSession::exchange(HttpRequest request, const char *name,
                                                      std::function<void(HttpReply &&)> done) const {
    const QUrl url = request.url;
    auto exchange = HttpExchange::start(std::move(request), [name, url, done](HttpReply &&reply) {
        traceReply(name, url, reply);
        done(std::move(reply));
    });
    exchanges_.erase(std::remove_if(exchanges_.begin(), exchanges_.end(),
                                    [](const std::weak_ptr<HttpExchange> &e) { return e.expired(); }),
                     exchanges_.end());
    exchanges_.push_back(exchange);  // reconnectStuck() asks each whether it is connecting
    return exchange;
}

void DeviceSession::reconnectStuck() const {
    const auto exchanges = exchanges_;
    for (const auto &weak : exchanges)
        if (const auto exchange = weak.lock())
            exchange->reconnect();
}

HttpReply DeviceSession::post(HttpRequest request, const char *name) const {
    const int waitMs = request.timeoutMs;
    auto self = shared_from_this();
    return waitForExchange(waitMs, [self, request, name](HttpExchange::Done done) {
        self->exchange(request, name, std::move(done));
    });
}

ClockRead DeviceSession::readClock(DeviceClock *clock, int timeoutMs) const {
    const HttpReply reply =
        post(request(deviceUrl(), "GetSystemDateAndTime", QStringLiteral("<tds:GetSystemDateAndTime/>"), false,
                     timeoutMs),
             "GetSystemDateAndTime");
    return clockOf(reply, clock);
}

std::shared_ptr<HttpExchange> DeviceSession::readClockAsync(int timeoutMs,
                                                            std::function<void(ClockRead, const DeviceClock &)> done) const {
    return exchange(request(deviceUrl(), "GetSystemDateAndTime", QStringLiteral("<tds:GetSystemDateAndTime/>"), false,
                            timeoutMs),
                    "GetSystemDateAndTime", [done](HttpReply &&reply) {
                        DeviceClock clock;
                        const ClockRead read = clockOf(reply, &clock);
                        done(read, clock);
                    });
}

bool DeviceSession::call(const QUrl &service, const char *name, const QString &body, QByteArray *reply,
                         int timeoutMs) const {
    const HttpReply r = post(request(service, name, body, true, timeoutMs), name);
    if (!r.transported || r.status / 100 != 2)
        return false;
    *reply = r.body;
    return true;
}

std::shared_ptr<HttpExchange> DeviceSession::callAsync(const QUrl &service, const char *name, const QString &body,
                                                       int timeoutMs,
                                                       std::function<void(bool, const QByteArray &)> done) const {
    return exchange(request(service, name, body, true, timeoutMs), name, [done](HttpReply &&reply) {
        const bool ok = reply.transported && reply.status / 100 == 2;
        done(ok, reply.body);
    });
}

std::shared_ptr<DeviceSession> DeviceSession::login(const LoginTarget &target) {
    std::shared_ptr<DeviceSession> session(new DeviceSession(target));
    const int timeoutMs = settings().replyMs.load();
    DeviceClock clock;
    switch (session->readClock(&clock, timeoutMs)) {
    case ClockRead::Read:
        session->syncClock(clock.utc);
        break;
    case ClockRead::Refused:
        // The device answers but keeps its clock to itself: tokens carry our
        // own time (no offset).
        trace("login %s:%d: clock not given, no offset", qPrintable(target.host), target.port);
        break;
    case ClockRead::NoReply:
        trace("login %s:%d failed: no clock", qPrintable(target.host), target.port);
        return nullptr;
    }

    QByteArray reply;
    ServiceAddresses services;
    // GetCapabilities first (every profile-S device has it), GetServices for
    // devices that dropped it.
    const bool haveServices =
        (session->call(session->deviceUrl(), "GetCapabilities",
                       QStringLiteral("<tds:GetCapabilities><tds:Category>All</tds:Category>"
                                      "</tds:GetCapabilities>"),
                       &reply) &&
         parseCapabilities(reply, &services)) ||
        (session->call(session->deviceUrl(), "GetServices",
                       QStringLiteral("<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability>"
                                      "</tds:GetServices>"),
                       &reply) &&
         parseServices(reply, &services));
    if (!haveServices) {
        trace("login %s:%d failed: service addresses", qPrintable(target.host), target.port);
        return nullptr;
    }
    session->services_ = services;
    std::vector<MediaProfile> profiles;
    if (!session->call(QUrl(services.media), "GetProfiles", QStringLiteral("<trt:GetProfiles/>"),
                       &reply) ||
        !parseProfiles(reply, &profiles)) {
        trace("login %s:%d failed: profiles", qPrintable(target.host), target.port);
        return nullptr;
    }
    session->profiles_ = std::move(profiles);
    trace("login %s:%d ok, %d profiles", qPrintable(target.host), target.port,
          static_cast<int>(session->profiles_.size()));
    return session;
}

}  // namespace onvifopen
