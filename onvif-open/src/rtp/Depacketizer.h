// Turns the RTP packets of one video stream into whole frames:
//   H.264 (RFC 6184, non-interleaved mode: single NAL unit, STAP-A, FU-A) and
//   H.265 (RFC 7798 without DONL: single NAL unit, AP, FU) become Annex-B
//   access units (each NAL unit after a 00 00 00 01 start code); an access
//   unit with an IDR/IRAP picture that lacks parameter sets gets the latest
//   ones (from the SDP or seen in-band) in front.
//   Any other payload is handed on per RTP packet, unchanged.
// An access unit ends at the marker bit or at a new timestamp. A sequence
// gap, a fragment without its start, a malformed aggregate or a unit past
// the size cap damages the unit: it is dropped whole and assembly starts
// again with the next one. A packet at most kMaxMisorder behind the last
// one is a duplicate or a late one and is not used; one further behind is
// the sender's numbering jumping back (a gap, nothing counted as lost).
// Memory is bounded by the cap, and storage past
// limits::kAccessUnitKeepBytes is given back after the unit that needed it.
//
// The first frame handed on (H.264, H.265) is a key frame (IDR/IRAP) with
// every parameter set in front; whole frames before it are dropped and
// counted (framesBeforeKey). A new SSRC is a sender that restarted (over
// UDP only one that SenderFilter took as a restart comes this far): the
// unit in progress is dropped, sequence and timestamp start again without
// counting a gap, and the next frame handed on is again a key frame.
//
// The layers, each on bytes alone:
//   Depacketizer         RTP: SSRC, sequence gaps, access-unit ends
//                        (marker, timestamp), key-frame wait, counters
//   H264Payload          RFC 6184: its header, packet types and FU-A header
//   H265Payload          RFC 7798: its header, packet types and FU header
//   NalPackets           what both formats share: single NAL unit packets,
//                        aggregation packets, fragmentation units
//   AccessUnitAssembler  Annex-B assembly under the size cap, parameter
//                        sets, the lent storage
//
// Not thread-safe: one stream, on its loop, owns each instance.
#ifndef ONVIF_OPEN_DEPACKETIZER_H
#define ONVIF_OPEN_DEPACKETIZER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtp/AccessUnitAssembler.h"

namespace onvifopen {

enum class VideoCodec { H264, H265, Other };

class FrameSink {
public:
    // bytes are valid only during the call; keyFrame: an IDR/IRAP access
    // unit with its parameter sets (always false for other payloads).
    virtual void frame(const uint8_t *bytes, size_t size, uint32_t timestamp, bool keyFrame) = 0;

protected:
    ~FrameSink() = default;
};

struct DepacketizerStats {
    uint64_t packets = 0;
    uint64_t badPackets = 0;   // not RTP, or an unknown/unsupported NAL packet type
    uint64_t lostPackets = 0;  // counted from sequence gaps
    uint64_t frames = 0;
    uint64_t droppedFrames = 0;
    uint64_t framesBeforeKey = 0;  // whole frames dropped while waiting for a key frame
    uint64_t senderRestarts = 0;   // SSRC changes
};

class Depacketizer {
public:
    Depacketizer(VideoCodec codec, size_t maxFrameBytes);
    Depacketizer(const Depacketizer &) = delete;
    Depacketizer &operator=(const Depacketizer &) = delete;

    // A parameter set NAL unit (without start code), e.g. from the SDP.
    void addParameterSet(const uint8_t *nal, size_t size);
    // One whole RTP packet; calls sink.frame for each frame it completes.
    void push(const uint8_t *data, size_t size, FrameSink &sink);
    // The next frame handed on must be a key frame again (a receiver that
    // could not use the frames it was given so far).
    void requireKeyFrame() { waitingForKey_ = codec_ != VideoCodec::Other; }
    // Bytes of storage the instance holds now (the unit and parameter sets).
    size_t storageBytes() const;

    // Assembly in storage the caller lends for a run of pushes (a loop's
    // buffer, warm in the cache, shared by all of its streams): borrow()
    // before the run, giveBack() after it, on the same thread. A unit still
    // in progress at giveBack() moves into the instance's own storage, and
    // one in progress at borrow() stays there; a borrow with no unit in
    // progress gives the own storage back once a run passed in which no
    // unit moved into it (a stream whose units keep spanning runs keeps it,
    // at most limits::kAccessUnitKeepBytes). Without a borrow the instance
    // assembles in its own storage.
    void borrow(std::vector<uint8_t> &shared);
    void giveBack();

    const DepacketizerStats &stats() const { return stats_; }

private:
    // Ends the access unit in progress: hands it on, or counts why not.
    void finish(uint32_t timestamp, FrameSink &sink);
    void restart();

    VideoCodec codec_;
    size_t maxFrameBytes_;
    // The payload format's reading of one packet (H264Payload,
    // H265Payload); nullptr for other payloads.
    bool (*depacketize_)(const uint8_t *payload, size_t size, AccessUnitAssembler &unit);
    bool haveSequence_ = false;
    uint16_t lastSequence_ = 0;
    bool haveTimestamp_ = false;
    uint32_t timestamp_ = 0;
    bool haveSsrc_ = false;
    uint32_t ssrc_ = 0;
    bool waitingForKey_;
    DepacketizerStats stats_;
    AccessUnitAssembler unit_;  // last: its parameter sets after the state each packet touches
};

}  // namespace onvifopen

#endif
