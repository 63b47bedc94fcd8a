// Puts RTP packets that came over UDP back into sequence order (RFC 3550
// sequence numbers, modulo 2^16) within a small window. A packet in order
// passes at once without a copy; one that comes early is held (copied, at
// most limits::kReorderPacketBytes; a larger one is not held) until the
// packets before it came, or until the missing ones are given up: when a
// run of packets past the window confirms itself (below; slots - 1 packets
// are held at most), when a held packet has waited flushWait (flushDue,
// called by the owner's timer at flushDeadline()), or when a packet in the
// window is too large to hold. Given-up packets are counted as lost and the
// packets pass on with the gap (the depacketiser sees it). A packet older
// than the last one passed on by at most 100 (RFC 3550 A.1 MAX_MISORDER:
// late, also one given up before it came, or a duplicate) is dropped and
// counted.
//
// A packet far from the window (past it, or further behind than a late one)
// is not trusted on its own (A.1 probation): it is held apart (copied, as
// a held packet; at most confirmPackets) and moves nothing until
// confirmPackets such packets came in a row with consecutive sequence
// numbers. Then the window moves there: what it holds
// passes with its gaps given up, the gap up to the run is counted as lost
// and the run passes. A packet near the window that leaves the run far
// from it ends the run (its packets are dropped and counted as
// unconfirmed): a stray packet far ahead between the packets of the stream
// never cuts it. Once the window comes up to a run (its gaps given up by
// the flush timer, or filled), the run's packets are taken as the stream's.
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

    ReorderWindow(int slots, size_t maxHeldBytes, Clock::duration flushWait, int confirmPackets);
    // One packet of sequence number sequence (already read from its
    // header), received at arrival. False while the packet is on probation
    // (far from the window and not yet confirmed by a run).
    bool push(const uint8_t *bytes, size_t size, uint16_t sequence, Clock::time_point arrival, const Emit &emit);
    // Whether packets are held behind a gap.
    bool holding() const { return held_ > 0; }
    // When the packet held longest will have waited flushWait; only
    // meaningful while holding().
    Clock::time_point flushDeadline() const;
    // Gives up the gaps before every packet that arrived flushWait or
    // longer before now and passes on what then comes in order; packets
    // held a shorter time behind a later gap stay held.
    void flushDue(Clock::time_point now, const Emit &emit);
    // Gives up every gap and passes on every held packet in order (packets
    // on probation stay there).
    void flush(const Emit &emit);
    // A new sender: passes what is held (as flush), drops what is on
    // probation, and takes the next packet's sequence number as the start.
    void restart(const Emit &emit);

    uint64_t late() const { return late_; }
    uint64_t lost() const { return lost_; }  // sequence numbers given up
    uint64_t unconfirmed() const { return unconfirmed_; }  // far packets no run confirmed
    int held() const { return held_; }
    int onProbation() const { return run_; }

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
    // Whether sequence is past the window or further behind than a late one.
    bool distant(uint16_t sequence) const;
    // A packet far from the window: extends the run on probation or starts
    // a new one; at confirmPackets the window moves to the run.
    bool probe(const uint8_t *bytes, size_t size, uint16_t sequence, Clock::time_point arrival, const Emit &emit);
    // A packet near the window: passed, held or dropped as late.
    void pushNear(const uint8_t *bytes, size_t size, uint16_t sequence, Clock::time_point arrival, const Emit &emit);
    // After the window moved: a run it came up to is pushed again as the
    // stream's; one still far is dropped when dropIfFar.
    void settleProbation(bool dropIfFar, const Emit &emit);
    void dropProbation();

    std::vector<Slot> slots_;
    size_t maxHeldBytes_;
    Clock::duration flushWait_;
    bool haveNext_ = false;
    uint16_t next_ = 0;  // the sequence number expected next
    int held_ = 0;
    // The run on probation: probation_[0, run_) in arrival order, each the
    // sequence number after the one before (a slot unused: too large to hold).
    std::vector<Slot> probation_;
    int run_ = 0;
    uint64_t late_ = 0;
    uint64_t lost_ = 0;
    uint64_t unconfirmed_ = 0;
};

}  // namespace onvifopen

#endif
