// Disconnect notifications from the ONVIF client library. Stream breaks are
// not carried out yet (they are dropped); connection notices are forwarded.
#include "../adapter/CDeviceAdapter.h"

int32_t KVEX_STDCALL CDeviceAdapter::StreamDisconnectCB(uint32_t, int32_t, void *) { return 0; }

void KVEX_STDCALL CDeviceAdapter::DisconnectCB(uintptr_t first, uintptr_t second,
                                               uintptr_t third, void *userData) {
    if (userData != nullptr)
        static_cast<CDeviceAdapter *>(userData)->HandleDisconnect(first, second, third);
}

void CDeviceAdapter::HandleStreamDisconnect(uint32_t, int32_t) {}

// Library thread, no lock held: passes the three values on unchanged.
void CDeviceAdapter::HandleDisconnect(uintptr_t first, uintptr_t second, uintptr_t third) {
    const auto slot = DisconnectCallback.get();
    if (slot.function != nullptr)
        slot.function(first, second, third, slot.userData);
}
