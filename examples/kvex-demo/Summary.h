// The closing summary and the demo's verdict. Main thread, after
// Kvex_UnInitSDK has returned.
#ifndef KVEX_DEMO_SUMMARY_H
#define KVEX_DEMO_SUMMARY_H

#include "DemoState.h"
#include "Outages.h"

namespace demo {

struct RunFacts {
    int64_t startMs;      // the views were opened (the demo's clock)
    int64_t endMs;        // the run ended
    bool interrupted;     // by Ctrl-C
    bool exercised;       // PTZ and time sync ran to the end
    int64_t exerciseAtMs; // when they are due, from startMs
};

// Prints the summary; returns the exit status: 0 healthy, 1 a fault, 130
// interrupted (faults seen before are listed all the same).
int printSummary(Demo &demo, const OutageLog &outages, const RunFacts &run);

}  // namespace demo

#endif
