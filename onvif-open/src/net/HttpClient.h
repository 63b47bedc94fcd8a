// One HTTP/1.1 POST per connection (Connection: close), for SOAP. Blocking
// on the caller's thread; the whole exchange, from connect to the last body
// byte, ends within the deadline. With a login's DeviceAuth and a URL on
// the login's own host: a kept Digest challenge is answered up front (one
// round trip), and a 401 gets one retry with the challenge DeviceAuth
// chooses. A URL on another host gets no Authorization at all. cancel (may
// be null), set from another thread, ends the exchange within a read slice.
#ifndef ONVIF_OPEN_HTTP_CLIENT_H
#define ONVIF_OPEN_HTTP_CLIENT_H

#include <QByteArray>
#include <QUrl>
#include <atomic>

#include "auth/DeviceAuth.h"
#include "support/Failure.h"
#include "support/Limits.h"

namespace onvifopen {

struct HttpLimits {
    int maxHeadBytes = limits::kHttpHeadBytes;
    int maxBodyBytes = limits::kHttpBodyBytes;
};

struct HttpReply {
    bool transported = false;  // a whole response came back
    Failure failure = Failure::None;  // when not: why
    int status = 0;
    QByteArray body;
    int exchanges = 0;                 // requests sent (2 after a 401 answered)
    bool credentialsWithheld = false;  // auth given, but the URL is another host
};

HttpReply httpPost(const QUrl &url, const QByteArray &body, const QByteArray &contentType,
                   int timeoutMs, DeviceAuth *auth = nullptr, bool wsSecurity = false,
                   const HttpLimits &limits = {}, const std::atomic<bool> *cancel = nullptr);

}  // namespace onvifopen

#endif
