// Device discovery with a progress indication, and the table of what it found.
#ifndef KVEX_DEMO_SEARCH_H
#define KVEX_DEMO_SEARCH_H

#include <string>
#include <vector>

#include "KvexLibrary.h"

namespace demo {

struct FoundDevice {
    std::string address;  // the record's first text
    std::string name;     // the record's second text
    int32_t port;         // the record's numeric value
    int32_t kind;         // the interface's device kind
};

// Runs Kvex_SearchDevice on a helper thread while the calling thread shows
// progress. False when the library reported the search failed.
bool searchNetwork(const KvexLibrary &library, bool terminal, std::vector<FoundDevice> *found);

void printDeviceTable(const std::vector<FoundDevice> &devices);

}  // namespace demo

#endif
