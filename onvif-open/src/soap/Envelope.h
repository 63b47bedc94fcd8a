// SOAP 1.2 request envelopes for ONVIF: the WS-Addressing header every
// request carries (Action, MessageID, ReplyTo anonymous, To), with an
// optional WS-Security UsernameToken (PasswordDigest) whose Created is given
// in the device's time.
#ifndef ONVIF_OPEN_ENVELOPE_H
#define ONVIF_OPEN_ENVELOPE_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

namespace onvifopen {

struct UsernameToken {
    QByteArray user;
    QByteArray password;
    QByteArray rawNonce;  // 16 random bytes for each request
    QDateTime created;    // the device's UTC time at the request
};

struct Addressing {
    QByteArray action;     // the operation's action (soap/Actions.h)
    QByteArray messageId;  // "urn:uuid:" and a random (version 4) UUID, fresh for each request
    QString to;            // the URL the request is posted to
};

// The addressing of one request of an operation to a URL, with a fresh
// MessageID (reads the system's random generator).
Addressing addressingFor(const char *operation, const QUrl &to);

// Escapes text for element content and attribute values.
QString xmlEscaped(const QString &text);
// body: the inner XML of s:Body, using the prefixes tds, trt, tptz, tev, wsnt, tt.
// The header holds the token (when there is one), then the addressing.
QByteArray soapEnvelope(const QString &body, const Addressing &addressing, const UsernameToken *token);

}  // namespace onvifopen

#endif
