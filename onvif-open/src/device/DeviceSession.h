// One logged-in ONVIF device: where its services are, its media profiles,
// and the offset of its clock from ours (for the UsernameToken's Created).
// SOAP calls run on the caller's thread. Immutable after login except the
// clock offset (atomic) and the preset cache (presetMutex_).
#ifndef ONVIF_OPEN_DEVICE_SESSION_H
#define ONVIF_OPEN_DEVICE_SESSION_H

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <vector>

#include "soap/Replies.h"

namespace onvifopen {

struct LoginTarget {
    QString host;
    quint16 port = 80;
    QByteArray user;
    QByteArray password;
};

class DeviceSession {
public:
    // GetSystemDateAndTime (no token), then GetCapabilities and GetProfiles
    // with the token. Null for an unreachable device, a wrong password or a
    // reply that is not ONVIF.
    static std::shared_ptr<DeviceSession> login(const LoginTarget &target);

    const LoginTarget &target() const { return target_; }
    QUrl deviceUrl() const;
    const ServiceAddresses &services() const { return services_; }
    const std::vector<MediaProfile> &profiles() const { return profiles_; }

    // One SOAP request with the UsernameToken; the reply body on a 2xx
    // status, else false. name is for the trace only.
    bool call(const QUrl &service, const char *name, const QString &body, QByteArray *reply,
              int timeoutMs = -1) const;
    // The unauthenticated clock read, also the connection probe.
    static bool readClock(const QUrl &deviceUrl, DeviceClock *clock, int timeoutMs);
    // Adopts a clock reading as the device's time now.
    void syncClock(const QDateTime &deviceUtc);

private:
    explicit DeviceSession(const LoginTarget &target) : target_(target) {}
    QDateTime deviceNow() const;

    LoginTarget target_;
    ServiceAddresses services_;
    std::vector<MediaProfile> profiles_;
    std::atomic<qint64> clockOffsetMs_{0};  // device time - our time
};

}  // namespace onvifopen

#endif
