// What comes over an RTSP connection once PLAY runs: interleaved binary
// frames ('$', channel, 16-bit length, data; RFC 2326 10.12) mixed with RTSP
// messages (replies to keep-alives, or the server's own requests). Pure:
// reads the next item from the front of a buffer.
#ifndef ONVIF_OPEN_FRAMING_H
#define ONVIF_OPEN_FRAMING_H

#include <QByteArray>

#include "net/MessageHead.h"

namespace onvifopen {

struct RtspItem {
    enum Kind { NeedMore, Frame, Message, Bad } kind = NeedMore;
    int channel = 0;            // Frame
    int offset = 0;             // Frame: where its data starts in the buffer
    int length = 0;             // Frame: data bytes
    MessageHead head;           // Message
    QByteArray body;            // Message
    int consumed = 0;           // bytes of the buffer the item takes
};

struct RtspLimits {
    int maxHeadBytes = 16 * 1024;
    int maxBodyBytes = 64 * 1024;
};

RtspItem nextRtspItem(const QByteArray &buffer, int from, const RtspLimits &limits = {});

}  // namespace onvifopen

#endif
