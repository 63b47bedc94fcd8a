// The exception barrier of the stand-in's C interface. Every ONVIF_SDK_
// operation and every OnvifStandIn_ control function runs its body through it,
// on the caller's thread: nothing thrown inside the stand-in (an allocation
// failing, above all) leaves it. In the Windows build the stand-in and its
// caller each link their own copy of the unwinder, and an exception cannot
// unwind from one DLL into another: it would end the process there.
#ifndef ONVIF_STANDIN_BARRIER_H
#define ONVIF_STANDIN_BARRIER_H

namespace onvifstandin {

// body(), or `failure` when it throws.
template <typename R, typename Body>
R barrier(R failure, Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// For a function without a result: what body() throws is dropped.
template <typename Body>
void barrier(Body &&body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace onvifstandin

#endif
