// The exception barrier of the library's C interface. Every ONVIF_SDK_
// operation runs its body through it, on the caller's thread: nothing thrown
// inside the library (an allocation failing, above all) leaves it; the
// operation gives its failure result, and the trace says what was thrown.
// In the Windows build the library and its caller each link their own copy
// of the unwinder, and an exception cannot unwind from one DLL into another:
// it would end the caller's process there.
#ifndef ONVIF_OPEN_BARRIER_H
#define ONVIF_OPEN_BARRIER_H

#include <exception>

#include "support/Trace.h"

namespace onvifopen {

// The trace line of an exception stopped at the interface.
inline void traceCaught(const char *operation, const char *what) noexcept {
    try {
        trace("%s failed: %s thrown", operation, what);
    } catch (...) {
    }
}

// body(), or `failure` when it throws.
template <typename R, typename Body>
R barrier(const char *operation, R failure, Body &&body) noexcept {
    try {
        return body();
    } catch (const std::exception &e) {
        traceCaught(operation, e.what());
    } catch (...) {
        traceCaught(operation, "an exception of no standard type");
    }
    return failure;
}

}  // namespace onvifopen

#endif
