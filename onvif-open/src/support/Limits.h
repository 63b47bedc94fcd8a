// The fixed limits of the open ONVIF client library, one row each, in the
// order of the README's limits table. Every buffer that holds bytes from
// the network has its cap here, and every count that bounds work; passing
// one is a failure of the exchange or a record left out, never a larger
// buffer. The fixed times stand here too, with the bounds of the times the
// application passes. The code that enforces a row names it. Not here: the
// defaults the tests change (support/Settings.h); the interface's own
// values and their ranges (ports, PTZ speeds and presets, dates, the
// text-address floor, codes and kinds); the slices into which a wait is cut
// (net/HttpClient.cpp).
#ifndef ONVIF_OPEN_LIMITS_H
#define ONVIF_OPEN_LIMITS_H

#include <cstddef>

namespace onvifopen {
namespace limits {

// Text the application passes by address (host, user name, password).
constexpr size_t kArgumentTextBytes = 256;

// HTTP for SOAP, one exchange per connection (net/HttpExchange.h).
// A message head of HTTP or RTSP (net/MessageHead.h), its line count.
constexpr int kHeadLines = 128;

constexpr int kHttpHeadBytes = 16 * 1024;         // one response head; 100 Continue heads before it, together
constexpr int kHttpBodyBytes = 1024 * 1024;       // one body, chunked bodies included
constexpr int kHttpChunkFramingBytes = 4 * 1024;  // chunk-size lines and trailers, beyond head and body
constexpr int kHttpChunkSizeLineBytes = 64;       // one chunk-size line still without its end
constexpr int kHttpTrailerLineBytes = 4 * 1024;   // one trailer line still without its end
constexpr int kSoapReadBytes = 256 * 1024;         // one read from a SOAP connection

// The XML reader (soap/XmlTree.h). Attributes are counted by a linear scan
// before the reader, whose own check is quadratic in one element's.
constexpr int kXmlDepth = 48;
constexpr int kXmlElements = 20000;
constexpr int kXmlAttributesPerElement = 64;
constexpr int kXmlAttributes = 20000;  // in the whole document, namespace declarations included
constexpr int kXmlTextChars = 64 * 1024;  // character data kept per element

// Replies of the ONVIF services (soap/Replies.h).
constexpr int kProfiles = 64;         // media profiles read of one reply
constexpr int kPresets = 1024;        // PTZ presets read of one reply
constexpr int kStreamUriChars = 2048; // a stream URI
constexpr int kTokenChars = 64;       // a profile or preset token (an ONVIF ReferenceToken's own maximum)
constexpr int kNameChars = 64;        // kept of a profile or preset name
constexpr int kEncodingChars = 16;    // kept of a video encoding's name
constexpr int kTimeZoneChars = 256;   // kept of a POSIX time zone
constexpr int kDateTimeChars = 64;    // read of an xs:dateTime

// Events (soap/EventReplies.h, device/EventTopics.h).
constexpr int kEventItems = 16;            // SimpleItems kept per Source or Data
constexpr int kEventTextChars = 256;       // kept of a topic, item name or value
constexpr int kEventAddressChars = 2048;   // a subscription address
constexpr int kDigitalInputs = 32;         // inputs numbered per device

// Search by WS-Discovery (discovery/).
constexpr int kSearchDatagramBytes = 64 * 1024;  // read of one answer
constexpr int kSearchMatches = 16;               // ProbeMatch elements read of one answer
constexpr int kSearchFieldChars = 4096;          // Types, Scopes, XAddrs, endpoint
constexpr int kSearchInterfaces = 32;            // interfaces probed
constexpr int kSearchRecords = 100;              // records written of one search
// Answers to a search's Probe parsed (datagrams whose bytes name its
// MessageID and ProbeMatches; others are read and dropped unparsed), and
// their bytes together: past either, answers are read and dropped.
constexpr int kSearchAnswers = 1024;
constexpr int kSearchAnswerBytes = 4 * 1024 * 1024;

// RTSP (RFC 2326) on the stream's TCP connection.
constexpr int kRtspHeadBytes = 16 * 1024;        // one reply head
constexpr int kRtspBodyBytes = 64 * 1024;        // one reply body (the SDP)
// Bytes of interim (1xx) and unrelated replies read while one request waits
// for its own reply: a 100 Continue flood ends the wait once it passes this.
constexpr int kRtspInterimBytes = kRtspHeadBytes;
constexpr int kRtspSessionIdBytes = 256;
constexpr int kRtspSessionTimeoutMaxS = 3600;
constexpr size_t kParameterSetsOfSdp = 16;       // sprop parameter sets taken from the SDP

// Receiving on a stream's TCP connection: each loop reads into one buffer
// of its own (net/LoopScratch.h) and cuts there; a stream keeps only an
// item cut in half by a read for the next one: at most an interleaved frame
// (4 + 65535 bytes) or a reply head and body.
constexpr size_t kLoopReceiveBytes = 256 * 1024;
constexpr size_t kReceiveCarryBytes = 4 + kRtspHeadBytes + kRtspBodyBytes;
static_assert(kReceiveCarryBytes < kLoopReceiveBytes / 2, "a carried item leaves room for a read");
constexpr size_t kReceiveCarryKeepBytes = 2048;  // carry storage a stream keeps once the item is done
// Reads of kLoopReceiveBytes a stream makes on one readiness before the
// loop's other streams have their turn.
constexpr int kReadsPerTurn = 4;
// Ready connections one turn of a loop's readiness set serves (Linux,
// net/ReadinessSet.h); the rest are served on its next turn.
constexpr int kReadyPerTurn = 64;

// RTP over UDP (RFC 3550): one datagram, the reorder window in packets,
// the largest packet the window holds (larger ones pass only in order),
// the run of consecutive packets that confirms a sequence number far from
// the window or a new SSRC (A.1 probation), datagrams one wake-up of the
// receiving socket reads before the loop serves others.
constexpr size_t kUdpDatagramBytes = 8 * 1024;
constexpr int kReorderPackets = 16;
constexpr size_t kReorderPacketBytes = 2 * 1024;
constexpr int kProbationPackets = 4;
constexpr int kUdpDatagramsPerWakeUp = 64;
constexpr int kUdpPortTries = 16;                // even/odd port pair attempts

// Depacketising (RFC 6184, RFC 7798).
constexpr size_t kAccessUnitBytes = 8u << 20;     // one access unit
constexpr size_t kAccessUnitKeepBytes = 256 * 1024; // kept after a larger burst
constexpr size_t kParameterSetBytes = 4 * 1024;  // each VPS, SPS, PPS

// Frames held between the PLAY reply and the end of StartRealPlay (from
// the latest key frame on); past this they are dropped.
constexpr size_t kHeldBeforeStartBytes = 1u << 20;

// Event loops carrying the stream data: a new one starts once each loop
// running carries kStreamsPerLoop streams (net/StreamLoops.h).
constexpr int kStreamLoopsMax = 8;
constexpr int kStreamsPerLoop = 1024;

// Times. SearchDevice's fourth argument is the search time when within
// these bounds, else settings().searchMs; SetConfig's fifth is the reply
// time-out when within its bounds, else settings().replyMs.
constexpr int kMinSearchMs = 100;
constexpr int kMaxSearchMs = 10000;
constexpr int kMinSetConfigWaitMs = 1000;
constexpr int kMaxSetConfigWaitMs = 60000;
// A caller waiting for a stream loop waits this much beyond the loop's own
// deadline (a loop busy in another stream's handler answers late).
constexpr int kCallerMarginMs = 1000;
constexpr int kUnsubscribeMs = 1000;   // the Unsubscribe at logout or UnInit waits this long at most
constexpr int kLogoutUnsubscribeWaitMs = 50;   // Logout waits this long at most for its Unsubscribe (it goes on)
constexpr int kUnInitUnsubscribeWaitMs = 300;  // UnInit waits this long at most for the Unsubscribes (they go on)
// The end of a subscription the device names is taken as at most this far
// off (a year 9999 is a day), before any clock arithmetic.
constexpr long long kSubscriptionEndMaxMs = 24LL * 3600 * 1000;
constexpr int kWatchProbeMinMs = 500;  // a watch probe's reply time-out: the probe period, at least this
// A device the watch has reported lost is probed this often instead, each
// probe with this reply time-out, so that its return is seen soon after it
// answers again (a probe stuck in a connect the network dropped ends first).
constexpr int kWatchLostProbeMs = 250;
constexpr int kWatchLostReplyMs = 1000;
constexpr int kKeepAliveMinMs = 1000;  // an RTSP keep-alive's period: half the session time-out, at least this

// One line of the trace (support/Trace.h), its NUL included; the rest is cut.
constexpr size_t kTraceLineBytes = 1024;

}  // namespace limits
}  // namespace onvifopen

#endif
