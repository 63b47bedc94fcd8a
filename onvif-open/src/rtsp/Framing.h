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
    MessageHead head;           // Message; NeedMore once the head is whole
    int headBytes = 0;          // Message; NeedMore once the head is whole: its length with its blank line
    QByteArray body;            // Message
    int consumed = 0;           // bytes of the buffer the item takes
    // NeedMore: the bytes from the item's start the buffer must hold before
    // the item can be read further (a frame's header, or all of a frame, or
    // a whole head and its body); 0 while a head has not ended.
    int needed = 0;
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
// On NeedMore with a '$' at the start, frame->consumed is the bytes needed
// before more can be said: 4 for the header, then 4 + length.
FrameResult nextInterleavedFrame(const uint8_t *bytes, size_t size, InterleavedFrame *frame);

// Where the head at the front of bytes ends, as parseMessageHead finds it
// (the first blank line, CRLF CRLF or LF LF): the offset just past it, or 0
// when none is in bytes[0, size). Looks from `from` on: a caller that
// searched the first n bytes before passes n - 2 (a blank line is found at
// its first LF, at most two bytes before its last byte).
size_t headEndIn(const uint8_t *bytes, size_t size, size_t from);

}  // namespace onvifopen

#endif
