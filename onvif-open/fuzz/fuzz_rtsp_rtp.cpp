// Bytes as they come over a playing RTSP connection: interleaved frames and
// messages, the frames of channel 0 through H.264, H.265 and the plain
// depacketiser (the first byte picks which), channel 1 through the RTCP
// sender-report reader, and the SDP, Session and Transport parsers.
#include <cstddef>
#include <cstdint>

#include "rtp/Depacketizer.h"
#include "rtp/Rtcp.h"
#include "rtsp/Framing.h"
#include "rtsp/RtspRequest.h"
#include "rtsp/Sdp.h"

using namespace onvifopen;

namespace {
struct Sink final : FrameSink {
    size_t total = 0;
    void frame(const uint8_t *bytes, size_t size, uint32_t, bool) override {
        // Touch every byte so ASan sees any read past the frame.
        for (size_t i = 0; i < size; ++i)
            total += bytes[i];
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const VideoCodec codec = data[0] % 3 == 0 ? VideoCodec::H264 : data[0] % 3 == 1 ? VideoCodec::H265 : VideoCodec::Other;
    const QByteArray buffer(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
    Depacketizer depacketizer(codec, 64 * 1024);
    Sink sink;
    int from = 0;
    for (;;) {
        const RtspItem item = nextRtspItem(buffer, from);
        if (item.kind == RtspItem::NeedMore || item.kind == RtspItem::Bad)
            break;
        if (item.kind == RtspItem::Frame && item.channel == 0)
            depacketizer.push(reinterpret_cast<const uint8_t *>(buffer.constData()) + item.offset,
                              static_cast<size_t>(item.length), sink);
        if (item.kind == RtspItem::Frame && item.channel == 1) {
            uint32_t ntp = 0;
            readSenderReport(reinterpret_cast<const uint8_t *>(buffer.constData()) + item.offset,
                             static_cast<size_t>(item.length), &ntp);
        }
        if (item.kind == RtspItem::Message) {
            SessionHeader session;
            parseSessionHeader(item.head.header("session"), &session);
            parseTransportHeader(item.head.header("transport"));
            SdpVideo video;
            if (parseSdpVideo(item.body, &video))
                for (const QByteArray &set : video.parameterSets)
                    depacketizer.addParameterSet(reinterpret_cast<const uint8_t *>(set.constData()),
                                                 static_cast<size_t>(set.size()));
        }
        from += item.consumed;
    }
    return 0;
}
