// The callbacks the demo hands to the library. All of them run on the
// library's threads with the KVEX_STDCALL convention.
#ifndef KVEX_DEMO_CALLBACKS_H
#define KVEX_DEMO_CALLBACKS_H

#include "DemoState.h"
#include "KvexLibrary.h"

namespace demo {

// Per view; user data is the View. Runs under the library's live-view lock:
// it only decodes the frame header and updates counters.
void KVEX_STDCALL onStreamData(int32_t playHandle, int32_t reserved, uintptr_t data,
                               uintptr_t length, uintptr_t userData);

// Registers the three message callbacks with the Demo as user data.
void registerMessageCallbacks(const KvexLibrary &library, Demo *demo);

}  // namespace demo

#endif
