// The HTTP authentication of one login, shared by every SOAP exchange with
// its device (the application's calls, the connection watch, the event
// subscription): the login's host, user and password, and the Digest
// challenge last answered with its nonce count. Credentials go only to the
// login's own host. Any thread; lock_ guards the kept challenge.
#ifndef ONVIF_OPEN_DEVICE_AUTH_H
#define ONVIF_OPEN_DEVICE_AUTH_H

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <vector>

#include "auth/HttpAuth.h"
#include "support/Lock.h"

namespace onvifopen {

class DeviceAuth {
public:
    DeviceAuth(const QString &host, const QByteArray &user, const QByteArray &password);

    const QByteArray &user() const { return user_; }
    const QByteArray &password() const { return password_; }
    // Whether url names the login's own host (compared as QUrl normalises
    // hosts, case-insensitively); only such requests get credentials.
    bool isOwnHost(const QUrl &url) const;

    // The Authorization for a request sent before any 401: the kept Digest
    // challenge with the next nonce count, or empty.
    QByteArray authorizationBefore(const QByteArray &method, const QByteArray &requestTarget) KVEX_EXCLUDES(lock_);
    // The Authorization for the one retry after a 401 with these headers,
    // or empty (nothing we may answer). A Digest challenge is kept for the
    // later requests (nonce count from 1); Basic only when it is the only
    // scheme offered, Basic is allowed by the settings, and the request is
    // not already authenticated by a WS-Security token (wsSecurity). A 401
    // that offers nothing we may answer drops the kept challenge.
    QByteArray authorizationAfter401(const std::vector<std::pair<QByteArray, QByteArray>> &headers,
                                     const QByteArray &method, const QByteArray &requestTarget,
                                     bool wsSecurity) KVEX_EXCLUDES(lock_);

private:
    QByteArray digestLocked(const QByteArray &method, const QByteArray &requestTarget) KVEX_REQUIRES(lock_);

    const QString host_;
    const QByteArray user_;
    const QByteArray password_;
    Lock lock_;
    DigestChallenge digest_ KVEX_GUARDED_BY(lock_);
    bool haveDigest_ KVEX_GUARDED_BY(lock_) = false;
    unsigned nonceCount_ KVEX_GUARDED_BY(lock_) = 0;
};

}  // namespace onvifopen

#endif
