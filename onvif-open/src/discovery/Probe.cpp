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

bool isNameCharacter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('.');
}

bool isIpv6Character(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || c == QLatin1Char(':') || c == QLatin1Char('.');
}

// The host and port of an http XAddr as a record takes them, read from the
// text as the device wrote it (QUrl would decode a percent-encoded host and
// keep an IPv6 zone id): the host a name of letters, digits, '-' and '.'
// (an IPv4 address is one) or an IPv6 address in brackets (hex digits,
// ':' and '.'): no '%' in either, so neither a percent-encoded host nor a
// zone id; the port from 1 to 65535, 80 when none is written. False for
// anything else.
bool xaddrAddress(const QString &xaddr, QString *host, int *port) {
    const QUrl url(xaddr);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty())
        return false;
    const int start = xaddr.indexOf(QLatin1String("://")) + 3;
    int end = start;
    while (end < xaddr.size() && xaddr[end] != QLatin1Char('/') && xaddr[end] != QLatin1Char('?') &&
           xaddr[end] != QLatin1Char('#'))
        ++end;
    QString authority = xaddr.mid(start, end - start);
    authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);  // past any user information
    int hostEnd = 0;
    if (authority.startsWith(QLatin1Char('['))) {
        hostEnd = authority.indexOf(QLatin1Char(']')) + 1;
        if (hostEnd <= 2)
            return false;
        for (int i = 1; i < hostEnd - 1; ++i)
            if (!isIpv6Character(authority[i]))
                return false;
    } else {
        while (hostEnd < authority.size() && authority[hostEnd] != QLatin1Char(':')) {
            if (!isNameCharacter(authority[hostEnd]))
                return false;
            ++hostEnd;
        }
        if (hostEnd == 0)
            return false;
    }
    QString portText = authority.mid(hostEnd);  // empty, or ':' and the digits
    if (!portText.isEmpty() && !portText.startsWith(QLatin1Char(':')))
        return false;
    portText = portText.mid(1);
    int value = 80;  // none written (no ':', or nothing after it)
    if (!portText.isEmpty()) {
        if (portText.size() > 5)
            return false;
        for (const QChar c : portText)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        value = portText.toInt();
        if (value < 1 || value > 65535)
            return false;
    }
    *host = url.host();
    *port = value;
    return true;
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
    QString host;
    int port = 0;
    bool found = false;
    for (const QString &x : match.xaddrs.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        found = xaddrAddress(x, &host, &port);
        if (found)
            break;  // the first usable one; a refused XAddr is skipped
    }
    if (!found)
        return false;
    std::memset(record, 0, sizeof *record);
    record->deviceKind = deviceKindOf(match.scopes);
    copyField(record->firstText, sizeof record->firstText, host.toUtf8());
    copyField(record->secondText, sizeof record->secondText, scopeValue(match.scopes, kNamePrefix).toUtf8());
    // The hardware in the first reserved bytes (132..323): the adapter does
    // not read it, a caller of the library may.
    copyField(reinterpret_cast<char *>(record->reserved132), sizeof record->reserved132,
              scopeValue(match.scopes, kHardwarePrefix).toUtf8());
    record->numericValue = port;
    return true;
}

}  // namespace onvifopen
