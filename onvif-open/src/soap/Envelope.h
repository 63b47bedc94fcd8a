// SOAP 1.2 request envelopes for ONVIF, with an optional WS-Security
// UsernameToken (PasswordDigest) whose Created is given in the device's time.
#ifndef ONVIF_OPEN_ENVELOPE_H
#define ONVIF_OPEN_ENVELOPE_H

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace onvifopen {

struct UsernameToken {
    QByteArray user;
    QByteArray password;
    QByteArray rawNonce;  // 16 random bytes for each request
    QDateTime created;    // the device's UTC time at the request
};

// Escapes text for element content and attribute values.
QString xmlEscaped(const QString &text);
// body: the inner XML of s:Body, using the prefixes tds, trt, tptz, tev, wsnt, tt.
QByteArray soapEnvelope(const QString &body, const UsernameToken *token);

}  // namespace onvifopen

#endif
