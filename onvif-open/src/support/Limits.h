// The fixed limits of the open ONVIF client library's stream path, one row
// each, in the order of the README's limits section. Every buffer that
// holds bytes from the network has its cap here; passing it is a named
// failure (StreamFailure::TooLarge), never a larger buffer. Times that
// tests shorten live in Settings instead.
#ifndef ONVIF_OPEN_LIMITS_H
#define ONVIF_OPEN_LIMITS_H

#include <cstddef>

namespace onvifopen {
namespace limits {

// RTSP (RFC 2326) on the stream's TCP connection.
constexpr int kRtspHeadBytes = 16 * 1024;        // one reply head
constexpr int kRtspBodyBytes = 64 * 1024;        // one reply body (the SDP)
// Bytes of interim (1xx) and unrelated replies read while one request waits
// for its own reply: a 100 Continue flood ends the wait once it passes this.
constexpr int kRtspInterimBytes = kRtspHeadBytes;
constexpr int kRtspSessionIdBytes = 256;
constexpr int kRtspSessionTimeoutMaxS = 3600;

// Receiving on a stream's TCP connection: each loop reads into one buffer
// of its own (net/LoopScratch.h) and cuts there; a stream keeps only an
// item cut in half by a read for the next one: at most an interleaved frame
// (4 + 65535 bytes) or a reply head and body.
constexpr size_t kLoopReceiveBytes = 256 * 1024;
constexpr size_t kReceiveCarryBytes = 4 + kRtspHeadBytes + kRtspBodyBytes;
static_assert(kReceiveCarryBytes < kLoopReceiveBytes / 2, "a carried item leaves room for a read");

// RTP over UDP (RFC 3550): one datagram, the reorder window in packets,
// the largest packet the window holds (larger ones pass only in order).
constexpr size_t kUdpDatagramBytes = 8 * 1024;
constexpr int kReorderPackets = 16;
constexpr size_t kReorderPacketBytes = 2 * 1024;
constexpr int kUdpPortTries = 16;                // even/odd port pair attempts

// Depacketising (RFC 6184, RFC 7798).
constexpr size_t kAccessUnitBytes = 8u << 20;     // one access unit
constexpr size_t kAccessUnitKeepBytes = 256 * 1024; // kept after a larger burst
constexpr size_t kParameterSetBytes = 4 * 1024;  // each VPS, SPS, PPS

// Frames held between the PLAY reply and the end of StartRealPlay (from
// the latest key frame on); past this they are dropped.
constexpr size_t kHeldBeforeStartBytes = 1u << 20;

// Event loops carrying the stream data.
constexpr int kStreamLoopsMax = 8;

}  // namespace limits
}  // namespace onvifopen

#endif
