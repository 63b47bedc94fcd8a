// A SOAP POST in blocking style: the exchange (net/HttpExchange.h) runs on
// the control loop and the calling thread waits for its end, at most the
// exchange's deadline plus limits::kCallerMarginMs. Any thread but the
// control loop's own (there it fails with Failure::Stopped at once), for
// the application's blocking operations.
#ifndef ONVIF_OPEN_HTTP_CLIENT_H
#define ONVIF_OPEN_HTTP_CLIENT_H

#include <QByteArray>
#include <QUrl>
#include <functional>

#include "auth/DeviceAuth.h"
#include "net/HttpExchange.h"
#include "support/Failure.h"
#include "support/Limits.h"

namespace onvifopen {

// auth (may be null) stays the caller's: it is used only until this returns.
HttpReply httpPost(const QUrl &url, const QByteArray &body, const QByteArray &contentType,
                   int timeoutMs, DeviceAuth *auth = nullptr, bool wsSecurity = false,
                   const HttpLimits &limits = {});

// Runs start on the control loop with a done function that it hands to
// its exchange, and waits up to waitMs (plus the margin) for that to run.
HttpReply waitForExchange(int waitMs, std::function<void(HttpExchange::Done)> start);

}  // namespace onvifopen

#endif
