// The closing summary and the demo's verdict. Main thread, after
// Kvex_UnInitSDK has returned.
#ifndef KVEX_DEMO_SUMMARY_H
#define KVEX_DEMO_SUMMARY_H

#include "DemoState.h"

namespace demo {

// A view whose camera came back less than this long before the end is not
// judged on whether it resumed: the library retries a failed reopen on a
// period of its own (10 s).
constexpr int64_t kResumeGraceMs = 11000;

// Notes, for each view of a camera whose connection came back since the
// last call, how many frames it had then. Main thread, while running.
void noteReturns(Demo &demo);

// Prints the summary, with times counted from startMs (when the views were
// opened); returns the exit status (0 healthy, 1 a fault).
int printSummary(Demo &demo, int64_t startMs, int64_t endMs);

}  // namespace demo

#endif
