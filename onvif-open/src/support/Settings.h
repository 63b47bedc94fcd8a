// Time-outs and limits of the open ONVIF client library. Fixed defaults;
// the unit tests shorten the times before they start anything (settings()
// is read by each operation when it begins, never cached across calls).
#ifndef ONVIF_OPEN_SETTINGS_H
#define ONVIF_OPEN_SETTINGS_H

#include <atomic>
#include <cstddef>

namespace onvifopen {

struct Settings {
    std::atomic<int> connectMs{5000};       // TCP connect, SOAP and RTSP
    std::atomic<int> replyMs{10000};        // one SOAP exchange, one RTSP reply
    std::atomic<int> streamIdleMs{10000};   // no byte for this long: the stream broke
    std::atomic<int> keepAliveMaxMs{30000}; // keep-alive at least this often
    std::atomic<int> watchPeriodMs{3000};   // connection probe period
    std::atomic<int> watchFailures{2};      // failed probes in a row that mean lost
    std::atomic<size_t> maxFrameBytes{8u << 20};
    std::atomic<int> eventPullMs{10000};      // PullMessages Timeout (the long poll)
    std::atomic<int> eventMessageLimit{32};   // PullMessages MessageLimit, and messages read a pull
    std::atomic<int> eventTerminationS{60};   // subscription asked for; renewed at half of it
    std::atomic<int> eventRetryMs{5000};      // after a failed subscribe or pull
    std::atomic<int> searchMs{2000};          // a search's time unless its argument gives one
    // HTTP and RTSP Basic (the password in clear) where a server offers
    // nothing else; ONVIF_ALLOW_BASIC=0 in the environment at Init turns it off.
    std::atomic<bool> allowBasic{true};
};

Settings &settings();

}  // namespace onvifopen

#endif
