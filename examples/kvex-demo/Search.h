// Device discovery with a progress indication, and the table of what it found.
#ifndef KVEX_DEMO_SEARCH_H
#define KVEX_DEMO_SEARCH_H

#include <string>
#include <vector>

#include "KvexLibrary.h"

namespace demo {

// Put in each record's kind before the search: a kind the library does not
// map is left as it was.
constexpr int32_t kUnmappedKind = -1;

struct FoundDevice {
    std::string address;  // the record's first text
    std::string name;     // the record's second text
    int32_t port;         // the record's numeric value
    int32_t kind;         // the interface's device kind
};

// Runs Kvex_SearchDevice on a helper thread while the calling thread shows
// progress. A Ctrl-C stops the progress but waits for the search to return
// (the caller then shuts down). False when the library reported the search
// failed.
bool searchNetwork(const KvexLibrary &library, bool terminal, std::vector<FoundDevice> *found);

void printDeviceTable(const std::vector<FoundDevice> &devices);

}  // namespace demo

#endif
