#include "auth/DeviceAuth.h"

#include "support/Settings.h"

namespace onvifopen {

namespace {
QString normalisedHost(const QString &host) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    return url.host().toLower();
}
}  // namespace

DeviceAuth::DeviceAuth(const QString &host, const QByteArray &user, const QByteArray &password)
    : host_(normalisedHost(host)), user_(user), password_(password) {}

bool DeviceAuth::isOwnHost(const QUrl &url) const {
    return !host_.isEmpty() && url.host().toLower() == host_;
}

QByteArray DeviceAuth::digestLocked(const QByteArray &method, const QByteArray &requestTarget) {
    return digestAuthorization(digest_, user_, password_, method, requestTarget, ++nonceCount_,
                               randomBytes(8).toHex());
}

QByteArray DeviceAuth::authorizationBefore(const QByteArray &method, const QByteArray &requestTarget) {
    Held held(lock_);
    if (!haveDigest_ || user_.isEmpty())
        return QByteArray();
    return digestLocked(method, requestTarget);
}

QByteArray DeviceAuth::authorizationAfter401(const std::vector<std::pair<QByteArray, QByteArray>> &headers,
                                             const QByteArray &method, const QByteArray &requestTarget,
                                             bool wsSecurity) {
    if (user_.isEmpty())
        return QByteArray();
    const ChosenChallenge chosen = chooseChallenge(headers, settings().allowBasic.load() && !wsSecurity);
    Held held(lock_);
    switch (chosen.scheme) {
    case AuthScheme::Digest:
        // A stale nonce, a first challenge, or one that replaced ours: the
        // count starts again.
        digest_ = chosen.digest;
        haveDigest_ = true;
        nonceCount_ = 0;
        return digestLocked(method, requestTarget);
    case AuthScheme::Basic:
        haveDigest_ = false;
        return basicAuthorization(user_, password_);
    case AuthScheme::None:
        // Nothing we may answer (a Digest algorithm we refuse, say): the
        // kept challenge was just turned down, so no later request sends it.
        haveDigest_ = false;
        break;
    }
    return QByteArray();
}

}  // namespace onvifopen
