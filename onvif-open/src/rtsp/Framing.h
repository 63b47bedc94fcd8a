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

// The interleaved frame at the start of bytes, if one is there: the hot
// path of a playing stream, which builds no RtspItem. NotAFrame: bytes do
// not start with '$' (a message, a blank line or bad bytes: nextRtspItem
// tells which).
struct InterleavedFrame {
    int channel = 0;
    size_t offset = 0;    // where its data starts in bytes
    size_t length = 0;    // data bytes
    size_t consumed = 0;  // 4 + length
};
enum class FrameResult { Frame, NeedMore, NotAFrame };
FrameResult nextInterleavedFrame(const uint8_t *bytes, size_t size, InterleavedFrame *frame);

}  // namespace onvifopen

#endif
