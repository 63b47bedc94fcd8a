// The frames of a stream that come before it is released (before
// ONVIF_SDK_StartRealPlay has returned its handle): kept back to back from
// the latest key frame on, at most a byte cap in all, and handed on in
// order once released. Pure: no I/O, no handler calls.
#ifndef ONVIF_OPEN_HELD_FRAMES_H
#define ONVIF_OPEN_HELD_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/Limits.h"

namespace onvifopen {

struct HeldFrame {
    const uint8_t *bytes;
    size_t size;
    bool keyFrame;
};

class HeldFrames {
public:
    explicit HeldFrames(size_t maxBytes = limits::kHeldBeforeStartBytes) : maxBytes_(maxBytes) {}

    // Keeps a copy of the frame. A key frame first drops every frame held
    // before it. A frame that would take the held bytes past the cap is
    // dropped with every frame held: false then, and the next frame held
    // should be a key frame again.
    bool hold(const uint8_t *bytes, size_t size, bool keyFrame);

    size_t count() const { return ends_.size(); }
    // The i-th frame held (i < count()), valid until the next hold() or
    // clear(); only the first can be a key frame.
    HeldFrame frame(size_t i) const;
    // Frames dropped so far: by a later key frame, or past the cap.
    uint64_t dropped() const { return dropped_; }
    // Forgets the frames and gives their storage back.
    void clear();
    size_t storageBytes() const { return bytes_.capacity(); }

private:
    size_t maxBytes_;
    std::vector<uint8_t> bytes_;  // the frames, back to back
    std::vector<size_t> ends_;    // where each frame ends in bytes_
    bool startsWithKey_ = false;  // the first frame held is a key frame
    uint64_t dropped_ = 0;
};

}  // namespace onvifopen

#endif
