/*
 * Follows one SSRC and keeps a single run for all others, so a rival takes over only after an
 * unbroken run of its own and silence from the followed sender.
 */
#include "rtp/SenderFilter.h"

namespace onvifopen {

SenderFilter::SenderFilter(int probationPackets, Clock::duration silence)
    : probationPackets_(probationPackets < 1 ? 1 : probationPackets), silence_(silence) {}

void SenderFilter::start(bool haveSsrc, uint32_t ssrc, Clock::time_point now) {
    haveSender_ = haveSsrc;
    sender_ = ssrc;
    lastHeard_ = now;
    run_ = 0;
}

SenderFilter::Verdict SenderFilter::check(uint32_t ssrc, uint16_t sequence, Clock::time_point now) {
    if (!haveSender_) {
        haveSender_ = true;
        sender_ = ssrc;
    }
    if (ssrc == sender_) {
        lastHeard_ = now;
        run_ = 0;  // the followed sender is alive: no run of another counts
        return Verdict::Follow;
    }
    if (run_ > 0 && ssrc == candidate_ && sequence == candidateNext_) {
        ++run_;
    } else {
        run_ = 1;
        candidate_ = ssrc;
    }
    // The cast wraps: 0 follows 65535 in a run.
    candidateNext_ = static_cast<uint16_t>(sequence + 1);
    // A run long enough before the silence is up keeps growing, and its next packet after that
    // takes over.
    if (run_ < probationPackets_ || now - lastHeard_ < silence_)
        return Verdict::Other;
    sender_ = ssrc;
    lastHeard_ = now;
    run_ = 0;
    return Verdict::NewSender;
}

}  // namespace onvifopen
