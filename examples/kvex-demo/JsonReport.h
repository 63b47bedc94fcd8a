// --json: the run's summary as one JSON object, for scripted acceptance
// runs. Written once, at the end of every run that got past the command
// line, whatever its result. Main thread, after Kvex_UnInitSDK.
#ifndef KVEX_DEMO_JSON_REPORT_H
#define KVEX_DEMO_JSON_REPORT_H

#include <string>

#include "DemoState.h"
#include "Outages.h"
#include "Summary.h"

namespace demo {

// What ended the run, for a run that ended before its views were judged
// (the library not loaded, no login, ...): the result word and exit status.
struct EarlyEnd {
    std::string result;  // NO_LIBRARY, INIT_FAILED, BAD_COMMAND_LINE, NO_LOGIN, INTERRUPTED
    int status;
    std::string reason;  // one line
};

// The object, on one line. `run`, `outages` and `verdict` are null for a
// run that ended early, `early` null for one that was judged.
std::string jsonReport(const Demo &demo, const RunFacts *run, const OutageLog *outages,
                       const RunVerdict *verdict, const EarlyEnd *early);

// Writes `object` and a line end to `file` ("-": standard output); false
// with *error set when the file cannot be written.
bool writeJsonReport(const std::string &file, const std::string &object, std::string *error);

}  // namespace demo

#endif
