/*
 * Builds a SOAP request as one byte string: the envelope with its namespace prefixes, a security
 * header when a token is given, then the body. The body goes in as it is, so callers must escape
 * the values they put into it, for which xmlEscaped serves.
 */
#include "soap/Envelope.h"

#include "auth/HttpAuth.h"

namespace onvifopen {

QString xmlEscaped(const QString &text) { return text.toHtmlEscaped(); }

QByteArray soapEnvelope(const QString &body, const UsernameToken *token) {
    QByteArray out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
        " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""
        " xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""
        " xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\""
        " xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\""
        " xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\""
        " xmlns:tt=\"http://www.onvif.org/ver10/schema\">";
    if (token != nullptr) {
        // Made once and used both in the digest and in the Created element: the device recomputes
        // the digest from the text it receives, so the two must match to the character.
        const QByteArray created =
            token->created.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toUtf8();
        out += "<s:Header><wsse:Security s:mustUnderstand=\"1\""
               " xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
               "oasis-200401-wss-wssecurity-secext-1.0.xsd\""
               " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
               "oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
               "<wsse:UsernameToken><wsse:Username>";
        out += xmlEscaped(QString::fromUtf8(token->user)).toUtf8();
        out += "</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
               "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">";
        // The digest takes the raw nonce bytes, while the Nonce element carries them in base64.
        out += wsseDigest(token->rawNonce, created, token->password);
        out += "</wsse:Password><wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
               "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">";
        out += token->rawNonce.toBase64();
        out += "</wsse:Nonce><wsu:Created>" + created +
               "</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header>";
    }
    out += "<s:Body>" + body.toUtf8() + "</s:Body></s:Envelope>";
    return out;
}

}  // namespace onvifopen
