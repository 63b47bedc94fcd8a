// Shared helpers of the open library's tests: short time-outs, and login
// values for a device on 127.0.0.1.
#ifndef ONVIF_OPEN_TEST_SUPPORT_H
#define ONVIF_OPEN_TEST_SUPPORT_H

#include <cstdint>
#include <string>

#include "OnvifSDK.h"
#include "support/Settings.h"

// Puts short limits into the settings shared through settings(), and logs in to a port of this
// machine. Each call rewrites all ten fields, so a test sets its own value afterwards, as with
// reorderFlushMs = 30.
inline void shortTimeouts() {
    onvifopen::settings().connectMs = 1000;
    onvifopen::settings().replyMs = 700;
    onvifopen::settings().streamIdleMs = 700;
    onvifopen::settings().watchPeriodMs = 100;
    onvifopen::settings().watchFailures = 2;
    onvifopen::settings().startMs = 5000;
    onvifopen::settings().teardownMs = 1000;
    onvifopen::settings().rtcpReportMs = 5000;
    onvifopen::settings().reorderFlushMs = 50;
    onvifopen::settings().transport = onvifopen::RtpTransport::TcpThenUdp;
}

inline int32_t loginTo(uint16_t port, const char *password = "secret", const char *user = "admin") {
    // Static, so the address handed over as an integer stays valid after the return.
    static const char host[] = "127.0.0.1";
    // The casts drop the pointer types, so the compiler can't catch swapped texts; the result goes
    // back unchanged.
    return ONVIF_SDK_Login(reinterpret_cast<uintptr_t>(host), port, reinterpret_cast<uintptr_t>(user),
                           reinterpret_cast<uintptr_t>(password), 0, 0, nullptr);
}

#endif
