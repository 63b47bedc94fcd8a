// One entry of the reconnect workers' pending list: a stream that broke with
// the reconnect reason. It names the stream only: which views it belongs to
// is settled when a worker takes it up, not when the notice arrives (a view
// may be entering the table, or moving to another stream, at that moment).
#ifndef KVEX_EVENTS_PENDING_BREAK_H
#define KVEX_EVENTS_PENDING_BREAK_H

#include <chrono>
#include <cstdint>

namespace kvex {

// The reason code with which the ONVIF client library reports a stream that
// is to be reopened rather than reported to the application.
constexpr int32_t kReopenReason = 7;

// How long a break of a stream that no view has is kept while a start is
// under way (its view may enter the table in a moment).
constexpr std::chrono::milliseconds kUnresolvedRetry{20};
// How many times such a break is looked at again before it is dropped.
constexpr int kUnresolvedTries = 250;

// A view taken off a broken stream, on its way to its device's queue.
struct DetachedView {
    int32_t playHandle;
    int32_t loginHandle;
};

struct PendingBreak {
    uint32_t streamHandle = 0;  // the stream that broke
    int tries = 0;              // times it matched no view while a start was under way
};

}  // namespace kvex

#endif
