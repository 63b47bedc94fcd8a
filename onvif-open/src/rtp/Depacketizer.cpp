/*
 * Assembles RTP payloads into Annex-B access units and hands the finished ones to a FrameSink.
 * push() checks SSRC and sequence, closes the previous unit when the timestamp changes, and passes
 * the payload to payload(), which sorts it into single units, aggregates and fragments. These all
 * append to *unit_, and finish() then delivers or drops the result and resets the state for the
 * next unit. Errors go through damage(), whose mark lasts until finish() or restart(), so later
 * packets of the same unit add nothing.
 */
#include "rtp/Depacketizer.h"

#include <algorithm>

#include "rtp/RtpPacket.h"
#include "support/Limits.h"

namespace onvifopen {
namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// H.264 packet types (RFC 6184 table 3).
constexpr int kH264StapA = 24;
constexpr int kH264FuA = 28;
// H.265 packet types (RFC 7798).
constexpr int kH265Ap = 48;
constexpr int kH265Fu = 49;

}  // namespace

Depacketizer::Depacketizer(VideoCodec codec, size_t maxFrameBytes)
    : codec_(codec), maxFrameBytes_(maxFrameBytes), waitingForKey_(codec != VideoCodec::Other) {}

size_t Depacketizer::storageBytes() const {
    return own_.capacity() + vps_.capacity() + sps_.capacity() + pps_.capacity();
}

void Depacketizer::borrow(std::vector<uint8_t> &shared) {
    // Switching is allowed only while the own storage is empty. A damaged unit is empty too and
    // may switch: its flags are members and stay with it.
    if (unit_ != &own_ || !own_.empty())
        return;  // already borrowing, or a unit in progress stays where it is
    if (own_.capacity() > 0)
        std::vector<uint8_t>().swap(own_);  // needed only while a unit spans two runs
    shared.clear();
    unit_ = &shared;
}

void Depacketizer::giveBack() {
    if (unit_ == &own_)
        return;
    // Only an unfinished unit is copied. Its kinds and flags do not depend on where the bytes are,
    // so the next push continues it.
    if (!unit_->empty())
        own_.assign(unit_->begin(), unit_->end());
    unit_->clear();
    unit_ = &own_;
}

// Returns NalKind bits, or 0 for units that matter to neither key frames nor parameter sets. An
// H.264 byte 0x65 has type 5 and gives Vcl | Irap; an H.265 byte 0x26 has type 19 and gives the
// same.
int Depacketizer::kindOf(const uint8_t *nal) const {
    if (codec_ == VideoCodec::H264) {
        const int type = nal[0] & 0x1f;
        if (type == 5)
            return Vcl | Irap;
        if (type >= 1 && type <= 4)
            return Vcl;
        if (type == 7)
            return Sps;
        if (type == 8)
            return Pps;
        return 0;
    }
    const int type = (nal[0] >> 1) & 0x3f;
    if (type >= 16 && type <= 23)
        return Vcl | Irap;
    if (type <= 31)
        return Vcl;
    if (type == 32)
        return Vps;
    if (type == 33)
        return Sps;
    if (type == 34)
        return Pps;
    return 0;
}

void Depacketizer::remember(std::vector<uint8_t> &slot, const uint8_t *nal, size_t size) {
    // An oversized set is ignored and the one remembered before it stays.
    if (size <= limits::kParameterSetBytes)
        slot.assign(nal, nal + size);
}

void Depacketizer::addParameterSet(const uint8_t *nal, size_t size) {
    const size_t header = codec_ == VideoCodec::H265 ? 2 : 1;
    if (codec_ == VideoCodec::Other || nal == nullptr || size < header)
        return;
    // appendNal() calls this for every unit it appends; picture data matches none of the branches
    // and is not stored.
    const int kind = kindOf(nal);
    if (kind & Vps)
        remember(vps_, nal, size);
    else if (kind & Sps)
        remember(sps_, nal, size);
    else if (kind & Pps)
        remember(pps_, nal, size);
}

// Drops the bytes but leaves the mark set, so the rest of this unit is ignored and finish() counts
// it once as dropped.
void Depacketizer::damage() {
    damaged_ = true;
    inFragment_ = false;
    unit_->clear();
}

void Depacketizer::appendNal(const uint8_t *nal, size_t size) {
    const size_t header = codec_ == VideoCodec::H265 ? 2 : 1;
    if (size < header || (nal[0] & 0x80) != 0) {  // forbidden bit set: corrupt
        damage();
        return;
    }
    if (damaged_)
        return;
    // The cap covers the start code as well: with 90 bytes held and a cap of 100, a unit of 7
    // bytes no longer fits, since 90 + 4 + 7 is 101.
    if (unit_->size() + 4 + size > maxFrameBytes_) {
        damage();
        return;
    }
    const int kind = kindOf(nal);
    kinds_ |= kind;
    addParameterSet(nal, size);
    unit_->insert(unit_->end(), kStartCode, kStartCode + 4);
    unit_->insert(unit_->end(), nal, nal + size);
}

bool Depacketizer::beginFragment(const uint8_t *header, size_t headerSize, const uint8_t *data,
                                 size_t size) {
    if (damaged_)
        return false;
    // Opens a fragmented unit with a start code and the rebuilt header; later fragments add only
    // their data. inFragment_ is set only when this succeeds.
    if (unit_->size() + 4 + headerSize + size > maxFrameBytes_) {
        damage();
        return false;
    }
    fragmentStart_ = unit_->size();
    unit_->insert(unit_->end(), kStartCode, kStartCode + 4);
    unit_->insert(unit_->end(), header, header + headerSize);
    unit_->insert(unit_->end(), data, data + size);
    kinds_ |= kindOf(header);
    inFragment_ = true;
    return true;
}

void Depacketizer::fragment(uint8_t fuHeader, const uint8_t *nalHeader, size_t headerSize,
                            const uint8_t *data, size_t size) {
    const bool start = (fuHeader & 0x80) != 0;
    const bool end = (fuHeader & 0x40) != 0;
    if (start) {
        if (inFragment_)
            damage();  // the previous fragmented unit never ended
        if ((nalHeader[0] & 0x80) != 0) {
            damage();  // forbidden bit set: corrupt
            return;
        }
        beginFragment(nalHeader, headerSize, data, size);
    } else if (!inFragment_) {
        damage();  // a middle or end without its start
        return;
    } else {
        appendFragment(data, size);
    }
    // Also reached by a packet with both bits set, which opens and closes the unit at once. If the
    // end never comes, inFragment_ stays set and finish() drops the unit.
    if (end)
        inFragment_ = false;
}

void Depacketizer::appendFragment(const uint8_t *data, size_t size) {
    if (damaged_)
        return;
    if (unit_->size() + size > maxFrameBytes_) {
        damage();
        return;
    }
    unit_->insert(unit_->end(), data, data + size);
}

void Depacketizer::aggregate(const uint8_t *data, size_t size) {
    // data: the aggregate's units after its own header, each a 16-bit size
    // and that many bytes.
    size_t offset = 0;
    if (size == 0) {
        damage();
        return;
    }
    while (offset < size) {
        if (size - offset < 2) {
            damage();
            return;
        }
        // The size is big-endian: bytes 01 02 mean 258. A zero size or one past the end of the
        // packet damages the whole access unit, including the parts already appended.
        const size_t length = (static_cast<size_t>(data[offset]) << 8) | data[offset + 1];
        offset += 2;
        if (length == 0 || length > size - offset) {
            damage();
            return;
        }
        appendNal(data + offset, length);
        offset += length;
    }
}

void Depacketizer::payload(const uint8_t *data, size_t size) {
    if (codec_ == VideoCodec::H264) {
        if (size < 1) {
            ++stats_.badPackets;
            return;
        }
        const int type = data[0] & 0x1f;
        if (type >= 1 && type <= 23) {
            if (inFragment_)
                damage();  // the fragmented unit never ended
            appendNal(data, size);
        } else if (type == kH264StapA) {
            if (inFragment_)
                damage();
            aggregate(data + 1, size - 1);
        } else if (type == kH264FuA) {
            // Two header bytes and at least one byte of data are required.
            if (size < 3) {
                damage();
                return;
            }
            // The top three bits come from the packet's first byte, the type from the second. 7c
            // 85 gives 0x60 | 0x05 = 0x65, the start of an IDR slice.
            const uint8_t header = static_cast<uint8_t>((data[0] & 0xe0) | (data[1] & 0x1f));
            fragment(data[1], &header, 1, data + 2, size - 2);
        } else {
            ++stats_.badPackets;  // STAP-B, MTAP, FU-B: interleaved mode only
        }
        return;
    }
    // H.265
    if (size < 2) {
        ++stats_.badPackets;
        return;
    }
    const int type = (data[0] >> 1) & 0x3f;
    if (type < kH265Ap) {
        if (inFragment_)
            damage();
        appendNal(data, size);
    } else if (type == kH265Ap) {
        if (inFragment_)
            damage();
        aggregate(data + 2, size - 2);
    } else if (type == kH265Fu) {
        if (size < 4) {
            damage();
            return;
        }
        // The type moves from the third byte into bits 1 to 6 of the first. 62 01 93 gives (0x13
        // << 1) = 0x26, so the rebuilt header is 26 01, type 19.
        const uint8_t header[2] = {static_cast<uint8_t>((data[0] & 0x81) | ((data[2] & 0x3f) << 1)), data[1]};
        fragment(data[2], header, 2, data + 3, size - 3);
    } else {
        ++stats_.badPackets;  // PACI and reserved types
    }
}

bool Depacketizer::completeParameterSets() {
    const bool h265 = codec_ == VideoCodec::H265;
    // A set is added only if the unit has none of its kind and one is remembered; sets already in
    // the stream are left as they are.
    const bool needVps = h265 && !(kinds_ & Vps) && !vps_.empty();
    const bool needSps = !(kinds_ & Sps) && !sps_.empty();
    const bool needPps = !(kinds_ & Pps) && !pps_.empty();
    size_t front = 0;
    for (const auto *set : {needVps ? &vps_ : nullptr, needSps ? &sps_ : nullptr, needPps ? &pps_ : nullptr})
        if (set != nullptr)
            front += 4 + set->size();
    // Missing sets of 20 and 4 bytes need 32 bytes in front, counting two start codes. If that
    // would pass the cap nothing is inserted, and the result is false because their bits stay
    // unset.
    if (front > 0 && unit_->size() + front <= maxFrameBytes_) {
        // In place: the unit moves back once, no second buffer.
        unit_->insert(unit_->begin(), front, 0);
        size_t at = 0;
        for (const auto *set : {needVps ? &vps_ : nullptr, needSps ? &sps_ : nullptr, needPps ? &pps_ : nullptr}) {
            if (set == nullptr)
                continue;
            std::copy(kStartCode, kStartCode + 4, unit_->begin() + static_cast<std::ptrdiff_t>(at));
            std::copy(set->begin(), set->end(), unit_->begin() + static_cast<std::ptrdiff_t>(at + 4));
            at += 4 + set->size();
        }
        kinds_ |= (needVps ? Vps : 0) | (needSps ? Sps : 0) | (needPps ? Pps : 0);
    }
    const int all = Sps | Pps | (h265 ? Vps : 0);
    return (kinds_ & all) == all;
}

void Depacketizer::finish(uint32_t timestamp, FrameSink &sink) {
    // A unit without picture data, such as parameter sets alone, is not a frame and counts as
    // dropped; the sets that appendNal() saw stay remembered.
    const bool whole = !damaged_ && !inFragment_ && !unit_->empty() && (kinds_ & Vcl) != 0;
    if (whole) {
        // An IRAP picture whose sets cannot be completed does not count as a key frame. It is held
        // back while waiting for one, and otherwise delivered with key false.
        const bool key = (kinds_ & Irap) != 0 && completeParameterSets();
        if (waitingForKey_ && !key) {
            ++stats_.framesBeforeKey;
        } else {
            waitingForKey_ = false;
            ++stats_.frames;
            sink.frame(unit_->data(), unit_->size(), timestamp, key);
        }
    } else if (damaged_ || !unit_->empty() || inFragment_) {
        ++stats_.droppedFrames;
    }
    unit_->clear();
    // This may be the borrowed vector; swapping empties it but leaves the caller's object usable.
    if (unit_->capacity() > limits::kAccessUnitKeepBytes)
        std::vector<uint8_t>().swap(*unit_);  // a burst is over: give its storage back
    kinds_ = 0;
    damaged_ = false;
    inFragment_ = false;
}

// The remembered parameter sets are kept, so the new sender's first key picture can still be
// completed from them.
void Depacketizer::restart() {
    ++stats_.senderRestarts;
    unit_->clear();
    kinds_ = 0;
    damaged_ = false;
    inFragment_ = false;
    haveSequence_ = false;
    haveTimestamp_ = false;
    requireKeyFrame();
}

void Depacketizer::push(const uint8_t *data, size_t size, FrameSink &sink) {
    RtpPacket packet;
    if (!parseRtpPacket(data, size, &packet)) {
        ++stats_.badPackets;
        return;
    }
    ++stats_.packets;
    if (haveSsrc_ && packet.ssrc != ssrc_)
        restart();
    haveSsrc_ = true;
    ssrc_ = packet.ssrc;
    bool gap = false;
    if (haveSequence_) {
        const uint16_t expected = static_cast<uint16_t>(lastSequence_ + 1);
        // The 16-bit difference handles the wrap. After 65535 the expected number is 0, so 2 is
        // ahead by 2 and counts two lost packets, while a second 65535 is ahead by 65535 and is
        // taken as old.
        const uint16_t ahead = static_cast<uint16_t>(packet.sequence - expected);
        if (ahead >= 0x8000) {
            ++stats_.badPackets;  // a duplicate or a late packet: not used
            return;
        }
        gap = ahead != 0;
        stats_.lostPackets += ahead;
    }
    haveSequence_ = true;
    lastSequence_ = packet.sequence;

    if (codec_ == VideoCodec::Other) {
        // Empty payloads and those over the cap are passed over without counting a frame.
        if (packet.payloadSize > 0 && packet.payloadSize <= maxFrameBytes_) {
            ++stats_.frames;
            sink.frame(packet.payload, packet.payloadSize, packet.timestamp, false);
        }
        return;
    }
    // Packets lost in a gap may have belonged to the unit being assembled,
    // to this packet's unit, or to both: both are dropped.
    if (haveTimestamp_ && packet.timestamp != timestamp_) {
        // Reached when the last unit ended without a marker.
        if (gap)
            damage();
        finish(timestamp_, sink);
    }
    // finish() above cleared the mark, so it has to be set again for the unit this packet belongs
    // to.
    if (gap)
        damage();
    haveTimestamp_ = true;
    timestamp_ = packet.timestamp;
    payload(packet.payload, packet.payloadSize);
    if (packet.marker) {
        finish(timestamp_, sink);
        // The unit is closed already. Were this left set, a gap before the next timestamp would
        // count the delivered frame as dropped too.
        haveTimestamp_ = false;
    }
}

}  // namespace onvifopen
