// The closing summary and the demo's verdict. Main thread, after
// Kvex_UnInitSDK has returned.
#ifndef KVEX_DEMO_SUMMARY_H
#define KVEX_DEMO_SUMMARY_H

#include <string>
#include <vector>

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

struct ViewVerdict {
    const View *view;
    std::string text;  // "ok", "FAULT: nothing received", ...
    bool fault;
};

// The verdict on the whole run: every view's, the faults, and what the
// loaded library did not do.
struct RunVerdict {
    std::vector<ViewVerdict> views;
    std::vector<std::string> faults;       // one line each
    std::vector<std::string> unsupported;  // "search", "events"
    std::string unsupportedText;           // the line naming them, or ""
    std::string result;                    // OK, FAILED, INTERRUPTED, NO_VIEWS
    int status;                            // the exit status
};

// Judges the run. A camera logged in to on which no view could be opened
// is a fault; no view at all is NO_VIEWS with its own exit status.
RunVerdict judgeRun(Demo &demo, const OutageLog &outages, const RunFacts &run);

// Prints the summary of a judged run.
void printSummary(Demo &demo, const OutageLog &outages, const RunFacts &run,
                  const RunVerdict &verdict);

}  // namespace demo

#endif
