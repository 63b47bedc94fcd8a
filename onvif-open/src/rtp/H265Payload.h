// H.265 over RTP (RFC 7798) without DONL and DOND (sprop-max-don-diff 0,
// RFC 7798 4.4.1 to 4.4.3): single NAL unit packets, aggregation packets
// (AP) and fragmentation units (FU). PACI packets and the types past them
// are not used (RFC 7798 4.4, 4.4.4). Pure: no I/O; the Depacketizer calls
// it per packet.
#ifndef ONVIF_OPEN_H265_PAYLOAD_H
#define ONVIF_OPEN_H265_PAYLOAD_H

#include <cstddef>
#include <cstdint>

#include "rtp/NalPackets.h"

namespace onvifopen {
namespace h265 {

// The NAL unit header, two bytes (RFC 7798 1.1.4); the first two bytes of
// every payload, the payload header, have the same fields, its Type the
// packet type (RFC 7798 4.2):
//   +---------------+---------------+
//   |0|1|2|3|4|5|6|7|0|1|2|3|4|5|6|7|
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |F|   Type    |  LayerId  | TID |
//   +-------------+-----------------+
// F, Type and the top bit of LayerId are in the first byte; the rest of
// LayerId and TID fill the second.
inline constexpr size_t kHeaderBytes = 2;
inline constexpr uint8_t kForbiddenBit = kNalForbiddenBit;
inline constexpr uint8_t kTypeMask = 0x7e;  // of the first byte
inline constexpr int kTypeShift = 1;
inline constexpr uint8_t kLayerIdTopBit = 0x01;  // of the first byte

inline int typeOf(const uint8_t *header) { return (header[0] & kTypeMask) >> kTypeShift; }

// NAL unit types (H.265 Table 7-1) and packet types (RFC 7798 4.4).
enum NalType : uint8_t {
    kIrapFirst = 16,  // 16-23: IRAP pictures (BLA, IDR, CRA, reserved IRAP)
    kIrapLast = 23,
    kVclLast = 31,  // 0-31: VCL units (slices, and the reserved VCL types)
    kVps = 32,
    kSps = 33,
    kPps = 34,
    kSingleLast = 47,  // 0-47: a single NAL unit packet (RFC 7798 4.4.1)
    kAp = 48,          // RFC 7798 4.4.2
    kFu = 49,          // RFC 7798 4.4.3
    kPaci = 50,        // RFC 7798 4.4.4
};

// A FU (RFC 7798 4.4.3): the payload header (F, Type 49, LayerId, TID of
// the fragmented unit) and the FU header, then the fragment:
//   +---------------+---------------+---------------+
//   |0|1|2|3|4|5|6|7|0|1|2|3|4|5|6|7|0|1|2|3|4|5|6|7|
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |F|  Type=49  |  LayerId  | TID |S|E|  FuType   |
//   +---------------+---------------+---------------+
// The fragmented unit's header is the payload header with FuType as Type.
inline constexpr size_t kFuHeadersBytes = 3;
inline constexpr uint8_t kFuTypeMask = 0x3f;

// NalKind bits of a NAL unit: IRAP and other slices, VPS, SPS, PPS.
int kindOf(const uint8_t *header);
// One RTP payload into the access unit (PayloadFormat::depacketize).
bool depacketize(const uint8_t *payload, size_t size, AccessUnitAssembler &unit);

// The format as the Depacketizer uses it; a key frame carries VPS, SPS and PPS.
inline constexpr PayloadFormat kFormat = {{kHeaderBytes, kindOf, kNalVps | kNalSps | kNalPps}, depacketize};

}  // namespace h265
}  // namespace onvifopen

#endif
