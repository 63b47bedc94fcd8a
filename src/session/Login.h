// Logging in to a device: one ONVIF_SDK_Login call, the caller's record
// filled, the login activated. Runs on the caller's thread with no state
// and no lock; no login is remembered.
#ifndef KVEX_SESSION_LOGIN_H
#define KVEX_SESSION_LOGIN_H

#include <cstdint>

#include "KvexOnvif.h"

namespace kvex {

// The login handle, or 0. A null record gives 0 without a login attempt:
// the caller could not be told about the login.
int32_t LogIn(uintptr_t first, uintptr_t second, uintptr_t third, uintptr_t fourth,
              LoginOutputRecord *record, void *loginParameter, int32_t extra);

}  // namespace kvex

#endif
