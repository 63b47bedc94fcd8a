// The fixed RTP header (RFC 3550) read from untrusted bytes.
#ifndef ONVIF_OPEN_RTP_PACKET_H
#define ONVIF_OPEN_RTP_PACKET_H

#include <cstddef>
#include <cstdint>

namespace onvifopen {

// The RTP clock of video payloads (RFC 3551 5; RFC 6184 5.1 and RFC 7798
// 4.1 require it), for the receiver reports' jitter.
constexpr uint32_t kVideoClockRate = 90000;

// How far behind the stream a packet is still taken as reordered or
// repeated, not as a jump of the sender's numbering (RFC 3550 A.1
// MAX_MISORDER).
constexpr uint16_t kMaxMisorder = 100;

struct RtpPacket {
    uint8_t payloadType = 0;
    bool marker = false;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    const uint8_t *payload = nullptr;  // points into the parsed bytes
    size_t payloadSize = 0;
};

// False for a packet that is not RTP version 2 or whose CSRC list,
// extension or padding run past its end.
bool parseRtpPacket(const uint8_t *data, size_t size, RtpPacket *packet);

}  // namespace onvifopen

#endif
