#include "discovery/Probe.h"

#include <QStringList>
#include <QUrl>
#include <cstring>

#include "soap/Namespaces.h"
#include "soap/XmlTree.h"
#include "support/Limits.h"

namespace onvifopen {
namespace {


const char kNamePrefix[] = "onvif://www.onvif.org/name/";
const char kHardwarePrefix[] = "onvif://www.onvif.org/hardware/";
const char kTypePrefix[] = "onvif://www.onvif.org/type/";

// Copies text into a field of `size` bytes, always NUL-terminated.
void copyField(char *field, size_t size, const QByteArray &text) {
    const size_t n = std::min(size - 1, static_cast<size_t>(text.size()));
    std::memcpy(field, text.constData(), n);
    field[n] = '\0';
}

// The values of the scopes with this prefix, percent-decoded, in order.
QStringList scopeValues(const QString &scopes, const char *prefix) {
    QStringList values;
    for (const QString &scope : scopes.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (scope.startsWith(QLatin1String(prefix)))
            values << QUrl::fromPercentEncoding(scope.mid(static_cast<int>(std::strlen(prefix))).toUtf8());
    return values;
}

QString scopeValue(const QString &scopes, const char *prefix) {
    const QStringList values = scopeValues(scopes, prefix);
    return values.isEmpty() ? QString() : values.front();
}

// The device kinds by type scope (onvif://www.onvif.org/type/<type>,
// compared case-insensitively), in precedence order: the first row that any
// of the device's type scopes names gives the kind, wherever that scope
// stands among them; none gives ONVIF_SDK_DEVICE_CAMERA.
struct KindRow {
    const char *type;
    int32_t kind;
};
const KindRow kKindRows[] = {
    {"ptz", ONVIF_SDK_DEVICE_PTZ},
    {"video_encoder", ONVIF_SDK_DEVICE_ENCODER},
};

int32_t deviceKindOf(const QString &scopes) {
    QStringList types = scopeValues(scopes, kTypePrefix);
    for (QString &type : types)
        type = type.toLower();
    for (const KindRow &row : kKindRows)
        if (types.contains(QLatin1String(row.type)))
            return row.kind;
    return ONVIF_SDK_DEVICE_CAMERA;
}

}  // namespace

QByteArray probeMessage(const QString &messageId) {
    // The prefix a is WS-Discovery's addressing (wsa04 in the lookups).
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope";
    out += xmlns("s", kNsSoap) + xmlns("a", kNsAddressing04) + xmlns("d", kNsDiscovery) +
           xmlns("dn", kNsNetwork) + "><s:Header>";
    out += QByteArray("<a:Action s:mustUnderstand=\"1\">") + kNsDiscovery + "/Probe</a:Action>";
    out += "<a:MessageID>" + messageId.toHtmlEscaped().toUtf8() + "</a:MessageID>";
    out += QByteArray("<a:ReplyTo><a:Address>") + kNsAddressing04 +
           "/role/anonymous</a:Address></a:ReplyTo>";
    out += QByteArray("<a:To s:mustUnderstand=\"1\">") + kDiscoveryAddressee + "</a:To>";
    out += "</s:Header><s:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></s:Body>"
           "</s:Envelope>";
    return out;
}

bool parseProbeMatches(const QByteArray &datagram, const QString &messageId, std::vector<ProbeMatch> *matches) {
    const auto envelope = parseXml(datagram);
    if (envelope == nullptr || !envelope->is(QStringLiteral("s:Envelope")))
        return false;
    if (envelope->textAt(QStringLiteral("s:Header/wsa04:RelatesTo")) != messageId)
        return false;
    const XmlElement *found = envelope->path(QStringLiteral("s:Body/d:ProbeMatches"));
    if (found == nullptr)
        return false;
    std::vector<ProbeMatch> parsed;
    for (const auto &m : found->children) {
        if (!m->is(QStringLiteral("d:ProbeMatch")))
            continue;
        if (static_cast<int>(parsed.size()) >= limits::kSearchMatches)
            break;
        ProbeMatch match;
        match.endpoint = m->textAt(QStringLiteral("wsa04:EndpointReference/wsa04:Address")).left(limits::kSearchFieldChars);
        match.types = m->textAt(QStringLiteral("d:Types")).left(limits::kSearchFieldChars);
        match.scopes = m->textAt(QStringLiteral("d:Scopes")).simplified().left(limits::kSearchFieldChars);
        match.xaddrs = m->textAt(QStringLiteral("d:XAddrs")).simplified().left(limits::kSearchFieldChars);
        if (!match.endpoint.isEmpty())
            parsed.push_back(match);
    }
    *matches = std::move(parsed);
    return true;
}

bool mayAnswerProbe(const char *data, size_t size, const QByteArray &messageId) {
    if (messageId.isEmpty() || size > static_cast<size_t>(limits::kSearchDatagramBytes))
        return false;
    const QByteArray bytes = QByteArray::fromRawData(data, static_cast<int>(size));
    return bytes.contains("ProbeMatches") && bytes.contains(messageId);
}

bool deviceRecordOf(const ProbeMatch &match, ONVIF_SDK_DeviceInfo *record) {
    QUrl address;
    for (const QString &x : match.xaddrs.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QUrl url(x);
        if (url.isValid() && url.scheme() == QLatin1String("http") && !url.host().isEmpty()) {
            address = url;
            break;
        }
    }
    if (address.isEmpty())
        return false;
    std::memset(record, 0, sizeof *record);
    record->deviceKind = deviceKindOf(match.scopes);
    copyField(record->firstText, sizeof record->firstText, address.host().toUtf8());
    copyField(record->secondText, sizeof record->secondText, scopeValue(match.scopes, kNamePrefix).toUtf8());
    // The hardware in the first reserved bytes (132..323): the adapter does
    // not read it, a caller of the library may.
    copyField(reinterpret_cast<char *>(record->reserved132), sizeof record->reserved132,
              scopeValue(match.scopes, kHardwarePrefix).toUtf8());
    record->numericValue = address.port(80);
    return true;
}

}  // namespace onvifopen
