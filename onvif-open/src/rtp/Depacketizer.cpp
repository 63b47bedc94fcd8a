#include "rtp/Depacketizer.h"

#include "rtp/H264Payload.h"
#include "rtp/H265Payload.h"
#include "rtp/RtpPacket.h"

namespace onvifopen {
namespace {

// Other payloads never reach the assembler, which only lends and gives
// back storage for them.
int noNalUnits(const uint8_t *) { return 0; }
constexpr PayloadFormat kNoPayloadFormat = {{1, noNalUnits, 0}, nullptr};

const PayloadFormat &payloadFormatOf(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::H264:
        return h264::kFormat;
    case VideoCodec::H265:
        return h265::kFormat;
    case VideoCodec::Other:
        break;
    }
    return kNoPayloadFormat;
}

}  // namespace

Depacketizer::Depacketizer(VideoCodec codec, size_t maxFrameBytes)
    : codec_(codec),
      maxFrameBytes_(maxFrameBytes),
      depacketize_(payloadFormatOf(codec).depacketize),
      waitingForKey_(codec != VideoCodec::Other),
      unit_(payloadFormatOf(codec).syntax, maxFrameBytes) {}

size_t Depacketizer::storageBytes() const { return unit_.storageBytes(); }

void Depacketizer::borrow(std::vector<uint8_t> &shared) { unit_.borrow(shared); }

void Depacketizer::giveBack() { unit_.giveBack(); }

void Depacketizer::addParameterSet(const uint8_t *nal, size_t size) {
    if (codec_ == VideoCodec::Other)
        return;
    unit_.addParameterSet(nal, size);
}

void Depacketizer::finish(uint32_t timestamp, FrameSink &sink) {
    const UnitEnd end = unit_.end();
    if (end == UnitEnd::Frame || end == UnitEnd::KeyFrame) {
        const bool key = end == UnitEnd::KeyFrame;
        if (waitingForKey_ && !key) {
            ++stats_.framesBeforeKey;
        } else {
            waitingForKey_ = false;
            ++stats_.frames;
            sink.frame(unit_.data(), unit_.size(), timestamp, key);
        }
    } else if (end == UnitEnd::Dropped) {
        ++stats_.droppedFrames;
    }
    unit_.next();
}

void Depacketizer::restart() {
    ++stats_.senderRestarts;
    unit_.discard();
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
        const uint16_t ahead = static_cast<uint16_t>(packet.sequence - expected);
        if (ahead >= 0x8000 && static_cast<uint16_t>(expected - packet.sequence) <= kMaxMisorder) {
            ++stats_.badPackets;  // a duplicate or a late packet: not used
            return;
        }
        gap = ahead != 0;
        if (ahead < 0x8000)
            stats_.lostPackets += ahead;  // (further back: the numbering jumped, nothing counted)
    }
    haveSequence_ = true;
    lastSequence_ = packet.sequence;

    if (codec_ == VideoCodec::Other) {
        if (packet.payloadSize > 0 && packet.payloadSize <= maxFrameBytes_) {
            ++stats_.frames;
            sink.frame(packet.payload, packet.payloadSize, packet.timestamp, false);
        }
        return;
    }
    // An access unit ends at a new timestamp or at the marker bit of its
    // last packet (RFC 6184 5.1, RFC 7798 4.1). Packets lost in a gap may
    // have belonged to the unit being assembled, to this packet's unit, or
    // to both: both are dropped.
    if (haveTimestamp_ && packet.timestamp != timestamp_) {
        if (gap)
            unit_.damage();
        finish(timestamp_, sink);
    }
    if (gap)
        unit_.damage();
    haveTimestamp_ = true;
    timestamp_ = packet.timestamp;
    if (!depacketize_(packet.payload, packet.payloadSize, unit_))
        ++stats_.badPackets;  // too short, or a packet type the format's mode does not use
    if (packet.marker) {
        finish(timestamp_, sink);
        haveTimestamp_ = false;
    }
}

}  // namespace onvifopen
