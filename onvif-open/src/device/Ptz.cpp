#include "device/Ptz.h"

#include <QUrl>
#include <algorithm>

#include "device/DeviceSession.h"
#include "device/ProfileChoice.h"
#include "soap/Envelope.h"
#include "soap/Replies.h"

namespace onvifopen {
namespace {

constexpr int32_t kMaxSpeed = 64;
constexpr int32_t kMaxPreset = 255;

struct Direction {
    int32_t code;
    int pan, tilt, zoom;
};
constexpr Direction kDirections[] = {
    {0, 0, +1, 0},  {1, 0, -1, 0},  {2, -1, 0, 0}, {3, +1, 0, 0},  {4, -1, +1, 0},
    {5, +1, +1, 0}, {6, -1, -1, 0}, {7, +1, -1, 0}, {8, 0, 0, +1}, {9, 0, 0, -1},
};

QString number(double v) { return QString::number(v, 'f', 3); }

// The preset whose name is the number, or whose token is, else empty.
QString presetToken(const DeviceSession &device, const QUrl &ptz, const QString &profile,
                    int32_t preset) {
    QByteArray reply;
    std::vector<Preset> presets;
    if (!device.call(ptz, "GetPresets",
                     QStringLiteral("<tptz:GetPresets><tptz:ProfileToken>%1</tptz:ProfileToken>"
                                    "</tptz:GetPresets>")
                         .arg(xmlEscaped(profile)),
                     &reply) ||
        !parsePresets(reply, &presets))
        return QString();
    const QString name = QString::number(preset);
    for (const Preset &p : presets)
        if (p.name == name)
            return p.token;
    for (const Preset &p : presets)
        if (p.token == name)
            return p.token;
    return QString();
}

}  // namespace

int32_t ptzCommand(const DeviceSession &device, int channel, int32_t code, int32_t first,
                   int32_t flag) {
    const QUrl ptz(device.services().ptz);
    const MediaProfile *profile = profileFor(device.profiles(), channel, 0);
    if (profile == nullptr)
        profile = profileFor(device.profiles(), 0, 0);
    if (device.services().ptz.isEmpty() || profile == nullptr)
        return 0;
    const QString token = xmlEscaped(profile->token);
    QByteArray reply;
    const auto direction = std::find_if(std::begin(kDirections), std::end(kDirections),
                                        [code](const Direction &d) { return d.code == code; });
    if (code == -1 || (direction != std::end(kDirections) && flag != 0)) {
        const bool zoomOnly = direction != std::end(kDirections) && direction->zoom != 0;
        const bool panTiltOnly = direction != std::end(kDirections) && direction->zoom == 0;
        const QString body =
            QStringLiteral("<tptz:Stop><tptz:ProfileToken>%1</tptz:ProfileToken>"
                           "<tptz:PanTilt>%2</tptz:PanTilt><tptz:Zoom>%3</tptz:Zoom></tptz:Stop>")
                .arg(token, zoomOnly ? QStringLiteral("false") : QStringLiteral("true"),
                     panTiltOnly ? QStringLiteral("false") : QStringLiteral("true"));
        return device.call(ptz, "Stop", body, &reply) && parseEmptyResponse(reply, QStringLiteral("tptz:StopResponse"));
    }
    if (direction != std::end(kDirections)) {
        const double speed = std::clamp(first, 1, kMaxSpeed) / static_cast<double>(kMaxSpeed);
        QString velocity;
        if (direction->zoom == 0)
            velocity = QStringLiteral("<tt:PanTilt x=\"%1\" y=\"%2\"/>")
                           .arg(number(direction->pan * speed), number(direction->tilt * speed));
        else
            velocity = QStringLiteral("<tt:Zoom x=\"%1\"/>").arg(number(direction->zoom * speed));
        const QString body = QStringLiteral("<tptz:ContinuousMove><tptz:ProfileToken>%1</tptz:ProfileToken>"
                                            "<tptz:Velocity>%2</tptz:Velocity></tptz:ContinuousMove>")
                                 .arg(token, velocity);
        return device.call(ptz, "ContinuousMove", body, &reply) &&
               parseEmptyResponse(reply, QStringLiteral("tptz:ContinuousMoveResponse"));
    }
    if (code == 34) {
        const QString body = QStringLiteral("<tptz:GotoHomePosition><tptz:ProfileToken>%1</tptz:ProfileToken>"
                                            "</tptz:GotoHomePosition>")
                                 .arg(token);
        return device.call(ptz, "GotoHomePosition", body, &reply) &&
               parseEmptyResponse(reply, QStringLiteral("tptz:GotoHomePositionResponse"));
    }
    if (code < 25 || code > 27 || first < 1 || first > kMaxPreset)
        return 0;
    const QString existing = presetToken(device, ptz, profile->token, first);
    if (code == 25) {
        QString body = QStringLiteral("<tptz:SetPreset><tptz:ProfileToken>%1</tptz:ProfileToken>"
                                      "<tptz:PresetName>%2</tptz:PresetName>")
                           .arg(token)
                           .arg(first);
        if (!existing.isEmpty())
            body += QStringLiteral("<tptz:PresetToken>%1</tptz:PresetToken>").arg(xmlEscaped(existing));
        body += QStringLiteral("</tptz:SetPreset>");
        QString made;
        return device.call(ptz, "SetPreset", body, &reply) && parseSetPreset(reply, &made);
    }
    if (existing.isEmpty())
        return 0;
    if (code == 26) {
        const QString body = QStringLiteral("<tptz:RemovePreset><tptz:ProfileToken>%1</tptz:ProfileToken>"
                                            "<tptz:PresetToken>%2</tptz:PresetToken></tptz:RemovePreset>")
                                 .arg(token, xmlEscaped(existing));
        return device.call(ptz, "RemovePreset", body, &reply) &&
               parseEmptyResponse(reply, QStringLiteral("tptz:RemovePresetResponse"));
    }
    const QString body = QStringLiteral("<tptz:GotoPreset><tptz:ProfileToken>%1</tptz:ProfileToken>"
                                        "<tptz:PresetToken>%2</tptz:PresetToken></tptz:GotoPreset>")
                             .arg(token, xmlEscaped(existing));
    return device.call(ptz, "GotoPreset", body, &reply) &&
           parseEmptyResponse(reply, QStringLiteral("tptz:GotoPresetResponse"));
}

}  // namespace onvifopen
