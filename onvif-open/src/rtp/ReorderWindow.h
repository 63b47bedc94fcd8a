// Puts RTP packets that came over UDP back into sequence order (RFC 3550
// sequence numbers, modulo 2^16) within a small window. A packet in order
// passes at once without a copy; one that comes early is held (copied, at
// most limits::kReorderPacketBytes; a larger one is not held) until the
// packets before it came, or until the missing ones are given up: when a
// packet past the window comes (slots - 1 packets are held at most), or
// when a held packet has waited flushWait (flushDue, called by the owner's
// timer at flushDeadline()). Given-up packets are counted as lost and the
// packets pass on with the gap (the depacketiser sees it). A packet older
// than the last one passed on (late, also one given up before it came, or
// a duplicate) is dropped and counted.
//
// Pure and single-threaded, with no timer of its own: one stream's loop
// owns each instance and tells it the time.
#ifndef ONVIF_OPEN_REORDER_WINDOW_H
#define ONVIF_OPEN_REORDER_WINDOW_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace onvifopen {

class ReorderWindow {
public:
    using Clock = std::chrono::steady_clock;
    // Called with each packet in order; bytes are valid during the call.
    using Emit = std::function<void(const uint8_t *bytes, size_t size)>;

    ReorderWindow(int slots, size_t maxHeldBytes, Clock::duration flushWait);
    // One packet of sequence number sequence (already read from its
    // header), received at arrival.
    void push(const uint8_t *bytes, size_t size, uint16_t sequence, Clock::time_point arrival, const Emit &emit);
    // Whether packets are held behind a gap.
    bool holding() const { return held_ > 0; }
    // When the packet held longest will have waited flushWait; only
    // meaningful while holding().
    Clock::time_point flushDeadline() const;
    // Gives up the gaps before every packet that arrived flushWait or
    // longer before now and passes on what then comes in order; packets
    // held a shorter time behind a later gap stay held.
    void flushDue(Clock::time_point now, const Emit &emit);
    // Gives up every gap and passes on every held packet in order.
    void flush(const Emit &emit);

    uint64_t late() const { return late_; }
    uint64_t lost() const { return lost_; }  // sequence numbers given up
    int held() const { return held_; }

private:
    struct Slot {
        bool used = false;
        uint16_t sequence = 0;
        Clock::time_point arrival;
        std::vector<uint8_t> bytes;
    };
    Slot &slotFor(uint16_t sequence) { return slots_[sequence % slots_.size()]; }
    void drain(const Emit &emit);
    // Gives up the missing packets before the first held one.
    void skipToFirstHeld(const Emit &emit);
    // Gives up every gap up to last (a held sequence number).
    void flushThrough(uint16_t last, const Emit &emit);

    std::vector<Slot> slots_;
    size_t maxHeldBytes_;
    Clock::duration flushWait_;
    bool haveNext_ = false;
    uint16_t next_ = 0;  // the sequence number expected next
    int held_ = 0;
    uint64_t late_ = 0;
    uint64_t lost_ = 0;
};

}  // namespace onvifopen

#endif
