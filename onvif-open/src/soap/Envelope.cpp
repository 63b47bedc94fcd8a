#include "soap/Envelope.h"

#include <QUuid>

#include "auth/HttpAuth.h"
#include "soap/Actions.h"
#include "soap/Namespaces.h"

namespace onvifopen {

Addressing addressingFor(const char *operation, const QUrl &to) {
    return Addressing{soapAction(operation),
                      "urn:uuid:" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1(),
                      to.toString(QUrl::FullyEncoded)};
}

QString xmlEscaped(const QString &text) { return text.toHtmlEscaped(); }

QByteArray soapEnvelope(const QString &body, const Addressing &addressing, const UsernameToken *token) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope";
    out += xmlns("s", kNsSoap) + xmlns("tds", kNsDevice) + xmlns("trt", kNsMedia) + xmlns("tptz", kNsPtz) +
           xmlns("tev", kNsEvents) + xmlns("wsnt", kNsNotification) + xmlns("tt", kNsSchema) +
           xmlns("wsa", kNsAddressing) + "><s:Header>";
    if (token != nullptr) {
        const QByteArray created =
            token->created.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toUtf8();
        out += "<wsse:Security s:mustUnderstand=\"1\"" + xmlns("wsse", kNsSecurity) +
               xmlns("wsu", kNsSecurityUtility) + "><wsse:UsernameToken><wsse:Username>";
        out += xmlEscaped(QString::fromUtf8(token->user)).toUtf8();
        out += QByteArray("</wsse:Username><wsse:Password Type=\"") + kPasswordDigestType + "\">";
        out += wsseDigest(token->rawNonce, created, token->password);
        out += QByteArray("</wsse:Password><wsse:Nonce EncodingType=\"") + kBase64BinaryType + "\">";
        out += token->rawNonce.toBase64();
        out += "</wsse:Nonce><wsu:Created>" + created +
               "</wsu:Created></wsse:UsernameToken></wsse:Security>";
    }
    out += "<wsa:Action>" + xmlEscaped(QString::fromLatin1(addressing.action)).toUtf8() + "</wsa:Action>";
    out += "<wsa:MessageID>" + addressing.messageId + "</wsa:MessageID>";
    out += QByteArray("<wsa:ReplyTo><wsa:Address>") + kNsAddressing + "/anonymous</wsa:Address></wsa:ReplyTo>";
    out += "<wsa:To>" + xmlEscaped(addressing.to).toUtf8() + "</wsa:To></s:Header>";
    out += "<s:Body>" + body.toUtf8() + "</s:Body></s:Envelope>";
    return out;
}

}  // namespace onvifopen
