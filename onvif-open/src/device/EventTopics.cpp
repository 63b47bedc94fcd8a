#include "device/EventTopics.h"

#include "support/Limits.h"

namespace onvifopen {
namespace {

enum class SourceKind { Video, Input };

// Topic paths below the topic root (the prefix the device wrote before the
// first '/' is dropped: "tns1:VideoSource/MotionAlarm" is VideoSource/MotionAlarm).
struct TopicRow {
    const char *topic;
    const char *dataItem;  // boolean Data item: true raises, false clears
    SourceKind source;
    int32_t kind;
};

constexpr TopicRow kTopics[] = {
    {"VideoSource/MotionAlarm", "State", SourceKind::Video, ONVIF_SDK_EVENT_MOTION},
    {"RuleEngine/CellMotionDetector/Motion", "IsMotion", SourceKind::Video, ONVIF_SDK_EVENT_MOTION},
    {"RuleEngine/MotionRegionDetector/Motion", "State", SourceKind::Video, ONVIF_SDK_EVENT_MOTION},
    {"Device/Trigger/DigitalInput", "LogicalState", SourceKind::Input, ONVIF_SDK_EVENT_DIGITAL_INPUT},
    {"VideoSource/SignalLoss", "State", SourceKind::Video, ONVIF_SDK_EVENT_VIDEO_LOSS},
    {"VideoSource/GlobalSceneChange/ImagingService", "State", SourceKind::Video, ONVIF_SDK_EVENT_TAMPER},
    {"RuleEngine/TamperDetector/Tamper", "IsTamper", SourceKind::Video, ONVIF_SDK_EVENT_TAMPER},
    {"RuleEngine/FieldDetector/ObjectsInside", "IsInside", SourceKind::Video, ONVIF_SDK_EVENT_FIELD},
    {"AudioAnalytics/Audio/DetectedSound", "IsSoundDetected", SourceKind::Video, ONVIF_SDK_EVENT_AUDIO},
};

// Source items that name a video source (token of the source or of its
// configuration), and those that name a digital input.
constexpr const char *kVideoSourceItems[] = {"VideoSource", "VideoSourceToken", "Source",
                                             "VideoSourceConfigurationToken"};
constexpr const char *kInputSourceItems[] = {"InputToken", "DigitalInputToken", "Index"};

QString topicPath(const QString &expression) {
    QString path = expression.trimmed();
    const int colon = path.indexOf(QLatin1Char(':'));
    const int slash = path.indexOf(QLatin1Char('/'));
    if (colon >= 0 && (slash < 0 || colon < slash))
        path = path.mid(colon + 1);
    return path;
}

QString itemValue(const std::vector<std::pair<QString, QString>> &items, const char *name) {
    for (const auto &i : items)
        if (i.first == QLatin1String(name))
            return i.second;
    return QString();
}

bool stateOf(const QString &value, bool *raised) {
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("1")) {
        *raised = true;
        return true;
    }
    if (v == QLatin1String("false") || v == QLatin1String("0")) {
        *raised = false;
        return true;
    }
    return false;
}

}  // namespace

EventChannels::EventChannels(const std::vector<MediaProfile> &profiles) {
    int next = 0;
    for (const MediaProfile &p : profiles) {
        if (p.videoSource.isEmpty() || video_.count(p.videoSource) != 0)
            continue;
        video_[p.videoSource] = next++;
    }
    for (const MediaProfile &p : profiles)
        if (!p.videoSourceConfiguration.isEmpty() && video_.count(p.videoSource) != 0)
            video_.emplace(p.videoSourceConfiguration, video_[p.videoSource]);
}

int EventChannels::videoChannel(const QString &token) const {
    const auto it = video_.find(token);
    return it == video_.end() ? -1 : it->second;
}

int EventChannels::inputChannel(const QString &token) {
    const auto it = inputs_.find(token);
    if (it != inputs_.end())
        return it->second;
    if (static_cast<int>(inputs_.size()) >= limits::kDigitalInputs)
        return -1;
    const int channel = static_cast<int>(inputs_.size());
    inputs_[token] = channel;
    return channel;
}

bool eventOf(const EventMessage &message, EventChannels &channels, ONVIF_SDK_EventInfo *info) {
    const QString path = topicPath(message.topic);
    for (const TopicRow &row : kTopics) {
        if (path != QLatin1String(row.topic))
            continue;
        bool raised = false;
        if (message.operation == QLatin1String("Deleted"))
            raised = false;  // the property is gone: its alarm ends
        else if (!stateOf(itemValue(message.data, row.dataItem), &raised))
            return false;
        int channel = -1;
        if (row.source == SourceKind::Video) {
            for (const char *item : kVideoSourceItems) {
                const QString token = itemValue(message.source, item);
                if (!token.isEmpty() && (channel = channels.videoChannel(token)) >= 0)
                    break;
            }
        } else {
            for (const char *item : kInputSourceItems) {
                const QString token = itemValue(message.source, item);
                if (!token.isEmpty()) {
                    channel = channels.inputChannel(token);
                    break;
                }
            }
        }
        if (channel < 0)
            return false;
        info->channel = channel;
        info->kind = row.kind;
        info->state = raised ? ONVIF_SDK_EVENT_RAISED : ONVIF_SDK_EVENT_CLEARED;
        return true;
    }
    return false;
}

}  // namespace onvifopen
