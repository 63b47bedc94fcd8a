#include "device/DeviceSession.h"

#include "auth/HttpAuth.h"
#include "net/HttpClient.h"
#include "soap/Envelope.h"
#include "soap/Namespaces.h"
#include "support/Settings.h"
#include "support/Trace.h"

namespace onvifopen {
namespace {

// The SOAP 1.2 action of an operation: its service's namespace and name.
QByteArray contentTypeFor(const char *name) {
    static const char *const kMedia[] = {"GetProfiles", "GetStreamUri"};
    static const char *const kPtz[] = {"ContinuousMove", "Stop", "SetPreset", "GetPresets",
                                       "GotoPreset", "RemovePreset", "GotoHomePosition"};
    static const char *const kEvents[] = {"CreatePullPointSubscription", "PullMessages"};
    static const char *const kNotification[] = {"Renew", "Unsubscribe"};
    const char *ns = kNsDevice;
    for (const char *m : kMedia)
        if (qstrcmp(m, name) == 0)
            ns = kNsMedia;
    for (const char *p : kPtz)
        if (qstrcmp(p, name) == 0)
            ns = kNsPtz;
    for (const char *e : kEvents)
        if (qstrcmp(e, name) == 0)
            ns = kNsEvents;
    for (const char *n : kNotification)
        if (qstrcmp(n, name) == 0)
            ns = kNsNotificationWsdl;
    return QByteArray("application/soap+xml; charset=utf-8; action=\"") + ns + "/" + name + "\"";
}

HttpReply post(const QUrl &url, const char *name, const QByteArray &envelope, int timeoutMs,
               DeviceAuth *auth, bool wsSecurity, const std::atomic<bool> *cancel = nullptr) {
    const HttpReply reply = httpPost(url, envelope, contentTypeFor(name), timeoutMs, auth, wsSecurity, {}, cancel);
    trace("soap %s %s:%d -> %s%s%s%s status %d, %d bytes, %d exchange%s%s", name, qPrintable(url.host()),
          url.port(80), reply.transported ? "reply" : "no reply", reply.transported ? "" : " (",
          reply.transported ? "" : failureName(reply.failure), reply.transported ? "," : "),", reply.status,
          static_cast<int>(reply.body.size()), reply.exchanges, reply.exchanges == 1 ? "" : "s",
          reply.credentialsWithheld ? ", no credentials (not the login's host)" : "");
    return reply;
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

ClockRead DeviceSession::readClock(const QUrl &deviceUrl, DeviceClock *clock, int timeoutMs, DeviceAuth *auth) {
    const QByteArray envelope = soapEnvelope(QStringLiteral("<tds:GetSystemDateAndTime/>"), nullptr);
    const HttpReply reply = post(deviceUrl, "GetSystemDateAndTime", envelope, timeoutMs, auth, false);
    if (!reply.transported)
        return ClockRead::NoReply;
    return reply.status / 100 == 2 && parseSystemDateAndTime(reply.body, clock) ? ClockRead::Read
                                                                                : ClockRead::Refused;
}

bool DeviceSession::call(const QUrl &service, const char *name, const QString &body,
                         QByteArray *reply, int timeoutMs, const std::atomic<bool> *cancel) const {
    const bool ownHost = auth_->isOwnHost(service);
    UsernameToken token{target_.user, target_.password, randomBytes(16), deviceNow()};
    const QByteArray envelope = soapEnvelope(body, ownHost ? &token : nullptr);
    // Not the login's host: no token here, and post() sends no HTTP
    // credentials there either (its trace line says so).
    const HttpReply r = post(service, name, envelope, timeoutMs > 0 ? timeoutMs : settings().replyMs.load(),
                             auth_.get(), ownHost, cancel);
    if (!r.transported || r.status / 100 != 2)
        return false;
    *reply = r.body;
    return true;
}

std::shared_ptr<DeviceSession> DeviceSession::login(const LoginTarget &target) {
    std::shared_ptr<DeviceSession> session(new DeviceSession(target));
    const int timeoutMs = settings().replyMs.load();
    DeviceClock clock;
    switch (readClock(session->deviceUrl(), &clock, timeoutMs, session->auth_.get())) {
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
