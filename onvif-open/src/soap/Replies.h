// What the library reads from ONVIF replies. Every parser takes the raw HTTP
// body of a reply (hostile bytes) and returns false for anything that is not
// a SOAP envelope with the expected response in its body; a SOAP fault is
// always false.
#ifndef ONVIF_OPEN_REPLIES_H
#define ONVIF_OPEN_REPLIES_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

namespace onvifopen {

struct DeviceClock {
    QDateTime utc;           // valid when read
    bool manual = true;      // DateTimeType Manual (else NTP)
    bool daylightSavings = false;
    QString timeZone;        // POSIX TZ text as the device gave it, may be empty
};

struct ServiceAddresses {
    QString media;
    QString ptz;
    QString events;  // may be empty: no events service
};

struct MediaProfile {
    QString token;
    QString name;
    QString videoSource;     // VideoSourceConfiguration/SourceToken, may be empty
    QString videoSourceConfiguration;  // that configuration's token, may be empty
    QString encoding;        // H264, H265, JPEG, ...
    int width = 0;
    int height = 0;
    bool hasPtz = false;
};

struct Preset {
    QString token;
    QString name;
};

// A SOAP fault or a reply that is not a SOAP envelope: false. The code text
// of a fault (e.g. "ter:NotAuthorized") goes to *fault when given.
bool soapReplyOk(const QByteArray &body, QString *fault = nullptr);

bool parseSystemDateAndTime(const QByteArray &body, DeviceClock *clock);
bool parseCapabilities(const QByteArray &body, ServiceAddresses *services);
bool parseServices(const QByteArray &body, ServiceAddresses *services);
bool parseProfiles(const QByteArray &body, std::vector<MediaProfile> *profiles);
bool parseStreamUri(const QByteArray &body, QString *uri);
bool parseSetPreset(const QByteArray &body, QString *token);
bool parsePresets(const QByteArray &body, std::vector<Preset> *presets);
// The response element responseName ("tptz:StopResponse": namespace and
// local name) in the body.
bool parseEmptyResponse(const QByteArray &body, const QString &responseName);

}  // namespace onvifopen

#endif
