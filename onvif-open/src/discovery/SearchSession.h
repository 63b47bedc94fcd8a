// One search's network side: a small state machine on an asio::io_context
// of its own, run on the caller's thread for the length of the call (no Qt
// event processing). Each route's socket sends the Probe and keeps one
// receive in flight; every datagram that comes is read and
//   - dropped unparsed unless its bytes name the Probe's MessageID and
//     ProbeMatches (mayAnswerProbe, a byte search),
//   - dropped unparsed once the search has parsed kSearchAnswers answers or
//     would pass kSearchAnswerBytes with it,
//   - else parsed, and each new endpoint reference becomes a record.
// The search ends at its deadline whatever arrives: the loop runs one
// handler at a time until the deadline (io_context::run_one_until), and a
// handler that finds the deadline passed arms no further receive. The
// deadline is the loop's run limit rather than an asio timer: a timer on a
// Windows context starts Asio's timer thread, which the context's
// destruction at the end of every search would join (see
// net/StreamLoops.h). The tally says what was read and why it was dropped.
#ifndef ONVIF_OPEN_SEARCH_SESSION_H
#define ONVIF_OPEN_SEARCH_SESSION_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "OnvifSDK.h"

namespace onvifopen {

// Where one Probe goes: from a socket bound on source (port of the
// system's choice) to destination:port, out of source's interface when the
// destination is a multicast group. Routes with the same label are one
// interface's addresses in turn: only the first that can send is used.
struct ProbeRoute {
    std::string label;          // the interface's name, for the trace
    uint32_t source = 0;        // IPv4 address, host order
    uint32_t destination = 0;   // IPv4 address, host order
    uint16_t port = 0;
    bool multicast = false;
};

// What one search read, and what it did with it.
struct SearchTally {
    int probes = 0;              // routes whose Probe went out
    int64_t datagrams = 0;       // read
    int64_t bytes = 0;           // read, together
    int64_t notAnswers = 0;      // dropped: not a ProbeMatches naming our MessageID
    int64_t overCap = 0;         // dropped: past the parse caps
    int64_t parsed = 0;          // given to the XML reader
    int64_t parsedBytes = 0;
    int64_t receiveErrors = 0;   // failed receives (an ICMP error reported on Windows)
};

using SearchClock = std::chrono::steady_clock;

// Probes along the routes and takes answers until deadline: the number of
// records written to records (at most maxRecords, one per endpoint
// reference), or -1 when no route could send its Probe. Blocking, on the
// caller's thread; returns by the deadline plus at most one datagram's
// parse (an earlier deadline than now ends the search after the probes).
int32_t runSearch(const std::vector<ProbeRoute> &routes, ONVIF_SDK_DeviceInfo *records, int32_t maxRecords,
                  SearchClock::time_point deadline, SearchTally *tally);

}  // namespace onvifopen

#endif
