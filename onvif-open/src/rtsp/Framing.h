// What comes over an RTSP connection once PLAY runs: interleaved binary
// frames ('$', channel, 16-bit length, data; RFC 2326 10.12) mixed with RTSP
// messages (replies to keep-alives, or the server's own requests), and the
// blank lines some servers put between messages. Pure: reads the next item
// from a buffer at an offset, never past the buffer's end, and looks for a
// message head in no more than its limit.
#ifndef ONVIF_OPEN_FRAMING_H
#define ONVIF_OPEN_FRAMING_H

#include <QByteArray>

#include "net/MessageHead.h"
#include "support/Limits.h"

namespace onvifopen {

struct RtspItem {
    enum Kind { NeedMore, Frame, Message, Blank, Bad } kind = NeedMore;
    int channel = 0;            // Frame
    int offset = 0;             // Frame: where its data starts in the buffer
    int length = 0;             // Frame: data bytes
    MessageHead head;           // Message
    QByteArray body;            // Message
    int consumed = 0;           // bytes of the buffer the item takes
};

struct RtspLimits {
    int maxHeadBytes = limits::kRtspHeadBytes;
    int maxBodyBytes = limits::kRtspBodyBytes;
};

RtspItem nextRtspItem(const QByteArray &buffer, int from, const RtspLimits &limits = {});

}  // namespace onvifopen

#endif
