// The packet structures H.264 (RFC 6184) and H.265 (RFC 7798) share, fed
// into an AccessUnitAssembler: single NAL unit packets, aggregation packets
// (STAP-A, AP) and fragmentation units (FU-A, FU). Each payload format
// (H264Payload, H265Payload) reads its own payload header, packet type and
// fragmented unit's header, and hands the rest to these. Pure: no I/O;
// they read only the bytes they are given.
#ifndef ONVIF_OPEN_NAL_PACKETS_H
#define ONVIF_OPEN_NAL_PACKETS_H

#include <cstddef>
#include <cstdint>

#include "rtp/AccessUnitAssembler.h"

namespace onvifopen {

// One NAL-unit payload format: how its NAL unit header reads, and how one
// RTP packet's payload goes into the access unit (false for a payload too
// short for its header, or a packet type the format's mode does not use;
// the caller counts it as a bad packet).
struct PayloadFormat {
    NalSyntax syntax;
    bool (*depacketize)(const uint8_t *payload, size_t size, AccessUnitAssembler &unit);
};

// The FU header's S and E bits, the same two bits in both formats
// (RFC 6184 5.8, RFC 7798 4.4.3):
//   +---------------+
//   |0|1|2|3|4|5|6|7|
//   +-+-+-+-+-+-+-+-+
//   |S|E|  (type)   |   H.264: R and a 5-bit Type; H.265: a 6-bit FuType
//   +---------------+
inline constexpr uint8_t kFuStartBit = 0x80;
inline constexpr uint8_t kFuEndBit = 0x40;

// Each aggregation unit is a 16-bit size in network order and that many
// bytes of NAL unit (STAP-A: RFC 6184 5.7.1; AP without DONL/DOND:
// RFC 7798 4.4.2).
inline constexpr size_t kAggregationSizeBytes = 2;

// A single NAL unit packet (RFC 6184 5.6, RFC 7798 4.4.1): the payload is
// the NAL unit. A fragmented unit in progress never ended: it is damaged.
void depacketizeSingleNal(const uint8_t *nal, size_t size, AccessUnitAssembler &unit);
// An aggregation packet's units, after its payload header. No unit, a size
// of 0 or past the end, or a size field cut short damages the access unit
// (units before the bad one are appended first). An aggregation packet
// carries no fragments (RFC 6184 5.7, RFC 7798 4.4.2): a fragmented unit
// in progress is damaged.
void depacketizeAggregation(const uint8_t *units, size_t size, AccessUnitAssembler &unit);
// A fragmentation unit: fuHeader holds the S and E bits, nalHeader the
// reconstructed header of the fragmented unit (the syntax's headerBytes),
// data the fragment after the format's headers. A start while a unit is in
// progress, a start whose header has the forbidden bit, and a middle or end
// without its start damage the access unit.
void depacketizeFragment(uint8_t fuHeader, const uint8_t *nalHeader, const uint8_t *data, size_t size,
                         AccessUnitAssembler &unit);

}  // namespace onvifopen

#endif
