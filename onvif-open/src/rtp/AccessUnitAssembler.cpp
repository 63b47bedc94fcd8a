/*
 * Builds one Annex-B access unit at a time in the vector unit_ points to, either the instance's
 * own or one lent by borrow(). Whole NAL units and fragments are appended while kinds_ collects
 * what the unit holds, and end() judges the unit from kinds_, damaged_ and inFragment_. The caller
 * reads the bytes after end() and then calls next() to clear that state. Parameter sets are
 * remembered across units, so that a key frame arriving without them can be completed.
 */
#include "rtp/AccessUnitAssembler.h"

#include <algorithm>

#include "support/Limits.h"

namespace onvifopen {

AccessUnitAssembler::AccessUnitAssembler(const NalSyntax &syntax, size_t maxFrameBytes)
    : syntax_(syntax), maxFrameBytes_(maxFrameBytes) {}

size_t AccessUnitAssembler::storageBytes() const {
    return own_.capacity() + vps_.capacity() + sps_.capacity() + pps_.capacity();
}

void AccessUnitAssembler::borrow(std::vector<uint8_t> &shared) {
    if (unit_ != &own_ || !own_.empty())
        return;  // already borrowing, or a unit in progress stays where it is
    // The own storage is needed only while units span two runs: it goes
    // back after a run in which none moved into it. A stream whose frames
    // span runs (a sender that paces its packets) keeps it, and its units
    // then move in without an allocation and grow without copies.
    if (own_.capacity() > 0 && !ownNeeded_)
        std::vector<uint8_t>().swap(own_);
    ownNeeded_ = false;
    shared.clear();
    unit_ = &shared;
}

void AccessUnitAssembler::giveBack() {
    if (unit_ == &own_)
        return;
    // The lent storage is left empty for its next user, so an unfinished unit is copied out. While
    // own_ holds it, borrow() leaves assembly there, and ownNeeded_ keeps the storage through the
    // next borrow that does take effect.
    if (!unit_->empty()) {
        own_.assign(unit_->begin(), unit_->end());
        ownNeeded_ = true;
    }
    unit_->clear();
    unit_ = &own_;
}

void AccessUnitAssembler::rememberParameterSet(int kind, const uint8_t *nal, size_t size) {
    std::vector<uint8_t> *slot = nullptr;
    if (kind & kNalVps)
        slot = &vps_;
    else if (kind & kNalSps)
        slot = &sps_;
    else if (kind & kNalPps)
        slot = &pps_;
    // A set over the limit is not stored, and the one remembered before it stays.
    if (slot != nullptr && size <= limits::kParameterSetBytes)
        slot->assign(nal, nal + size);
}

void AccessUnitAssembler::addParameterSet(const uint8_t *nal, size_t size) {
    if (nal == nullptr || size < syntax_.headerBytes)
        return;
    rememberParameterSet(syntax_.kindOf(nal), nal, size);
}

void AccessUnitAssembler::damage() {
    damaged_ = true;
    inFragment_ = false;
    unit_->clear();
}

void AccessUnitAssembler::appendNal(const uint8_t *nal, size_t size) {
    if (size < syntax_.headerBytes || (nal[0] & kNalForbiddenBit) != 0) {  // forbidden bit set: corrupt
        damage();
        return;
    }
    if (damaged_)
        return;
    // The start code counts towards the cap: with a cap of 100 and 60 bytes in the unit, a NAL
    // unit of 36 bytes just fits and one of 37 damages the unit.
    if (unit_->size() + kStartCodeBytes + size > maxFrameBytes_) {
        damage();
        return;
    }
    const int kind = syntax_.kindOf(nal);
    kinds_ |= kind;
    rememberParameterSet(kind, nal, size);
    unit_->insert(unit_->end(), kStartCode, kStartCode + kStartCodeBytes);
    unit_->insert(unit_->end(), nal, nal + size);
}

void AccessUnitAssembler::beginFragment(const uint8_t *header, const uint8_t *data, size_t size) {
    if (damaged_)
        return;
    if (unit_->size() + kStartCodeBytes + syntax_.headerBytes + size > maxFrameBytes_) {
        damage();
        return;
    }
    unit_->insert(unit_->end(), kStartCode, kStartCode + kStartCodeBytes);
    unit_->insert(unit_->end(), header, header + syntax_.headerBytes);
    unit_->insert(unit_->end(), data, data + size);
    // A parameter set sent in fragments counts as present in this unit, but it is not remembered
    // for later ones.
    kinds_ |= syntax_.kindOf(header);
    inFragment_ = true;
}

void AccessUnitAssembler::appendFragment(const uint8_t *data, size_t size) {
    if (damaged_)
        return;
    if (unit_->size() + size > maxFrameBytes_) {
        damage();
        return;
    }
    unit_->insert(unit_->end(), data, data + size);
}

bool AccessUnitAssembler::completeParameterSets() {
    // In decoding order: VPS (H.265 only), SPS, PPS.
    struct Slot {
        int kind;
        const std::vector<uint8_t> *set;
    };
    const Slot slots[] = {{kNalVps, &vps_}, {kNalSps, &sps_}, {kNalPps, &pps_}};
    int missing = 0;
    size_t front = 0;
    for (const Slot &slot : slots) {
        // A set is put in front only if the codec needs it, the unit lacks it and one has been
        // remembered.
        if ((syntax_.parameterSets & slot.kind) != 0 && (kinds_ & slot.kind) == 0 && !slot.set->empty()) {
            missing |= slot.kind;
            front += kStartCodeBytes + slot.set->size();
        }
    }
    // All missing sets go in or none. For a remembered SPS of 20 bytes and PPS of 6, front is 24 +
    // 10 = 34: the SPS start code lands at 0, the PPS one at 24, and the unit's old bytes begin at
    // 34.
    if (front > 0 && unit_->size() + front <= maxFrameBytes_) {
        // In place: the unit moves back once, no second buffer.
        unit_->insert(unit_->begin(), front, 0);
        size_t at = 0;
        for (const Slot &slot : slots) {
            if ((missing & slot.kind) == 0)
                continue;
            std::copy(kStartCode, kStartCode + kStartCodeBytes, unit_->begin() + static_cast<std::ptrdiff_t>(at));
            std::copy(slot.set->begin(), slot.set->end(),
                      unit_->begin() + static_cast<std::ptrdiff_t>(at + kStartCodeBytes));
            at += kStartCodeBytes + slot.set->size();
        }
        kinds_ |= missing;
    }
    // False when a needed set was never remembered or did not fit; end() then reports a plain
    // Frame.
    return (kinds_ & syntax_.parameterSets) == syntax_.parameterSets;
}

UnitEnd AccessUnitAssembler::end() {
    // A unit holding only parameter sets has no kNalVcl bit, so it falls through to Dropped.
    if (!damaged_ && !inFragment_ && !unit_->empty() && (kinds_ & kNalVcl) != 0)
        return (kinds_ & kNalIrap) != 0 && completeParameterSets() ? UnitEnd::KeyFrame : UnitEnd::Frame;
    if (damaged_ || !unit_->empty() || inFragment_)
        return UnitEnd::Dropped;
    return UnitEnd::Nothing;
}

void AccessUnitAssembler::next() {
    discard();
    // Clearing keeps a vector's capacity, so only the swap frees memory. It acts on whichever
    // storage is in use, the lent one included.
    if (unit_->capacity() > limits::kAccessUnitKeepBytes)
        std::vector<uint8_t>().swap(*unit_);  // a burst is over: give its storage back
}

void AccessUnitAssembler::discard() {
    unit_->clear();
    kinds_ = 0;
    damaged_ = false;
    inFragment_ = false;
}

}  // namespace onvifopen
