// H.264 over RTP (RFC 6184) in non-interleaved mode (RFC 6184 6.3, the
// mode of packetization-mode=1, which also reads mode 0): single NAL unit
// packets, STAP-A and FU-A. STAP-B, MTAP16, MTAP24 and FU-B belong to the
// interleaved mode and are not used, nor are the reserved types (RFC 6184
// 5.4, Table 3). Pure: no I/O; the Depacketizer calls it per packet.
#ifndef ONVIF_OPEN_H264_PAYLOAD_H
#define ONVIF_OPEN_H264_PAYLOAD_H

#include <cstddef>
#include <cstdint>

#include "rtp/NalPackets.h"

namespace onvifopen {
namespace h264 {

// The NAL unit header, one byte (RFC 6184 5.3); the first byte of every
// payload is one, its Type the packet type:
//   +---------------+
//   |0|1|2|3|4|5|6|7|
//   +-+-+-+-+-+-+-+-+
//   |F|NRI|  Type   |
//   +---------------+
inline constexpr size_t kHeaderBytes = 1;
inline constexpr uint8_t kForbiddenBit = kNalForbiddenBit;
inline constexpr uint8_t kNriMask = 0x60;
inline constexpr uint8_t kTypeMask = 0x1f;

// NAL unit types (H.264 Table 7-1) and packet types (RFC 6184 5.2, Table 1).
enum NalType : uint8_t {
    kSingleFirst = 1,  // 1-23: a single NAL unit packet (RFC 6184 5.6)
    kSliceNonIdr = 1,
    kSlicePartitionC = 4,  // 2-4: slice data partitions A, B, C
    kSliceIdr = 5,
    kSps = 7,
    kPps = 8,
    kSingleLast = 23,
    kStapA = 24,  // RFC 6184 5.7.1
    kStapB = 25,
    kMtap16 = 26,
    kMtap24 = 27,
    kFuA = 28,  // RFC 6184 5.8
    kFuB = 29,
};

// A FU-A (RFC 6184 5.8): the FU indicator (F, NRI, Type 28) and the FU
// header, then the fragment:
//   +---------------+---------------+
//   |0|1|2|3|4|5|6|7|0|1|2|3|4|5|6|7|
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |F|NRI| Type=28 |S|E|R|  Type   |
//   +---------------+---------------+
// The fragmented unit's header is the indicator's F and NRI with the FU
// header's Type.
inline constexpr size_t kFuAHeaderBytes = 2;

// NalKind bits of a NAL unit: IDR slice, other slices, SPS, PPS.
int kindOf(const uint8_t *header);
// One RTP payload into the access unit (PayloadFormat::depacketize).
bool depacketize(const uint8_t *payload, size_t size, AccessUnitAssembler &unit);

// The format as the Depacketizer uses it; a key frame carries SPS and PPS.
inline constexpr PayloadFormat kFormat = {{kHeaderBytes, kindOf, kNalSps | kNalPps}, depacketize};

}  // namespace h264
}  // namespace onvifopen

#endif
