#include "rtsp/RtspAddress.h"

#include <QString>
#include <QUrl>

namespace onvifopen {

bool parseRtspAddress(const QByteArray &uri, const QByteArray &loginUser, const QByteArray &loginPassword,
                      RtspAddress *address) {
    QUrl url(QString::fromUtf8(uri));
    const int port = url.port(kRtspDefaultPort);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("rtsp") || url.host().isEmpty() || port <= 0 ||
        port > 65535)
        return false;
    RtspAddress parsed;
    const bool ownCredentials = !url.userName().isEmpty();
    parsed.user = ownCredentials ? url.userName().toUtf8() : loginUser;
    parsed.password = ownCredentials ? url.password().toUtf8() : loginPassword;
    url.setUserInfo(QString());
    parsed.requestUrl = url.toString(QUrl::FullyEncoded).toUtf8();
    parsed.host = url.host().toUtf8();
    parsed.port = static_cast<uint16_t>(port);
    *address = parsed;
    return true;
}

}  // namespace onvifopen
