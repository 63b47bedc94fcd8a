// Which RTP sender (SSRC) of one stream over UDP is followed (RFC 3550 8.2,
// appendix A.1). The first is the SSRC the SETUP reply named (RFC 2326
// 12.39 ssrc), else the first sender heard. Packets of any other SSRC are
// dropped, never a reason to drop the followed one: a new SSRC takes over
// only as a sender restart would look, when it sent probationPackets in a
// row with consecutive sequence numbers (no packet of the followed sender
// between them) and the followed sender has been silent for `silence`
// (an SSRC named by the SETUP reply and never heard counts as silent since
// start()). One stray packet, or a second sender beside a live one, never
// takes over.
//
// Pure and single-threaded: one stream's loop owns each instance and tells
// it the time.
#ifndef ONVIF_OPEN_SENDER_FILTER_H
#define ONVIF_OPEN_SENDER_FILTER_H

#include <chrono>
#include <cstdint>

namespace onvifopen {

class SenderFilter {
public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict {
        Follow,     // a packet of the followed sender
        NewSender,  // a new sender took over with this packet: start again
        Other,      // another sender's: drop it
    };

    SenderFilter(int probationPackets, Clock::duration silence);
    // Before the first packet: the SSRC the SETUP reply named (haveSsrc),
    // else none (the first sender heard is followed).
    void start(bool haveSsrc, uint32_t ssrc, Clock::time_point now);
    // One valid RTP packet of ssrc with sequence number sequence.
    Verdict check(uint32_t ssrc, uint16_t sequence, Clock::time_point now);
    bool haveSender() const { return haveSender_; }
    uint32_t sender() const { return sender_; }
    // Packets in the run of the SSRC on probation so far (0: none).
    int run() const { return run_; }

private:
    int probationPackets_;
    Clock::duration silence_;
    bool haveSender_ = false;
    uint32_t sender_ = 0;
    Clock::time_point lastHeard_;  // the followed sender's last packet, or start()
    // The other SSRC on probation: its run of consecutive packets so far.
    int run_ = 0;
    uint32_t candidate_ = 0;
    uint16_t candidateNext_ = 0;
};

}  // namespace onvifopen

#endif
