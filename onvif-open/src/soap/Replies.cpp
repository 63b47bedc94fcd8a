#include "soap/Replies.h"

#include "soap/Namespaces.h"
#include "soap/XmlTree.h"
#include "support/Limits.h"

namespace onvifopen {
namespace {

// The single response element of a SOAP body, or null (with the fault code
// in *fault for a fault).
const XmlElement *responseOf(const XmlElement *envelope, const QString &name, QString *fault) {
    // SOAP 1.2 as ONVIF asks; a SOAP 1.1 envelope is read the same way.
    QString soap;
    // The version found here also sets the namespace expected of Body and Fault, so a SOAP 1.2
    // envelope around a SOAP 1.1 Body gives null.
    if (envelope != nullptr && envelope->is(QStringLiteral("s:Envelope")))
        soap = QStringLiteral("s:");
    else if (envelope != nullptr && envelope->is(QStringLiteral("s11:Envelope")))
        soap = QStringLiteral("s11:");
    else
        return nullptr;
    const XmlElement *body = envelope->child(soap + QLatin1String("Body"));
    if (body == nullptr)
        return nullptr;
    // The fault is looked for before the response, so a body that holds both counts as a fault.
    if (const XmlElement *f = body->child(soap + QLatin1String("Fault"))) {
        if (fault != nullptr) {
            // The subcode is preferred as the more specific: with a Code Value of "s:Sender" and a
            // Subcode Value of "ter:NotAuthorized", the caller gets the second. Without a Subcode
            // the first Value below the fault is taken, and without a Value the unqualified
            // faultcode of SOAP 1.1.
            const XmlElement *code = f->find(soap + QLatin1String("Subcode"));
            const XmlElement *value = code ? code->find(soap + QLatin1String("Value"))
                                           : f->find(soap + QLatin1String("Value"));
            *fault = value ? value->text : f->textAt(QStringLiteral("faultcode"));
            // Keeps a fault without code text distinct from a reply that has no fault, for which
            // *fault is not written.
            if (fault->isEmpty())
                *fault = QStringLiteral("fault");
        }
        return nullptr;
    }
    // An empty name asks only for a Body without a fault, which is how soapReplyOk uses it.
    return name.isEmpty() ? body : body->child(name);
}

// A parsed reply and its response element (null when there is none).
struct Reply {
    // Owns the tree that response points into, so response must not be used once the Reply is
    // gone. Moving a Reply keeps the pointer good, because the elements stay where they are on the
    // heap.
    std::unique_ptr<XmlElement> document;
    const XmlElement *response = nullptr;
};

Reply replyOf(const QByteArray &body, const QString &name, QString *fault = nullptr) {
    Reply reply;
    reply.document = parseXml(body);
    reply.response = responseOf(reply.document.get(), name, fault);
    return reply;
}

// Clears *ok on failure but never sets it, so one flag gathers the result of several calls. A
// missing parent, a missing child and text that is not an integer all clear it and give 0.
int intOf(const XmlElement *e, const QString &childName, bool *ok) {
    const XmlElement *c = e ? e->child(childName) : nullptr;
    bool good = false;
    const int v = c ? c->text.toInt(&good) : 0;
    if (!good)
        *ok = false;
    return v;
}

bool readDateTime(const XmlElement *dateTime, QDateTime *out) {
    if (dateTime == nullptr)
        return false;
    const XmlElement *date = dateTime->child(QStringLiteral("tt:Date"));
    const XmlElement *time = dateTime->child(QStringLiteral("tt:Time"));
    bool ok = true;
    const int year = intOf(date, QStringLiteral("tt:Year"), &ok);
    const int month = intOf(date, QStringLiteral("tt:Month"), &ok);
    const int day = intOf(date, QStringLiteral("tt:Day"), &ok);
    const int hour = intOf(time, QStringLiteral("tt:Hour"), &ok);
    const int minute = intOf(time, QStringLiteral("tt:Minute"), &ok);
    const int second = intOf(time, QStringLiteral("tt:Second"), &ok);
    if (!ok)
        return false;
    // Ranges are left to Qt: day 31 in month 2, or hour 24, makes an invalid object and the read
    // fails.
    const QDate d(year, month, day);
    const QTime t(hour, minute, second);
    if (!d.isValid() || !t.isValid())
        return false;
    *out = QDateTime(d, t, Qt::UTC);
    return true;
}

bool isTrue(const QString &text) { return text == QLatin1String("true") || text == QLatin1String("1"); }

}  // namespace

bool soapReplyOk(const QByteArray &body, QString *fault) {
    return replyOf(body, QString(), fault).response != nullptr;
}

bool parseSystemDateAndTime(const QByteArray &body, DeviceClock *clock) {
    const Reply reply = replyOf(body, QStringLiteral("tds:GetSystemDateAndTimeResponse"));
    const XmlElement *r = reply.response;
    const XmlElement *s = r ? r->child(QStringLiteral("tds:SystemDateAndTime")) : nullptr;
    if (s == nullptr)
        return false;
    DeviceClock parsed;
    if (!readDateTime(s->child(QStringLiteral("tt:UTCDateTime")), &parsed.utc))
        return false;
    // Any type other than "NTP", a missing one included, counts as manual.
    parsed.manual = s->textAt(QStringLiteral("tt:DateTimeType")) != QLatin1String("NTP");
    parsed.daylightSavings = isTrue(s->textAt(QStringLiteral("tt:DaylightSavings")));
    parsed.timeZone = s->textAt(QStringLiteral("tt:TimeZone/tt:TZ")).left(limits::kTimeZoneChars);
    *clock = parsed;
    return true;
}

bool parseCapabilities(const QByteArray &body, ServiceAddresses *services) {
    const Reply reply = replyOf(body, QStringLiteral("tds:GetCapabilitiesResponse"));
    const XmlElement *r = reply.response;
    const XmlElement *c = r ? r->child(QStringLiteral("tds:Capabilities")) : nullptr;
    if (c == nullptr)
        return false;
    ServiceAddresses parsed;
    parsed.media = c->textAt(QStringLiteral("tt:Media/tt:XAddr"));
    parsed.ptz = c->textAt(QStringLiteral("tt:PTZ/tt:XAddr"));
    parsed.events = c->textAt(QStringLiteral("tt:Events/tt:XAddr"));
    // Only the media address is required; the PTZ and events addresses may stay empty.
    if (parsed.media.isEmpty())
        return false;
    *services = parsed;
    return true;
}

bool parseServices(const QByteArray &body, ServiceAddresses *services) {
    const Reply reply = replyOf(body, QStringLiteral("tds:GetServicesResponse"));
    const XmlElement *r = reply.response;
    if (r == nullptr)
        return false;
    ServiceAddresses parsed;
    for (const auto &service : r->children) {
        if (!service->is(QStringLiteral("tds:Service")))
            continue;
        const QString ns = service->textAt(QStringLiteral("tds:Namespace"));
        const QString address = service->textAt(QStringLiteral("tds:XAddr"));
        if (ns == QLatin1String(kNsMedia))
            parsed.media = address;
        else if (ns == QLatin1String(kNsPtz))
            parsed.ptz = address;
        else if (ns == QLatin1String(kNsEvents))
            parsed.events = address;
    }
    if (parsed.media.isEmpty())
        return false;
    *services = parsed;
    return true;
}

bool parseProfiles(const QByteArray &body, std::vector<MediaProfile> *profiles) {
    const Reply reply = replyOf(body, QStringLiteral("trt:GetProfilesResponse"));
    const XmlElement *r = reply.response;
    if (r == nullptr)
        return false;
    std::vector<MediaProfile> parsed;
    for (const auto &p : r->children) {
        if (!p->is(QStringLiteral("trt:Profiles")))
            continue;
        MediaProfile profile;
        profile.token = p->attribute(QStringLiteral("token"));
        // An overlong token drops the profile instead of being cut, since a shortened token would
        // no longer name that profile to the device.
        if (profile.token.isEmpty() || profile.token.size() > limits::kTokenChars)
            continue;
        profile.name = p->textAt(QStringLiteral("tt:Name")).left(limits::kNameChars);
        profile.videoSource = p->textAt(QStringLiteral("tt:VideoSourceConfiguration/tt:SourceToken")).left(limits::kTokenChars);
        if (const XmlElement *source = p->child(QStringLiteral("tt:VideoSourceConfiguration")))
            profile.videoSourceConfiguration = source->attribute(QStringLiteral("token")).left(limits::kTokenChars);
        const XmlElement *encoder = p->child(QStringLiteral("tt:VideoEncoderConfiguration"));
        if (encoder != nullptr) {
            profile.encoding = encoder->textAt(QStringLiteral("tt:Encoding")).left(limits::kEncodingChars);
            // toInt gives 0 for missing or non-numeric text, so an unreadable size does not reject
            // the profile.
            profile.width = encoder->textAt(QStringLiteral("tt:Resolution/tt:Width")).toInt();
            profile.height = encoder->textAt(QStringLiteral("tt:Resolution/tt:Height")).toInt();
        }
        profile.hasPtz = p->child(QStringLiteral("tt:PTZConfiguration")) != nullptr;
        parsed.push_back(profile);
        // Counts the profiles kept, not the children seen, so skipped ones do not use up the cap.
        if (static_cast<int>(parsed.size()) == limits::kProfiles)
            break;
    }
    // A reply without one usable profile is a failure, whereas parsePresets accepts an empty list.
    if (parsed.empty())
        return false;
    *profiles = std::move(parsed);
    return true;
}

bool parseStreamUri(const QByteArray &body, QString *uri) {
    const Reply reply = replyOf(body, QStringLiteral("trt:GetStreamUriResponse"));
    const XmlElement *r = reply.response;
    const QString text = r ? r->textAt(QStringLiteral("trt:MediaUri/tt:Uri")) : QString();
    // Refused rather than cut, as a shortened URI would be a different address.
    if (text.isEmpty() || text.size() > limits::kStreamUriChars)
        return false;
    *uri = text;
    return true;
}

bool parseSetPreset(const QByteArray &body, QString *token) {
    const Reply reply = replyOf(body, QStringLiteral("tptz:SetPresetResponse"));
    const XmlElement *r = reply.response;
    // Only the response element is required: without a PresetToken the call still succeeds and
    // *token becomes empty.
    if (r == nullptr)
        return false;
    *token = r->textAt(QStringLiteral("tptz:PresetToken")).left(limits::kTokenChars);
    return true;
}

bool parsePresets(const QByteArray &body, std::vector<Preset> *presets) {
    const Reply reply = replyOf(body, QStringLiteral("tptz:GetPresetsResponse"));
    const XmlElement *r = reply.response;
    if (r == nullptr)
        return false;
    std::vector<Preset> parsed;
    for (const auto &p : r->children) {
        // Past the cap the remaining children are passed over and the call still succeeds, with
        // the first kPresets entries.
        if (!p->is(QStringLiteral("tptz:Preset")) || static_cast<int>(parsed.size()) >= limits::kPresets)
            continue;
        parsed.push_back({p->attribute(QStringLiteral("token")).left(limits::kTokenChars),
                          p->textAt(QStringLiteral("tt:Name")).left(limits::kNameChars)});
    }
    *presets = std::move(parsed);
    return true;
}

// Succeeds on the presence of the element alone; its contents are not read, and the code of a
// fault is dropped.
bool parseEmptyResponse(const QByteArray &body, const QString &responseName) {
    return replyOf(body, responseName).response != nullptr;
}

}  // namespace onvifopen
