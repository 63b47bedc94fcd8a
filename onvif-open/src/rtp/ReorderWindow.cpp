#include "rtp/ReorderWindow.h"

#include <algorithm>

namespace onvifopen {

ReorderWindow::ReorderWindow(int slots, size_t maxHeldBytes)
    : slots_(static_cast<size_t>(slots < 2 ? 2 : slots)), maxHeldBytes_(maxHeldBytes) {}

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
    uint16_t nearest = 0xffff;
    for (const Slot &slot : slots_)
        if (slot.used)
            nearest = std::min<uint16_t>(nearest, static_cast<uint16_t>(slot.sequence - next_));
    if (held_ == 0)
        return;
    next_ = static_cast<uint16_t>(next_ + nearest);
    drain(emit);
}

void ReorderWindow::flush(const Emit &emit) {
    while (held_ > 0)
        skipToFirstHeld(emit);
}

void ReorderWindow::push(const uint8_t *bytes, size_t size, uint16_t sequence, const Emit &emit) {
    if (!haveNext_) {
        haveNext_ = true;
        next_ = sequence;
    }
    const uint16_t ahead = static_cast<uint16_t>(sequence - next_);
    if (ahead >= 0x8000) {
        ++late_;  // behind what was passed on already
        return;
    }
    if (ahead == 0) {
        ++next_;
        emit(bytes, size);
        drain(emit);
        return;
    }
    const size_t window = slots_.size();
    if (ahead < window && size <= maxHeldBytes_) {
        Slot &slot = slotFor(sequence);
        if (slot.used) {
            ++late_;  // a duplicate
            return;
        }
        slot.used = true;
        slot.sequence = sequence;
        slot.bytes.assign(bytes, bytes + size);
        ++held_;
        return;
    }
    // Past the window (or too large to hold): what is held goes first, the
    // gap before this packet is given up.
    while (held_ > 0 && static_cast<uint16_t>(sequence - next_) < 0x8000 && sequence != next_)
        skipToFirstHeld(emit);
    if (static_cast<uint16_t>(sequence - next_) >= 0x8000) {
        ++late_;
        return;
    }
    next_ = static_cast<uint16_t>(sequence + 1);
    emit(bytes, size);
    drain(emit);
}

}  // namespace onvifopen
