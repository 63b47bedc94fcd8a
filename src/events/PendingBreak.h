// One entry of the reconnect worker's pending list: a live view whose stream
// broke with the reconnect reason.
#ifndef KVEX_EVENTS_PENDING_BREAK_H
#define KVEX_EVENTS_PENDING_BREAK_H

#include <cstdint>

namespace kvex {

// The reason code with which the ONVIF client library reports a stream that
// is to be reopened rather than reported to the application.
constexpr int32_t kReopenReason = 7;

struct PendingBreak {
    int32_t playHandle = 0;       // 0: the stream belonged to no view
    uint32_t streamHandle = 0;    // the stream that broke
    bool streamClosed = false;    // already closed by an earlier, failed reopen
};

}  // namespace kvex

#endif
