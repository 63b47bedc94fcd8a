// One HTTP/1.1 POST per connection (Connection: close), for SOAP. Blocking
// on the caller's thread; the whole exchange, from connect to the last body
// byte, ends within the deadline. On a 401 with a Digest (or Basic)
// challenge and credentials given, the request is repeated once with an
// Authorization header.
#ifndef ONVIF_OPEN_HTTP_CLIENT_H
#define ONVIF_OPEN_HTTP_CLIENT_H

#include <QByteArray>
#include <QUrl>

namespace onvifopen {

struct HttpLimits {
    int maxHeadBytes = 16 * 1024;
    int maxBodyBytes = 1024 * 1024;
};

struct HttpReply {
    bool transported = false;  // a whole response came back
    int status = 0;
    QByteArray body;
};

HttpReply httpPost(const QUrl &url, const QByteArray &body, const QByteArray &contentType,
                   int timeoutMs, const QByteArray &user = QByteArray(),
                   const QByteArray &password = QByteArray(), const HttpLimits &limits = {});

}  // namespace onvifopen

#endif
