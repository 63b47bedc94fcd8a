#include "rtsp/Framing.h"

#include <algorithm>
#include <cctype>

namespace onvifopen {

RtspItem nextRtspItem(const QByteArray &buffer, int from, const RtspLimits &limits) {
    RtspItem item;
    const int available = buffer.size() - from;
    if (available <= 0)
        return item;
    const auto *bytes = reinterpret_cast<const uint8_t *>(buffer.constData()) + from;
    if (bytes[0] == '$') {
        if (available < 4)
            return item;
        const int length = (bytes[2] << 8) | bytes[3];
        if (available < 4 + length)
            return item;
        item.kind = RtspItem::Frame;
        item.channel = bytes[1];
        item.offset = from + 4;
        item.length = length;
        item.consumed = 4 + length;
        return item;
    }
    // Anything else must be the start of a message.
    const QByteArray view = QByteArray::fromRawData(buffer.constData() + from, available);
    const int probe = std::min(available, 5);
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
    if (length == -2 || length > limits.maxBodyBytes) {
        item.kind = RtspItem::Bad;
        return item;
    }
    if (length < 0)
        length = 0;
    if (available - headBytes < length)
        return item;
    item.kind = RtspItem::Message;
    item.body = QByteArray(buffer.constData() + from + headBytes, static_cast<int>(length));
    item.consumed = headBytes + static_cast<int>(length);
    return item;
}

}  // namespace onvifopen
