// RTP to frames: a table of packet sequences and the frames they must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rtp/Depacketizer.h"
#include "rtp/RtpPacket.h"

using namespace onvifopen;
using Bytes = std::vector<uint8_t>;

namespace {

struct Collect final : FrameSink {
    std::vector<Bytes> frames;
    std::vector<bool> keys;  // keyFrame of each frame
    void frame(const uint8_t *bytes, size_t size, uint32_t, bool keyFrame) override {
        frames.emplace_back(bytes, bytes + size);
        keys.push_back(keyFrame);
    }
};

struct Pkt {
    uint16_t seq;
    uint32_t ts;
    bool marker;
    Bytes payload;
    uint32_t ssrc = 1;
};

// Sized first, then filled: GCC 12 at -O3 sees phantom bounds errors in
// inserts that grow a vector made from a braced list.
Bytes rtp(const Pkt &p) {
    const uint8_t header[12] = {0x80, static_cast<uint8_t>((p.marker ? 0x80 : 0) | 96),
                                static_cast<uint8_t>(p.seq >> 8), static_cast<uint8_t>(p.seq),
                                static_cast<uint8_t>(p.ts >> 24), static_cast<uint8_t>(p.ts >> 16),
                                static_cast<uint8_t>(p.ts >> 8), static_cast<uint8_t>(p.ts),
                                static_cast<uint8_t>(p.ssrc >> 24), static_cast<uint8_t>(p.ssrc >> 16),
                                static_cast<uint8_t>(p.ssrc >> 8), static_cast<uint8_t>(p.ssrc)};
    Bytes b(sizeof header + p.payload.size());
    std::copy(std::begin(header), std::end(header), b.begin());
    std::copy(p.payload.begin(), p.payload.end(), b.begin() + sizeof header);
    return b;
}

Bytes annexB(std::initializer_list<Bytes> nals) {
    size_t size = 0;
    for (const Bytes &n : nals)
        size += 4 + n.size();
    Bytes out(size, 0);
    size_t at = 0;
    for (const Bytes &n : nals) {
        out[at + 3] = 1;
        std::copy(n.begin(), n.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 4));
        at += 4 + n.size();
    }
    return out;
}

// H.264 NAL units: SPS 0x67, PPS 0x68, IDR slice 0x65, non-IDR 0x41.
const Bytes kSps = {0x67, 0x42, 0x00, 0x1f};
const Bytes kPps = {0x68, 0xce, 0x3c, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x10};
const Bytes kSlice = {0x41, 0x9a, 0x02};

Bytes stapA(std::initializer_list<Bytes> nals) {
    Bytes out = {0x78};  // NRI 3, type 24
    for (const Bytes &n : nals) {
        out.push_back(static_cast<uint8_t>(n.size() >> 8));
        out.push_back(static_cast<uint8_t>(n.size()));
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

// FU-A of kIdr in three pieces: header byte 0x65 -> indicator 0x7c, type 5.
const Bytes kFuStart = {0x7c, 0x85, 0x88, 0x84};
const Bytes kFuMiddle = {0x7c, 0x05, 0x00};
const Bytes kFuEnd = {0x7c, 0x45, 0x10};

// H.265: VPS 0x40 01, SPS 0x42 01, PPS 0x44 01, IDR_W_RADL (19) 0x26 01, TRAIL_R 0x02 01.
const Bytes kVps5 = {0x40, 0x01, 0x0c};
const Bytes kSps5 = {0x42, 0x01, 0x01};
const Bytes kPps5 = {0x44, 0x01, 0xc1};
const Bytes kIdr5 = {0x26, 0x01, 0xaf, 0x06, 0xb8};
const Bytes kTrail5 = {0x02, 0x01, 0xd0};
Bytes ap5(std::initializer_list<Bytes> nals) {
    Bytes out = {0x60, 0x01};  // type 48
    for (const Bytes &n : nals) {
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(n.size()));
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}
// FU of kIdr5: payload header type 49 (0x62 01), FU header S/E + type 19.
const Bytes kFu5Start = {0x62, 0x01, 0x93, 0xaf, 0x06};
const Bytes kFu5End = {0x62, 0x01, 0x53, 0xb8};

// A key frame just before a case's first packet: the depacketiser hands on
// nothing before one, and the cases look at what follows it.
void leadIn(Depacketizer &d, VideoCodec codec, const Pkt &first, Collect &sink) {
    if (codec == VideoCodec::Other)
        return;
    const Pkt key{static_cast<uint16_t>(first.seq - 1), first.ts - 50, true,
                  codec == VideoCodec::H264 ? stapA({kSps, kPps, kIdr}) : ap5({kVps5, kSps5, kPps5, kIdr5})};
    const Bytes b = rtp(key);
    d.push(b.data(), b.size(), sink);
    ASSERT_EQ(sink.frames.size(), 1u);
    sink.frames.clear();
    sink.keys.clear();
}

struct Case {
    const char *name;
    VideoCodec codec;
    std::vector<Bytes> sdpSets;
    std::vector<Pkt> packets;
    std::vector<Bytes> frames;
};

}  // namespace

TEST(Depacketizer, FramesFromPacketSequences) {
    const Case cases[] = {
        {"single NAL units, marker ends the frame", VideoCodec::H264, {},
         {{1, 100, false, kSps}, {2, 100, false, kPps}, {3, 100, true, kIdr}, {4, 200, true, kSlice}},
         {annexB({kSps, kPps, kIdr}), annexB({kSlice})}},
        {"STAP-A carries parameter sets", VideoCodec::H264, {},
         {{1, 100, false, stapA({kSps, kPps})}, {2, 100, true, kIdr}},
         {annexB({kSps, kPps, kIdr})}},
        {"FU-A reassembled, the IDR gets the in-band parameter sets", VideoCodec::H264, {},
         {{1, 100, false, kFuStart}, {2, 100, false, kFuMiddle}, {3, 100, true, kFuEnd}},
         {annexB({kSps, kPps, kIdr})}},
        {"IDR without parameter sets gets the SDP's", VideoCodec::H264, {kSps, kPps},
         {{1, 100, true, kIdr}, {2, 200, true, kSlice}},
         {annexB({kSps, kPps, kIdr}), annexB({kSlice})}},
        {"new timestamp ends a frame without marker", VideoCodec::H264, {},
         {{1, 100, false, kSlice}, {2, 200, false, kSlice}, {3, 300, true, kSlice}},
         {annexB({kSlice}), annexB({kSlice}), annexB({kSlice})}},
        {"FU-A with its middle lost: that frame is dropped, the next comes", VideoCodec::H264, {kSps, kPps},
         {{1, 100, false, kFuStart}, {3, 100, true, kFuEnd}, {4, 200, true, kSlice}},
         {annexB({kSlice})}},
        {"FU-A without its start is dropped", VideoCodec::H264, {},
         {{1, 100, false, kFuMiddle}, {2, 100, true, kFuEnd}, {3, 200, true, kSlice}},
         {annexB({kSlice})}},
        {"FU-A start twice without end: the frame is dropped", VideoCodec::H264, {},
         {{1, 100, false, kFuStart}, {2, 100, true, kFuStart}, {3, 200, true, kSlice}},
         {annexB({kSlice})}},
        {"gap that took a frame's marker packet drops both frames around it", VideoCodec::H264, {},
         {{1, 100, false, kSlice}, {3, 200, true, kSlice}, {4, 300, true, kSlice}},
         {annexB({kSlice})}},
        {"STAP-A with a lying length is dropped", VideoCodec::H264, {},
         {{1, 100, true, {0x78, 0x00, 0x40, 0x67, 0x42}}, {2, 200, true, kSlice}},
         {annexB({kSlice})}},
        {"the numbering jumps back: a gap, then the stream goes on", VideoCodec::H264, {},
         {{5000, 100, true, kSlice}, {5001, 200, true, kSlice}, {100, 300, true, kSlice}, {101, 400, true, kSlice}},
         {annexB({kSlice}), annexB({kSlice}), annexB({kSlice})}},
        {"duplicate packet is ignored", VideoCodec::H264, {},
         {{1, 100, true, kSlice}, {1, 100, true, kSlice}, {2, 200, true, kSlice}},
         {annexB({kSlice}), annexB({kSlice})}},
        {"parameter sets alone make no frame", VideoCodec::H264, {},
         {{1, 100, true, stapA({kSps, kPps})}}, {}},
        {"H.265 single NAL units and AP", VideoCodec::H265, {},
         {{1, 100, false, ap5({kVps5, kSps5, kPps5})}, {2, 100, true, kIdr5}, {3, 200, true, kTrail5}},
         {annexB({kVps5, kSps5, kPps5, kIdr5}), annexB({kTrail5})}},
        {"H.265 FU with SDP parameter sets", VideoCodec::H265, {kVps5, kSps5, kPps5},
         {{1, 100, false, kFu5Start}, {2, 100, true, kFu5End}},
         {annexB({kVps5, kSps5, kPps5, kIdr5})}},
        {"H.265 FU end without start is dropped", VideoCodec::H265, {},
         {{1, 100, true, kFu5End}, {2, 200, true, kTrail5}}, {annexB({kTrail5})}},
        {"other payloads go on per packet", VideoCodec::Other, {},
         {{1, 100, false, {1, 2, 3}}, {2, 100, true, {4}}}, {{1, 2, 3}, {4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Depacketizer d(c.codec, 1 << 20);
        for (const Bytes &set : c.sdpSets)
            d.addParameterSet(set.data(), set.size());
        Collect sink;
        leadIn(d, c.codec, c.packets.front(), sink);
        for (const Pkt &p : c.packets) {
            const Bytes b = rtp(p);
            d.push(b.data(), b.size(), sink);
        }
        EXPECT_EQ(sink.frames, c.frames);
    }
}

// The fragmentation and aggregation packets of each payload format, and the
// packet types it does not use, after a key frame: what comes out, whether
// it is a key frame, and what the counters say about the rest.
TEST(Depacketizer, FragmentsAndAggregatesOfEachPayloadFormat) {
    struct FormatCase {
        const char *name;
        VideoCodec codec;
        std::vector<Pkt> packets;
        std::vector<Bytes> frames;
        std::vector<bool> keys;
        uint64_t bad, dropped, lost;
        size_t cap = 1 << 20;
    };
    // H.264: an SPS other than the key frame's, a slice of NRI 2 (0x41 is
    // kSlice), a FU-A payload of n bytes.
    const Bytes sps2 = {0x67, 0x42, 0x00, 0x28};
    auto fuA = [](uint8_t indicator, uint8_t fuHeader, size_t n) {
        Bytes b(2 + n, 0x33);
        b[0] = indicator;
        b[1] = fuHeader;
        return b;
    };
    // H.265: a CRA picture (type 21), an SPS other than the key frame's.
    const Bytes cra5 = {0x2a, 0x01, 0xaf};
    const Bytes sps5b = {0x42, 0x01, 0x02};
    const FormatCase cases[] = {
        // RFC 6184
        {"FU-A: F and NRI from the indicator, the type from the FU header (R bit set)", VideoCodec::H264,
         {{1, 100, false, {0x5c, 0xa1, 0x9a}}, {2, 100, true, {0x5c, 0x61, 0x02}}},
         {annexB({kSlice})}, {false}, 0, 0, 0},
        {"FU-A with start and end in one packet gives its unit whole", VideoCodec::H264,
         {{1, 100, true, {0x7c, 0xc5, 0x88, 0x84, 0x00, 0x10}}},
         {annexB({kSps, kPps, kIdr})}, {true}, 0, 0, 0},
        {"FU-A whose indicator has the forbidden bit is dropped", VideoCodec::H264,
         {{1, 100, false, {0xfc, 0x85, 0x88, 0x84}}, {2, 100, true, kFuEnd}, {3, 200, true, kSlice}},
         {annexB({kSlice})}, {false}, 0, 1, 0},
        {"FU-A start with no payload byte: the unit is dropped", VideoCodec::H264,
         {{1, 100, false, {0x7c, 0x85}}, {2, 100, true, kFuEnd}, {3, 200, true, kSlice}},
         {annexB({kSlice})}, {false}, 0, 1, 0},
        {"a single NAL unit between a FU-A's start and end drops the frame", VideoCodec::H264,
         {{1, 100, false, kFuStart}, {2, 100, false, kSlice}, {3, 100, true, kFuEnd}, {4, 200, true, kSlice}},
         {annexB({kSlice})}, {false}, 0, 1, 0},
        {"a STAP-A between a FU-A's start and end drops the frame", VideoCodec::H264,
         {{1, 100, false, kFuStart}, {2, 100, false, stapA({kSlice})}, {3, 100, true, kFuEnd},
          {4, 200, true, kSlice}},
         {annexB({kSlice})}, {false}, 0, 1, 0},
        {"FU-A whose start passes the cap is dropped", VideoCodec::H264,
         {{1, 100, true, fuA(0x7c, 0xc5, 60)}, {2, 200, true, kSlice}},
         {annexB({kSlice})}, {false}, 0, 1, 0, 64},
        {"FU-A whose end passes the cap is dropped", VideoCodec::H264,
         {{1, 100, false, fuA(0x7c, 0x85, 30)}, {2, 100, true, fuA(0x7c, 0x45, 30)}, {3, 200, true, kSlice}},
         {annexB({kSlice})}, {false}, 0, 1, 0, 64},
        {"STAP-A with a zero length after a good unit is dropped", VideoCodec::H264,
         {{1, 100, true, {0x78, 0x00, 0x03, 0x41, 0x9a, 0x02, 0x00, 0x00}}, {2, 200, true, kSlice}},
         {annexB({kSlice})}, {false}, 0, 1, 0},
        {"STAP-A with one byte after its last unit is dropped", VideoCodec::H264,
         {{1, 100, true, {0x78, 0x00, 0x03, 0x41, 0x9a, 0x02, 0x01}}, {2, 200, true, kSlice}},
         {annexB({kSlice})}, {false}, 0, 1, 0},
        {"STAP-A with no unit is dropped", VideoCodec::H264, {{1, 100, true, {0x78}}, {2, 200, true, kSlice}},
         {annexB({kSlice})}, {false}, 0, 1, 0},
        {"STAP-A with a unit whose forbidden bit is set is dropped", VideoCodec::H264,
         {{1, 100, true, stapA({{0xc1, 0x9a}})}, {2, 200, true, kSlice}}, {annexB({kSlice})}, {false}, 0, 1, 0},
        {"an SPS in a STAP-A is remembered for the next IDR", VideoCodec::H264,
         {{1, 100, true, stapA({sps2, kSlice})}, {2, 200, true, kIdr}},
         {annexB({sps2, kSlice}), annexB({sps2, kPps, kIdr})}, {false, true}, 0, 0, 0},
        {"STAP-B, MTAP16, MTAP24, FU-B and the reserved types are not used", VideoCodec::H264,
         {{1, 100, false, {0x79, 0x00, 0x00, 0x03, 0x41, 0x9a, 0x02}},
          {2, 100, false, {0x7a, 0x00}},
          {3, 100, false, {0x7b, 0x00}},
          {4, 100, false, {0x7d, 0x85, 0x00, 0x00, 0x88}},
          {5, 100, false, {0x00, 0x41}},
          {6, 100, false, {0x7e, 0x41}},
          {7, 100, false, {0x7f, 0x41}},
          {8, 100, true, kSlice}},
         {annexB({kSlice})}, {false}, 7, 0, 0},
        {"an empty payload is a bad packet and no frame", VideoCodec::H264,
         {{1, 100, true, {}}, {2, 200, true, kSlice}}, {annexB({kSlice})}, {false}, 1, 0, 0},
        // RFC 7798
        {"FU: F, LayerId and TID from the payload header, the type from the FU header", VideoCodec::H265,
         {{1, 100, false, {0x63, 0x0a, 0x81, 0xd0}}, {2, 100, true, {0x63, 0x0a, 0x41, 0x11}}},
         {annexB({{0x03, 0x0a, 0xd0, 0x11}})}, {false}, 0, 0, 0},
        {"FU in three pieces gives the IDR with its parameter sets", VideoCodec::H265,
         {{1, 100, false, {0x62, 0x01, 0x93, 0xaf}}, {2, 100, false, {0x62, 0x01, 0x13, 0x06}},
          {3, 100, true, {0x62, 0x01, 0x53, 0xb8}}},
         {annexB({kVps5, kSps5, kPps5, kIdr5})}, {true}, 0, 0, 0},
        {"FU with start and end in one packet gives its unit whole", VideoCodec::H265,
         {{1, 100, true, {0x62, 0x01, 0xd3, 0xaf, 0x06, 0xb8}}},
         {annexB({kVps5, kSps5, kPps5, kIdr5})}, {true}, 0, 0, 0},
        {"FU with its middle lost is dropped", VideoCodec::H265,
         {{1, 100, false, {0x62, 0x01, 0x93, 0xaf}}, {3, 100, true, {0x62, 0x01, 0x53, 0xb8}},
          {4, 200, true, kTrail5}},
         {annexB({kTrail5})}, {false}, 0, 1, 1},
        {"FU start twice without end is dropped", VideoCodec::H265,
         {{1, 100, false, kFu5Start}, {2, 100, true, kFu5Start}, {3, 200, true, kTrail5}},
         {annexB({kTrail5})}, {false}, 0, 1, 0},
        {"FU whose payload header has the forbidden bit is dropped", VideoCodec::H265,
         {{1, 100, false, {0xe2, 0x01, 0x93, 0xaf}}, {2, 100, true, kFu5End}, {3, 200, true, kTrail5}},
         {annexB({kTrail5})}, {false}, 0, 1, 0},
        {"FU start with no payload byte: the unit is dropped", VideoCodec::H265,
         {{1, 100, false, {0x62, 0x01, 0x93}}, {2, 100, true, kFu5End}, {3, 200, true, kTrail5}},
         {annexB({kTrail5})}, {false}, 0, 1, 0},
        {"a single NAL unit between a FU's start and end drops the frame", VideoCodec::H265,
         {{1, 100, false, kFu5Start}, {2, 100, false, kTrail5}, {3, 100, true, kFu5End}, {4, 200, true, kTrail5}},
         {annexB({kTrail5})}, {false}, 0, 1, 0},
        {"an AP between a FU's start and end drops the frame", VideoCodec::H265,
         {{1, 100, false, kFu5Start}, {2, 100, false, ap5({kTrail5})}, {3, 100, true, kFu5End},
          {4, 200, true, kTrail5}},
         {annexB({kTrail5})}, {false}, 0, 1, 0},
        {"AP with a lying length is dropped", VideoCodec::H265,
         {{1, 100, true, {0x60, 0x01, 0x00, 0x40, 0x02, 0x01}}, {2, 200, true, kTrail5}},
         {annexB({kTrail5})}, {false}, 0, 1, 0},
        {"AP with a zero length after a good unit is dropped", VideoCodec::H265,
         {{1, 100, true, {0x60, 0x01, 0x00, 0x03, 0x02, 0x01, 0xd0, 0x00, 0x00}}, {2, 200, true, kTrail5}},
         {annexB({kTrail5})}, {false}, 0, 1, 0},
        {"AP with one byte after its last unit is dropped", VideoCodec::H265,
         {{1, 100, true, {0x60, 0x01, 0x00, 0x03, 0x02, 0x01, 0xd0, 0x01}}, {2, 200, true, kTrail5}},
         {annexB({kTrail5})}, {false}, 0, 1, 0},
        {"AP with no unit is dropped", VideoCodec::H265, {{1, 100, true, {0x60, 0x01}}, {2, 200, true, kTrail5}},
         {annexB({kTrail5})}, {false}, 0, 1, 0},
        {"AP with a unit shorter than a NAL unit header is dropped", VideoCodec::H265,
         {{1, 100, true, ap5({{0x02}})}, {2, 200, true, kTrail5}}, {annexB({kTrail5})}, {false}, 0, 1, 0},
        {"AP with a unit whose forbidden bit is set is dropped", VideoCodec::H265,
         {{1, 100, true, ap5({{0x82, 0x01, 0xd0}})}, {2, 200, true, kTrail5}},
         {annexB({kTrail5})}, {false}, 0, 1, 0},
        {"an SPS in an AP is remembered for the next IRAP (a CRA)", VideoCodec::H265,
         {{1, 100, true, ap5({sps5b, kTrail5})}, {2, 200, true, cra5}},
         {annexB({sps5b, kTrail5}), annexB({kVps5, sps5b, kPps5, cra5})}, {false, true}, 0, 0, 0},
        {"PACI and the reserved types are not used", VideoCodec::H265,
         {{1, 100, false, {0x64, 0x01, 0x00, 0x00}}, {2, 100, false, {0x66, 0x01, 0x02, 0x01}},
          {3, 100, false, {0x7e, 0x01, 0x02, 0x01}}, {4, 100, true, kTrail5}},
         {annexB({kTrail5})}, {false}, 3, 0, 0},
        {"a one-byte payload is a bad packet and no frame", VideoCodec::H265,
         {{1, 100, true, {0x02}}, {2, 200, true, kTrail5}}, {annexB({kTrail5})}, {false}, 1, 0, 0},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.name);
        Depacketizer d(c.codec, c.cap);
        Collect sink;
        leadIn(d, c.codec, c.packets.front(), sink);
        for (const Pkt &p : c.packets) {
            const Bytes b = rtp(p);
            d.push(b.data(), b.size(), sink);
        }
        EXPECT_EQ(sink.frames, c.frames);
        EXPECT_EQ(sink.keys, c.keys);
        EXPECT_EQ(d.stats().badPackets, c.bad);
        EXPECT_EQ(d.stats().droppedFrames, c.dropped);
        EXPECT_EQ(d.stats().lostPackets, c.lost);
    }
}

// Joining a running stream, and a sender that restarts (new SSRC, its own
// sequence and timestamps): what is handed on starts with a key frame that
// carries its parameter sets; what comes before is dropped and counted.
TEST(Depacketizer, FirstFrameIsAKeyFrameWithItsParameterSets) {
    struct KeyCase {
        const char *name;
        VideoCodec codec;
        std::vector<Bytes> sdpSets;
        std::vector<Pkt> packets;
        std::vector<Bytes> frames;
        uint64_t beforeKey, lost, restarts;
    };
    const KeyCase cases[] = {
        {"joining mid-GOP: P-frames before the IDR are dropped", VideoCodec::H264, {kSps, kPps},
         {{1, 100, true, kSlice}, {2, 200, true, kSlice}, {3, 300, true, kIdr}, {4, 400, true, kSlice}},
         {annexB({kSps, kPps, kIdr}), annexB({kSlice})}, 2, 0, 0},
        {"an IDR with no parameter sets known yet is no start", VideoCodec::H264, {},
         {{1, 100, true, kIdr}, {2, 200, true, kSlice}, {3, 300, true, stapA({kSps, kPps, kIdr})}},
         {annexB({kSps, kPps, kIdr})}, 2, 0, 0},
        {"H.265 mid-GOP: trailing pictures before the IRAP are dropped", VideoCodec::H265, {},
         {{7, 100, true, kTrail5}, {8, 200, false, ap5({kVps5, kSps5, kPps5})}, {9, 200, true, kIdr5}},
         {annexB({kVps5, kSps5, kPps5, kIdr5})}, 1, 0, 0},
        {"a sender restart with a lower sequence is no late packet and no gap", VideoCodec::H264, {kSps, kPps},
         {{40000, 100, true, kIdr}, {40001, 200, true, kSlice},
          Pkt{10, 7, true, kSlice, 2}, Pkt{11, 8, true, kIdr, 2}, Pkt{12, 9, true, kSlice, 2}},
         {annexB({kSps, kPps, kIdr}), annexB({kSlice}), annexB({kSps, kPps, kIdr}), annexB({kSlice})}, 1, 0, 1},
        {"a sender restart drops the unit in progress", VideoCodec::H264, {kSps, kPps},
         {{5, 100, true, kIdr}, {6, 200, false, kFuStart}, Pkt{900, 1, true, kIdr, 3}},
         {annexB({kSps, kPps, kIdr}), annexB({kSps, kPps, kIdr})}, 0, 0, 1},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        Depacketizer d(c.codec, 1 << 20);
        for (const Bytes &set : c.sdpSets)
            d.addParameterSet(set.data(), set.size());
        Collect sink;
        for (const Pkt &p : c.packets) {
            const Bytes b = rtp(p);
            d.push(b.data(), b.size(), sink);
        }
        EXPECT_EQ(sink.frames, c.frames);
        EXPECT_EQ(d.stats().framesBeforeKey, c.beforeKey);
        EXPECT_EQ(d.stats().lostPackets, c.lost);
        EXPECT_EQ(d.stats().senderRestarts, c.restarts);
    }
}

TEST(Depacketizer, StorageOfABurstIsGivenBack) {
    Depacketizer d(VideoCodec::H264, 8u << 20);
    d.addParameterSet(kSps.data(), kSps.size());
    d.addParameterSet(kPps.data(), kPps.size());
    Collect sink;
    // A 2 MB IDR in FU-A pieces, then small frames.
    uint16_t seq = 1;
    Bytes piece(1400, 0x55);
    piece[0] = 0x7c;
    piece[1] = 0x85;
    for (int i = 0; i < 1500; ++i) {
        const Bytes b = rtp(Pkt{seq++, 100, i == 1499, piece});
        d.push(b.data(), b.size(), sink);
        piece[1] = i == 1498 ? 0x45 : 0x05;
    }
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_GT(sink.frames[0].size(), 2000000u);
    for (uint32_t ts = 200; ts < 210; ++ts) {
        const Bytes b = rtp(Pkt{seq++, ts, true, kSlice});
        d.push(b.data(), b.size(), sink);
    }
    EXPECT_EQ(sink.frames.size(), 11u);
    EXPECT_LT(d.storageBytes(), 64u * 1024);
}

// Two streams of one loop take turns with the loop's one unit buffer, each
// run of pushes cut anywhere (a read ends in the middle of a frame): every
// frame comes out whole and as it would from the stream's own storage.
TEST(Depacketizer, StreamsTakingTurnsWithOneLentBufferGiveWholeFrames) {
    auto stream = [](uint32_t ssrc) {
        std::vector<Pkt> p = {{1, 100, false, kSps, ssrc},      {2, 100, false, kPps, ssrc},
                              {3, 100, false, kFuStart, ssrc},  {4, 100, false, kFuMiddle, ssrc},
                              {5, 100, true, kFuEnd, ssrc},     {6, 200, false, kSlice, ssrc},
                              {7, 200, true, kSlice, ssrc},     {8, 300, false, kFuStart, ssrc},
                              {9, 300, true, kFuEnd, ssrc}};
        return p;
    };
    const std::vector<Pkt> a = stream(1), b = stream(2);
    const std::vector<Bytes> expected = {annexB({kSps, kPps, kIdr}), annexB({kSlice, kSlice}),
                                         annexB({kSps, kPps, {0x65, 0x88, 0x84, 0x10}})};
    for (size_t cutA = 0; cutA <= a.size(); ++cutA) {
        for (size_t cutB = 0; cutB <= b.size(); ++cutB) {
            SCOPED_TRACE("stream A cut after " + std::to_string(cutA) + ", B after " + std::to_string(cutB));
            Depacketizer da(VideoCodec::H264, 1u << 20), db(VideoCodec::H264, 1u << 20);
            Collect sa, sb;
            std::vector<uint8_t> lent;
            auto run = [&lent](Depacketizer &d, Collect &sink, const std::vector<Pkt> &packets, size_t from,
                               size_t to) {
                d.borrow(lent);
                for (size_t i = from; i < to; ++i) {
                    const Bytes bytes = rtp(packets[i]);
                    d.push(bytes.data(), bytes.size(), sink);
                }
                d.giveBack();
            };
            run(da, sa, a, 0, cutA);
            run(db, sb, b, 0, cutB);
            run(da, sa, a, cutA, a.size());
            run(db, sb, b, cutB, b.size());
            EXPECT_EQ(sa.frames, expected);
            EXPECT_EQ(sb.frames, expected);
            EXPECT_TRUE(lent.empty());
            // A frame that spanned two runs is out: once a run passed in
            // which no unit needed it, the next gives back the storage.
            run(da, sa, a, 0, 0);
            run(da, sa, a, 0, 0);
            EXPECT_EQ(da.storageBytes(), kSps.size() + kPps.size());  // the parameter sets only
        }
    }
}

// A sender that paces its packets: every frame spans two runs. The stream
// keeps its own storage from frame to frame (each moves in without a new
// allocation), and gives it back once its frames come whole again.
TEST(Depacketizer, FramesSpanningRunsKeepTheOwnStorageUntilTheyComeWholeAgain) {
    Depacketizer d(VideoCodec::H264, 1u << 20);
    Collect sink;
    std::vector<uint8_t> lent;
    leadIn(d, VideoCodec::H264, Pkt{1, 100, true, {}}, sink);
    const size_t sets = kSps.size() + kPps.size();
    const Bytes slice(2000, 0x41);
    uint16_t seq = 1;
    auto run = [&](uint32_t ts, bool marker) {
        d.borrow(lent);
        const Bytes b = rtp(Pkt{seq++, ts, marker, slice});
        d.push(b.data(), b.size(), sink);
        d.giveBack();
    };
    for (uint32_t frame = 0; frame < 4; ++frame) {
        run(200 + frame, false);  // the frame's first half: it moves into the own storage
        const size_t held = d.storageBytes();
        EXPECT_GE(held, sets + 4 + slice.size());
        run(200 + frame, true);  // its second half ends it
        if (frame > 0) {  // the first frame grew the storage to a whole frame's size
            EXPECT_EQ(d.storageBytes(), held) << "frame " << frame;
        }
    }
    const size_t frames = sink.frames.size();
    EXPECT_EQ(frames, 4u);
    for (uint32_t frame = 4; frame < 6; ++frame)
        run(200 + frame, true);  // whole frames, each within one run
    EXPECT_EQ(sink.frames.size(), frames + 2);
    EXPECT_EQ(d.storageBytes(), sets);
    EXPECT_TRUE(lent.empty());
}

TEST(Depacketizer, FrameOverTheCapIsDropped) {
    Depacketizer d(VideoCodec::H264, 64);
    Collect sink;
    leadIn(d, VideoCodec::H264, Pkt{1, 100, true, {}}, sink);
    Bytes big = {0x41};
    big.resize(100, 0x11);
    for (const Pkt &p : {Pkt{1, 100, true, big}, Pkt{2, 200, true, kSlice}}) {
        const Bytes b = rtp(p);
        d.push(b.data(), b.size(), sink);
    }
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0], annexB({kSlice}));
    EXPECT_EQ(d.stats().droppedFrames, 1u);
}

TEST(Depacketizer, ALateOrRepeatedPacketIsNotUsedNorCountedAsAGap) {
    Depacketizer d(VideoCodec::H264, 4096);
    d.addParameterSet(kSps.data(), kSps.size());
    d.addParameterSet(kPps.data(), kPps.size());
    Collect sink;
    // 1, 3 (2 lost), then 2 late, 3 again, and 4.
    for (const Pkt &p : {Pkt{1, 100, true, kIdr}, Pkt{3, 300, true, kSlice}, Pkt{2, 200, true, kSlice},
                         Pkt{3, 300, true, kSlice}, Pkt{4, 400, true, kSlice}}) {
        const Bytes b = rtp(p);
        d.push(b.data(), b.size(), sink);
    }
    EXPECT_EQ(sink.frames, (std::vector<Bytes>{annexB({kSps, kPps, kIdr}), annexB({kSlice})}));
    EXPECT_EQ(d.stats().lostPackets, 1u);
    EXPECT_EQ(d.stats().badPackets, 2u);
    EXPECT_EQ(d.stats().frames, 2u);
}

TEST(RtpPacket, HeaderFieldsAndMalformedHeaders) {
    // CSRC count 1, extension of one word, 2 bytes of padding.
    const Bytes good = {0xb1, 0xe0, 0x12, 0x34, 0, 0, 0, 9, 0, 0, 0, 7, 0xaa, 0xaa, 0xaa, 0xaa,
                        0xbe, 0xde, 0x00, 0x01, 1, 2, 3, 4, 0x41, 0x55, 0x00, 0x02};
    RtpPacket p;
    ASSERT_TRUE(parseRtpPacket(good.data(), good.size(), &p));
    EXPECT_TRUE(p.marker);
    EXPECT_EQ(p.payloadType, 96);
    EXPECT_EQ(p.sequence, 0x1234);
    EXPECT_EQ(p.timestamp, 9u);
    EXPECT_EQ(Bytes(p.payload, p.payload + p.payloadSize), (Bytes{0x41, 0x55}));
    const Bytes bad[] = {
        {0x80, 0x60, 0, 1},                                      // short
        {0x40, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x41},        // version 1
        {0x8f, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x41},        // 15 CSRCs, none there
        {0x90, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff},  // extension past the end
        {0xa0, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x41, 0x20},  // padding past the payload
        {0xa0, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x41, 0x0d},  // padding into the header
    };
    for (const Bytes &b : bad)
        EXPECT_FALSE(parseRtpPacket(b.data(), b.size(), &p));
}
