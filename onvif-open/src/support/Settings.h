// The settings of the open ONVIF client library that can change: the
// defaults the unit tests change, and the two choices the environment
// makes (ONVIF_RTP_TRANSPORT when the library is loaded, ONVIF_ALLOW_BASIC at
// each Init). The fixed limits and times stand in support/Limits.h. Each
// field is read when the work that uses it begins, never kept across calls,
// so a test sets them before it starts anything. settings() is the one
// instance, never destroyed.
#ifndef ONVIF_OPEN_SETTINGS_H
#define ONVIF_OPEN_SETTINGS_H

#include <atomic>
#include <cstddef>

#include "support/Limits.h"

namespace onvifopen {

// How a stream's RTP travels: interleaved on the RTSP connection with UDP
// when the server refuses that (461 or 400), UDP with TCP when the server
// refuses UDP, or interleaved only. ONVIF_RTP_TRANSPORT=tcp-then-udp,
// udp-then-tcp or tcp-only chooses at load time; tcp-then-udp by default.
enum class RtpTransport { TcpThenUdp, UdpThenTcp, TcpOnly };

struct Settings {
    Settings();
    std::atomic<int> connectMs{5000};       // TCP connect, SOAP and RTSP
    std::atomic<int> replyMs{10000};        // one SOAP exchange, one RTSP reply
    std::atomic<int> streamIdleMs{10000};   // no byte for this long: the stream broke
    std::atomic<int> keepAliveMaxMs{30000}; // keep-alive at least this often
    std::atomic<int> watchPeriodMs{3000};   // connection probe period
    std::atomic<int> watchFailures{2};      // failed probes in a row that mean lost
    std::atomic<int> startMs{10000};        // StartRealPlay: connect, DESCRIBE, SETUP and PLAY together
    std::atomic<int> teardownMs{1000};      // StopRealPlay waits this long for the TEARDOWN reply
    std::atomic<int> releaseDelayMs{20};    // held frames handed on this long after StartRealPlay returned
    std::atomic<int> rtcpReportMs{5000};    // RTCP receiver report period (RTP over UDP)
    std::atomic<int> reorderFlushMs{50};    // RTP over UDP: a gap is given up once a packet behind it waited this long
    std::atomic<int> senderSilenceMs{1000}; // RTP over UDP: a new SSRC is followed once the followed one was silent this long
    std::atomic<int> streamLoops{limits::kStreamLoopsMax};  // most event-loop threads for all streams (1..kStreamLoopsMax)
    std::atomic<int> streamsPerLoop{limits::kStreamsPerLoop}; // a new loop starts once each running one carries this many
    std::atomic<RtpTransport> transport{RtpTransport::TcpThenUdp};
    std::atomic<size_t> maxFrameBytes{limits::kAccessUnitBytes};
    std::atomic<int> eventPullMs{10000};      // PullMessages Timeout (the long poll)
    std::atomic<int> eventMessageLimit{32};   // PullMessages MessageLimit, and messages read a pull
    std::atomic<int> eventTerminationS{60};   // subscription asked for; renewed at half of it
    std::atomic<int> eventRetryMs{5000};      // after a failed subscribe, renew or pull; doubled each failure in a row
    std::atomic<int> eventRetryMaxMs{60000};  // ... up to this
    std::atomic<int> eventEmptyPullMs{1000};  // a pull whose reply carried nothing: the next one no sooner
    std::atomic<int> eventMessagesPerS{128};  // messages handed on a second per login; the rest dropped
    std::atomic<int> searchMs{2000};          // a search's time unless its argument gives one
    // HTTP and RTSP Basic (the password in clear) where a server offers
    // nothing else; ONVIF_ALLOW_BASIC=0 in the environment at Init turns it off.
    std::atomic<bool> allowBasic{true};
};

Settings &settings();

}  // namespace onvifopen

#endif
