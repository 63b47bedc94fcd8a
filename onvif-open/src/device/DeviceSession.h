// One logged-in ONVIF device: where its services are, its media profiles,
// and the offset of its clock from ours (for the UsernameToken's Created).
// Its SOAP exchanges run on the control loop (net/ControlLoop.h): the
// blocking calls (call(), readClock()) wait for theirs on the caller's
// thread, which must not be the loop's; the asynchronous ones (callAsync(),
// readClockAsync(), reconnectStuck()) are called on the loop's thread and
// end there. Immutable after login except the clock offset (atomic), the
// Digest challenge its DeviceAuth keeps (under that object's own lock) and
// the list of its exchanges (the loop's thread only).
#ifndef ONVIF_OPEN_DEVICE_SESSION_H
#define ONVIF_OPEN_DEVICE_SESSION_H

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <vector>

#include "auth/DeviceAuth.h"
#include "net/HttpExchange.h"
#include "soap/Replies.h"

#include <functional>

namespace onvifopen {

struct LoginTarget {
    QString host;
    quint16 port = 80;
    QByteArray user;
    QByteArray password;
};

// How a clock read ended.
enum class ClockRead { Read, Refused, NoReply };

class DeviceSession : public std::enable_shared_from_this<DeviceSession> {
public:
    // GetSystemDateAndTime (no token; HTTP authentication where the device
    // asks for it with a 401), then GetCapabilities and GetProfiles with the
    // token. A clock the device answers but will not give goes as no offset.
    // Null for an unreachable device, a wrong password or a reply that is
    // not ONVIF.
    static std::shared_ptr<DeviceSession> login(const LoginTarget &target);

    const LoginTarget &target() const { return target_; }
    QUrl deviceUrl() const;
    const ServiceAddresses &services() const { return services_; }
    const std::vector<MediaProfile> &profiles() const { return profiles_; }

    // One SOAP request with the UsernameToken (HTTP authentication only
    // where the device asks for it); the reply body on a 2xx status, else
    // false. A service on another host than the login's gets neither the
    // token nor HTTP credentials (and the trace says so). name is for the
    // trace and the SOAP action. timeoutMs <= 0: settings().replyMs.
    bool call(const QUrl &service, const char *name, const QString &body, QByteArray *reply,
              int timeoutMs = -1) const;
    // The clock read without a token, also the connection probe; the
    // login's HTTP authentication answers a 401.
    ClockRead readClock(DeviceClock *clock, int timeoutMs) const;

    // The same on the loop's thread: done runs there with (2xx, body), or
    // the clock read, once, also when the exchange is cancelled.
    std::shared_ptr<HttpExchange> callAsync(const QUrl &service, const char *name, const QString &body,
                                            int timeoutMs,
                                            std::function<void(bool, const QByteArray &)> done) const;
    std::shared_ptr<HttpExchange> readClockAsync(int timeoutMs,
                                                 std::function<void(ClockRead, const DeviceClock &)> done) const;
    // The device is back: each of its exchanges still in its connect
    // connects afresh. Loop thread.
    void reconnectStuck() const;
    const std::shared_ptr<DeviceAuth> &auth() const { return auth_; }
    // Adopts a clock reading as the device's time now.
    void syncClock(const QDateTime &deviceUtc);

private:
    explicit DeviceSession(const LoginTarget &target)
        : target_(target), auth_(std::make_shared<DeviceAuth>(target.host, target.user, target.password)) {}
    QDateTime deviceNow() const;
    HttpRequest request(const QUrl &service, const char *name, const QString &body, bool withToken,
                        int timeoutMs) const;
    // Starts an exchange on the loop's thread and lists it.
    std::shared_ptr<HttpExchange> exchange(HttpRequest request, const char *name,
                                           std::function<void(HttpReply &&)> done) const;
    // A blocking exchange from any thread but the loop's.
    HttpReply post(HttpRequest request, const char *name) const;

    LoginTarget target_;
    std::shared_ptr<DeviceAuth> auth_;  // shared with the watch and the subscription
    ServiceAddresses services_;
    std::vector<MediaProfile> profiles_;
    std::atomic<qint64> clockOffsetMs_{0};  // device time - our time
    // The exchanges under way (expired ones pruned at each start); read and
    // written on the loop's thread only.
    mutable std::vector<std::weak_ptr<HttpExchange>> exchanges_;
};

}  // namespace onvifopen

#endif
