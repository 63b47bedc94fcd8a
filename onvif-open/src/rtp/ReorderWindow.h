// Puts RTP packets that came over UDP back into sequence order (RFC 3550
// sequence numbers, modulo 2^16) within a small window. A packet in order
// passes at once without a copy; one that comes early is held (copied, at
// most limits::kReorderPacketBytes; a larger one is not held) until the
// packets before it came or a packet past the window comes (slots - 1
// packets are held at most), and then the missing ones are given up: the packets pass on with the gap, which the depacketiser
// counts as loss. A packet older than the last one passed on (late or a
// duplicate) is dropped and counted.
//
// Pure and single-threaded: one stream's loop owns each instance.
#ifndef ONVIF_OPEN_REORDER_WINDOW_H
#define ONVIF_OPEN_REORDER_WINDOW_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace onvifopen {

class ReorderWindow {
public:
    // Called with each packet in order; bytes are valid during the call.
    using Emit = std::function<void(const uint8_t *bytes, size_t size)>;

    ReorderWindow(int slots, size_t maxHeldBytes);
    // One packet of sequence number sequence (already read from its header).
    void push(const uint8_t *bytes, size_t size, uint16_t sequence, const Emit &emit);
    // Passes on every held packet in order (the stream ends or pauses).
    void flush(const Emit &emit);

    uint64_t late() const { return late_; }
    int held() const { return held_; }

private:
    struct Slot {
        bool used = false;
        uint16_t sequence = 0;
        std::vector<uint8_t> bytes;
    };
    Slot &slotFor(uint16_t sequence) { return slots_[sequence % slots_.size()]; }
    void drain(const Emit &emit);
    // Gives up the missing packets before the first held one.
    void skipToFirstHeld(const Emit &emit);

    std::vector<Slot> slots_;
    size_t maxHeldBytes_;
    bool haveNext_ = false;
    uint16_t next_ = 0;  // the sequence number expected next
    int held_ = 0;
    uint64_t late_ = 0;
};

}  // namespace onvifopen

#endif
