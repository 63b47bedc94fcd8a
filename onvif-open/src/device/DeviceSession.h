// One logged-in ONVIF device: where its services are, its media profiles,
// and the offset of its clock from ours (for the UsernameToken's Created).
// SOAP calls run on the caller's thread. Immutable after login except the
// clock offset (atomic) and the Digest challenge its DeviceAuth keeps (under
// that object's own lock).
#ifndef ONVIF_OPEN_DEVICE_SESSION_H
#define ONVIF_OPEN_DEVICE_SESSION_H

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <vector>

#include "auth/DeviceAuth.h"
#include "soap/Replies.h"

namespace onvifopen {

struct LoginTarget {
    QString host;
    quint16 port = 80;
    QByteArray user;
    QByteArray password;
};

// How a clock read ended.
enum class ClockRead { Read, Refused, NoReply };

class DeviceSession {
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
    // trace and the SOAP action.
    // cancel (may be null): set from another thread, ends the exchange.
    bool call(const QUrl &service, const char *name, const QString &body, QByteArray *reply,
              int timeoutMs = -1, const std::atomic<bool> *cancel = nullptr) const;
    // The clock read without a token, also the connection probe; auth (may
    // be null) answers a 401.
    static ClockRead readClock(const QUrl &deviceUrl, DeviceClock *clock, int timeoutMs, DeviceAuth *auth);
    const std::shared_ptr<DeviceAuth> &auth() const { return auth_; }
    // Adopts a clock reading as the device's time now.
    void syncClock(const QDateTime &deviceUtc);

private:
    explicit DeviceSession(const LoginTarget &target)
        : target_(target), auth_(std::make_shared<DeviceAuth>(target.host, target.user, target.password)) {}
    QDateTime deviceNow() const;

    LoginTarget target_;
    std::shared_ptr<DeviceAuth> auth_;  // shared with the watch and the subscription
    ServiceAddresses services_;
    std::vector<MediaProfile> profiles_;
    std::atomic<qint64> clockOffsetMs_{0};  // device time - our time
};

}  // namespace onvifopen

#endif
