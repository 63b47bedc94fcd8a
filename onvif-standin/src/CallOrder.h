// Hooks that tests run inside an operation call, on the caller's thread.
#ifndef ONVIF_STANDIN_CALL_ORDER_H
#define ONVIF_STANDIN_CALL_ORDER_H

#include <cstdint>

namespace onvifstandin {

// Runs op's hook, if one is set, with no stand-in lock held. Called by the
// journal once per call, as soon as the call is entered: before the
// operation does anything else.
void runCallHook(int32_t op);
// Forgets every hook (OnvifStandIn_Reset).
void clearCallHooks();

}  // namespace onvifstandin

#endif
