// One entry of the reconnect workers' pending list: a stream that broke with
// the reconnect reason. It names the stream only: which views it belongs to
// is settled when a worker takes it up, not when the notice arrives (a view
// may be entering the table, or moving to another stream, at that moment).
#ifndef KVEX_EVENTS_PENDING_BREAK_H
#define KVEX_EVENTS_PENDING_BREAK_H

#include <chrono>
#include <cstdint>

namespace kvex {

// How often a break of a stream that no view has is looked at again while
// the start that may have opened it is still inside the library.
constexpr std::chrono::milliseconds kUnresolvedRetry{20};

struct PendingBreak {
    uint32_t streamHandle = 0;  // the stream that broke
    // The number of the latest start begun when the notice came: the start
    // that opened the stream is one of those, so while any of them is still
    // inside the library the break may yet find its view.
    uint64_t startsBegun = 0;
};

}  // namespace kvex

#endif
