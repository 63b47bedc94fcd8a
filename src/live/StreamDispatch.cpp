// Routing stream data to the application. Not carried out yet.
#include "../adapter/CDeviceAdapter.h"

int32_t KVEX_STDCALL CDeviceAdapter::StreamDataCB(uint32_t, int32_t, uintptr_t, uintptr_t,
                                                  void *) {
    return 0;
}

void CDeviceAdapter::HandleStreamData(uint32_t, uintptr_t, uintptr_t) {}
