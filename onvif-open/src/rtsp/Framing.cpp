/*
 * Cuts a receive buffer into RTSP messages, interleaved frames and blank lines, one item per call
 * of nextRtspItem(). Blank lines are tried first, then a frame, and what is neither is parsed as a
 * message head with its body. No state is kept between calls: the buffer is left as it is, and an
 * incomplete item is parsed again from its start.
 */
#include "rtsp/Framing.h"

#include <algorithm>
#include <cctype>

namespace onvifopen {

// On NeedMore, consumed is the total to wait for: 4 until the header is there, then 4 + length.
// Empty input leaves frame untouched.
FrameResult nextInterleavedFrame(const uint8_t *bytes, size_t size, InterleavedFrame *frame) {
    if (size == 0)
        return FrameResult::NeedMore;
    if (bytes[0] != '$')
        return FrameResult::NotAFrame;
    if (size < 4) {
        frame->consumed = 4;
        return FrameResult::NeedMore;
    }
    // The length is big-endian: bytes 0x01 0x02 give 258, a frame of 262 bytes in all.
    const size_t length = (static_cast<size_t>(bytes[2]) << 8) | bytes[3];
    if (size < 4 + length) {
        frame->consumed = 4 + length;
        return FrameResult::NeedMore;
    }
    frame->channel = bytes[1];
    frame->offset = 4;
    frame->length = length;
    frame->consumed = 4 + length;
    return FrameResult::Frame;
}

// Returns the offset just past the blank line, or 0 for none. The last two bytes may be undecided,
// so a search resumed with more data must start at least two bytes before the old end.
size_t headEndIn(const uint8_t *bytes, size_t size, size_t from) {
    for (size_t i = from; i + 1 < size; ++i) {
        if (bytes[i] != '\n')
            continue;
        if (bytes[i + 1] == '\n')
            return i + 2;
        if (i >= 1 && bytes[i - 1] == '\r' && i + 2 < size && bytes[i + 1] == '\r' && bytes[i + 2] == '\n')
            return i + 3;
    }
    return 0;
}

RtspItem nextRtspItem(const QByteArray &buffer, int from, const RtspLimits &limits) {
    RtspItem item;
    const int available = buffer.size() - from;
    if (available <= 0)
        return item;
    const auto *bytes = reinterpret_cast<const uint8_t *>(buffer.constData()) + from;
    // Blank lines between messages (some servers end a reply with an extra
    // CRLF): taken as an item of their own, so they never pile up.
    int blank = 0;
    while (blank < available && (bytes[blank] == '\r' || bytes[blank] == '\n'))
        ++blank;
    if (blank > 0) {
        item.kind = RtspItem::Blank;
        item.consumed = blank;
        return item;
    }
    InterleavedFrame frame;
    switch (nextInterleavedFrame(bytes, static_cast<size_t>(available), &frame)) {
    case FrameResult::NeedMore:
        item.needed = static_cast<int>(frame.consumed);
        return item;
    case FrameResult::Frame:
        item.kind = RtspItem::Frame;
        item.channel = frame.channel;
        // Counted from the start of buffer, unlike consumed, which counts from `from`: with from
        // 10 the payload is at 14.
        item.offset = from + static_cast<int>(frame.offset);
        item.length = static_cast<int>(frame.length);
        item.consumed = static_cast<int>(frame.consumed);
        return item;
    case FrameResult::NotAFrame:
        break;
    }
    // Anything else must be the start of a message.
    // The head is looked for in its first maxHeadBytes (plus its blank
    // line) only: a parse never scans the rest of the buffer.
    const QByteArray view = QByteArray::fromRawData(buffer.constData() + from,
                                                    std::min(available, limits.maxHeadBytes + 4));
    const int probe = std::min(available, 5);
    // A short piece such as "RT" passes and waits for more; a first byte that cannot begin a head
    // is refused at once.
    if (!QByteArray("RTSP/").startsWith(view.left(probe)) && !std::isupper(bytes[0])) {
        item.kind = RtspItem::Bad;
        return item;
    }
    int headBytes = 0;
    const HeadResult r = parseMessageHead(view, limits.maxHeadBytes, &item.head, &headBytes);
    if (r == HeadResult::Bad) {
        item.kind = RtspItem::Bad;
        return item;
    }
    if (r == HeadResult::NeedMore)
        return item;
    long long length = item.head.contentLength();
    // The limit is checked before length is cast to int below. Negative values other than -2 count
    // as no body.
    if (length == -2 || length > limits.maxBodyBytes) {
        item.kind = RtspItem::Bad;
        return item;
    }
    if (length < 0)
        length = 0;
    item.headBytes = headBytes;
    // With a head of 80 bytes, a body of 200 and 150 available, needed is 280, head included.
    if (available - headBytes < length) {
        item.needed = headBytes + static_cast<int>(length);
        return item;
    }
    item.kind = RtspItem::Message;
    // A deep copy, so the body outlives changes to buffer; view above only borrows its bytes.
    item.body = QByteArray(buffer.constData() + from + headBytes, static_cast<int>(length));
    item.consumed = headBytes + static_cast<int>(length);
    return item;
}

}  // namespace onvifopen
