/*
 * Maps each failure to a fixed text for the trace.
 */
#include "support/Failure.h"

namespace onvifopen {

const char *failureName(Failure failure) {
    switch (failure) {
    case Failure::None: return "none";
    case Failure::Url: return "bad url";
    case Failure::Connect: return "no connection";
    case Failure::Timeout: return "time-out";
    case Failure::Refused: return "refused";
    case Failure::Malformed: return "malformed";
    case Failure::TooLarge: return "too large";
    case Failure::Closed: return "closed";
    case Failure::Stopped: return "stopped";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new enumerator lacks a case.
    return "?";
}

}  // namespace onvifopen
