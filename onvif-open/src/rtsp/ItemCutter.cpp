#include "rtsp/ItemCutter.h"

#include <QByteArray>
#include <algorithm>
#include <utility>

#include "support/Limits.h"

namespace onvifopen {

void ItemCutter::fail(Failure failure, const char *what) {
    stopped_ = true;
    sink_.failed(failure, what);
}

void ItemCutter::feed(const uint8_t *bytes, size_t size) {
    size_t from = 0;
    if (!stopped_ && !carry_.empty()) {
        bool whole = false;
        from = extendCarry(bytes, size, &whole);
        if (!whole)
            return;
        handOnCarried();
    }
    if (stopped_)
        return;
    RtspItem rest;
    from += cutWhole(bytes + from, size - from, &rest);
    if (stopped_ || from == size)
        return;
    if (size - from > limits::kReceiveCarryBytes) {
        fail(Failure::TooLarge, "an item past the receive limit");  // not reached while the framing's limits hold
        return;
    }
    carry_.assign(bytes + from, bytes + size);
    needed_ = static_cast<size_t>(rest.needed);
    searched_ = carry_.size();
    lengthKnown_ = rest.headBytes > 0 || (carry_[0] == '$' && carry_.size() >= 4);
    if (rest.headBytes > 0)
        head_ = std::move(rest);
    carry_.reserve(needed_);
}

size_t ItemCutter::cutWhole(const uint8_t *bytes, size_t size, RtspItem *rest) {
    const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), static_cast<int>(size));
    int from = 0;
    while (!stopped_) {
        InterleavedFrame frame;
        const FrameResult quick = nextInterleavedFrame(bytes + from, size - static_cast<size_t>(from), &frame);
        if (quick == FrameResult::NeedMore) {
            rest->needed = static_cast<int>(frame.consumed);
            break;
        }
        if (quick == FrameResult::Frame) {
            sink_.interleaved(frame.channel, bytes + from + frame.offset, frame.length);
            from += static_cast<int>(frame.consumed);
            continue;
        }
        RtspItem item = nextRtspItem(view, from, limits_);
        if (item.kind == RtspItem::NeedMore) {
            *rest = std::move(item);
            break;
        }
        if (item.kind == RtspItem::Bad) {
            fail(Failure::Malformed, "bytes that are not RTSP");
            break;
        }
        from += item.consumed;
        if (item.kind == RtspItem::Frame)
            sink_.interleaved(item.channel, bytes + item.offset, static_cast<size_t>(item.length));
        else if (item.kind == RtspItem::Message)
            sink_.message(item);
    }
    return static_cast<size_t>(from);
}

size_t ItemCutter::extendCarry(const uint8_t *bytes, size_t size, bool *whole) {
    size_t taken = 0;
    *whole = false;
    while (!stopped_) {
        if (needed_ > 0) {
            const size_t take = std::min(needed_ - carry_.size(), size - taken);
            carry_.insert(carry_.end(), bytes + taken, bytes + taken + take);
            taken += take;
            if (carry_.size() < needed_)
                return taken;
            if (lengthKnown_) {
                *whole = true;
                return taken;
            }
            probeCarry();  // a frame's header is in: its length
            continue;
        }
        // A head that has not ended: only the new bytes are searched, and no
        // more is taken than a head may hold.
        const size_t before = carry_.size();
        const size_t room = static_cast<size_t>(limits_.maxHeadBytes) + 4 - before;
        const size_t take = std::min(room, size - taken);
        carry_.insert(carry_.end(), bytes + taken, bytes + taken + take);
        const size_t end = headEndIn(carry_.data(), carry_.size(), searched_ >= 2 ? searched_ - 2 : 0);
        if (end == 0) {
            taken += take;
            searched_ = carry_.size();
            if (carry_.size() > static_cast<size_t>(limits_.maxHeadBytes))
                probeCarry();  // past the limit without an end: bad
            return taken;
        }
        carry_.resize(end);
        taken += end - before;
        probeCarry();  // the head ended: parsed once, here
    }
    return taken;
}

void ItemCutter::probeCarry() {
    const QByteArray view =
        QByteArray::fromRawData(reinterpret_cast<const char *>(carry_.data()), static_cast<int>(carry_.size()));
    RtspItem item = nextRtspItem(view, 0, limits_);
    switch (item.kind) {
    case RtspItem::Frame:
    case RtspItem::Message:
        needed_ = static_cast<size_t>(item.consumed);
        break;
    case RtspItem::NeedMore:
        needed_ = static_cast<size_t>(item.needed);
        break;
    case RtspItem::Blank:  // not reached: a carry never starts with a line end
    case RtspItem::Bad:
        fail(Failure::Malformed, "bytes that are not RTSP");
        return;
    }
    lengthKnown_ = true;
    if (item.kind != RtspItem::Frame && item.headBytes > 0)
        head_ = std::move(item);
    if (needed_ > limits::kReceiveCarryBytes) {
        fail(Failure::TooLarge, "an item past the receive limit");  // not reached while the framing's limits hold
        return;
    }
    carry_.reserve(needed_);
}

void ItemCutter::handOnCarried() {
    if (carry_[0] == '$') {
        sink_.interleaved(carry_[1], carry_.data() + 4, carry_.size() - 4);
    } else {
        head_.kind = RtspItem::Message;
        head_.body = QByteArray(reinterpret_cast<const char *>(carry_.data()) + head_.headBytes,
                                static_cast<int>(carry_.size()) - head_.headBytes);
        head_.consumed = static_cast<int>(carry_.size());
        head_.needed = 0;
        sink_.message(head_);
    }
    if (carry_.capacity() > limits::kReceiveCarryKeepBytes)
        std::vector<uint8_t>().swap(carry_);  // an item cut in half by a burst is done
    carry_.clear();
    needed_ = 0;
    searched_ = 0;
    lengthKnown_ = false;
    head_ = RtspItem();
}

}  // namespace onvifopen
