// The one video stream the RTSP client plays, read from a DESCRIBE reply's
// SDP (RFC 4566) with its RTP format (a=rtpmap, a=fmtp). Pure, hostile input.
#ifndef ONVIF_OPEN_SDP_H
#define ONVIF_OPEN_SDP_H

#include <QByteArray>
#include <QList>
#include <vector>

#include "rtp/Depacketizer.h"

namespace onvifopen {

struct SdpVideo {
    int payloadType = -1;
    QByteArray encoding;   // upper case, e.g. "H264"
    VideoCodec codec = VideoCodec::Other;
    QByteArray control;    // a=control of the video media, or of the session
    std::vector<QByteArray> parameterSets;  // decoded sprop NAL units
};

// The first m=video media; false when there is none.
bool parseSdpVideo(const QByteArray &sdp, SdpVideo *video);

// The URL to SETUP for a control attribute against the base URL.
QByteArray resolveControl(const QByteArray &base, const QByteArray &control);

}  // namespace onvifopen

#endif
