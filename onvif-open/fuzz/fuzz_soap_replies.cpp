// Every SOAP reply parser of the library over the same hostile bytes.
#include <cstddef>
#include <cstdint>

#include "discovery/Probe.h"
#include "net/MessageHead.h"
#include "soap/EventReplies.h"
#include "soap/Replies.h"

using namespace onvifopen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<int>(size));
    DeviceClock clock;
    ServiceAddresses services;
    std::vector<MediaProfile> profiles;
    std::vector<Preset> presets;
    QString text;
    soapReplyOk(body, &text);
    parseSystemDateAndTime(body, &clock);
    parseCapabilities(body, &services);
    parseServices(body, &services);
    parseProfiles(body, &profiles);
    parseStreamUri(body, &text);
    parseSetPreset(body, &text);
    parsePresets(body, &presets);
    PullPoint pullPoint;
    parseCreatePullPoint(body, &pullPoint);
    std::vector<EventMessage> messages;
    SubscriptionTimes times;
    parsePullMessages(body, 32, &messages, &times);
    parseRenew(body, &times);
    std::vector<ProbeMatch> matches;
    if (parseProbeMatches(body, QStringLiteral("uuid:fuzz"), &matches)) {
        ONVIF_SDK_DeviceInfo record;
        for (const ProbeMatch &m : matches)
            deviceRecordOf(m, &record);
    }
    MessageHead head;
    int used = 0;
    parseMessageHead(body, 16 * 1024, &head, &used);
    QByteArray chunked;
    decodeChunked(body, 1 << 20, &chunked, &used);
    return 0;
}
