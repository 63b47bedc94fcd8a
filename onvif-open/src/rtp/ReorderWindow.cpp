#include "rtp/ReorderWindow.h"

#include <algorithm>

#include "rtp/RtpPacket.h"

namespace onvifopen {

namespace {
// Whether sequence number a comes before b (RFC 3550 serial arithmetic).
bool before(uint16_t a, uint16_t b) {
    return a != b && static_cast<uint16_t>(b - a) < 0x8000;
}
}  // namespace

ReorderWindow::ReorderWindow(int slots, size_t maxHeldBytes, Clock::duration flushWait, int confirmPackets)
    : slots_(static_cast<size_t>(slots < 2 ? 2 : slots)), maxHeldBytes_(maxHeldBytes), flushWait_(flushWait),
      probation_(static_cast<size_t>(confirmPackets < 1 ? 1 : confirmPackets)) {}

void ReorderWindow::drain(const Emit &emit) {
    for (;;) {
        Slot &slot = slotFor(next_);
        if (!slot.used || slot.sequence != next_)
            return;
        slot.used = false;
        --held_;
        ++next_;
        emit(slot.bytes.data(), slot.bytes.size());
    }
}

void ReorderWindow::skipToFirstHeld(const Emit &emit) {
    if (held_ == 0)
        return;
    uint16_t nearest = 0xffff;
    for (const Slot &slot : slots_)
        if (slot.used)
            nearest = std::min<uint16_t>(nearest, static_cast<uint16_t>(slot.sequence - next_));
    lost_ += nearest;
    next_ = static_cast<uint16_t>(next_ + nearest);
    drain(emit);
}

void ReorderWindow::flushThrough(uint16_t last, const Emit &emit) {
    // Each round gives up one gap and passes the packets after it (the
    // slot at next_ is never held after a drain).
    while (held_ > 0 && !before(last, next_))
        skipToFirstHeld(emit);
}

ReorderWindow::Clock::time_point ReorderWindow::flushDeadline() const {
    Clock::time_point oldest = Clock::time_point::max();
    for (const Slot &slot : slots_)
        if (slot.used)
            oldest = std::min(oldest, slot.arrival);
    return oldest == Clock::time_point::max() ? oldest : oldest + flushWait_;
}

void ReorderWindow::flushDue(Clock::time_point now, const Emit &emit) {
    // The farthest packet that waited long enough: every gap before it goes.
    bool due = false;
    uint16_t farthest = 0;
    for (const Slot &slot : slots_)
        if (slot.used && now - slot.arrival >= flushWait_) {
            due = true;
            farthest = std::max<uint16_t>(farthest, static_cast<uint16_t>(slot.sequence - next_));
        }
    if (due)
        flushThrough(static_cast<uint16_t>(next_ + farthest), emit);
    settleProbation(false, emit);
}

void ReorderWindow::flush(const Emit &emit) {
    while (held_ > 0)
        skipToFirstHeld(emit);
    settleProbation(false, emit);
    while (held_ > 0)
        skipToFirstHeld(emit);
}

void ReorderWindow::restart(const Emit &emit) {
    flush(emit);
    dropProbation();
    haveNext_ = false;
}

bool ReorderWindow::distant(uint16_t sequence) const {
    const uint16_t ahead = static_cast<uint16_t>(sequence - next_);
    return ahead >= slots_.size() && ahead < static_cast<uint16_t>(0x10000 - kMaxMisorder);
}

void ReorderWindow::dropProbation() {
    unconfirmed_ += static_cast<uint64_t>(run_);
    run_ = 0;
}

void ReorderWindow::settleProbation(bool dropIfFar, const Emit &emit) {
    if (run_ == 0)
        return;
    if (distant(probation_.front().sequence)) {
        if (dropIfFar)
            dropProbation();
        return;
    }
    // The window came up to the run (the gaps before it were given up, or
    // filled): its packets are the stream's after all. Rare; a copy.
    const std::vector<Slot> run(probation_.begin(), probation_.begin() + run_);
    run_ = 0;
    for (const Slot &slot : run)
        if (slot.used)
            push(slot.bytes.data(), slot.bytes.size(), slot.sequence, slot.arrival, emit);
}

bool ReorderWindow::probe(const uint8_t *bytes, size_t size, uint16_t sequence, Clock::time_point arrival,
                          const Emit &emit) {
    if (run_ > 0 && sequence != static_cast<uint16_t>(probation_[static_cast<size_t>(run_ - 1)].sequence + 1))
        dropProbation();
    Slot &slot = probation_[static_cast<size_t>(run_++)];
    slot.sequence = sequence;
    slot.arrival = arrival;
    slot.used = size <= maxHeldBytes_;
    if (slot.used)
        slot.bytes.assign(bytes, bytes + size);
    if (static_cast<size_t>(run_) < probation_.size())
        return false;
    // Confirmed: the stream is there now. What is held passes first, the
    // gap up to the run is given up (a jump back gives up nothing).
    while (held_ > 0)
        skipToFirstHeld(emit);
    const uint16_t jump = static_cast<uint16_t>(probation_.front().sequence - next_);
    if (jump < 0x8000)
        lost_ += jump;
    for (Slot &confirmed : probation_) {
        if (confirmed.used)
            emit(confirmed.bytes.data(), confirmed.bytes.size());
        else
            ++lost_;
        confirmed.used = false;
    }
    next_ = static_cast<uint16_t>(sequence + 1);
    run_ = 0;
    return true;
}

bool ReorderWindow::push(const uint8_t *bytes, size_t size, uint16_t sequence, Clock::time_point arrival,
                         const Emit &emit) {
    if (!haveNext_) {
        haveNext_ = true;
        next_ = sequence;
    }
    if (distant(sequence))
        return probe(bytes, size, sequence, arrival, emit);
    pushNear(bytes, size, sequence, arrival, emit);
    // A packet near the window: a run still far from it is not the stream.
    settleProbation(true, emit);
    return true;
}

void ReorderWindow::pushNear(const uint8_t *bytes, size_t size, uint16_t sequence, Clock::time_point arrival,
                             const Emit &emit) {
    const uint16_t ahead = static_cast<uint16_t>(sequence - next_);
    if (ahead >= 0x8000) {
        ++late_;  // behind what was passed on (or given up) already
        return;
    }
    if (ahead == 0) {
        ++next_;
        emit(bytes, size);
        drain(emit);
        return;
    }
    if (size <= maxHeldBytes_) {
        Slot &slot = slotFor(sequence);
        if (slot.used) {
            ++late_;  // a duplicate
            return;
        }
        slot.used = true;
        slot.sequence = sequence;
        slot.arrival = arrival;
        slot.bytes.assign(bytes, bytes + size);
        ++held_;
        return;
    }
    // In the window but too large to hold: what is held before it goes
    // first, the gaps before this packet are given up.
    flushThrough(static_cast<uint16_t>(sequence - 1), emit);
    if (before(sequence, next_)) {
        ++late_;
        return;
    }
    lost_ += static_cast<uint16_t>(sequence - next_);
    next_ = static_cast<uint16_t>(sequence + 1);
    emit(bytes, size);
    drain(emit);
}

}  // namespace onvifopen
