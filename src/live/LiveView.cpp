// Opening and closing live views. Not carried out yet: every start fails.
#include "../adapter/CDeviceAdapter.h"

int32_t CDeviceAdapter::StartRealPlay(int32_t, int32_t, int32_t, uintptr_t,
                                      KvexStreamDataCallback, uintptr_t, uintptr_t) {
    return 0;
}

int32_t CDeviceAdapter::StopRealPlay(int32_t, uintptr_t, uintptr_t) { return 1; }

int32_t CDeviceAdapter::FindPlayHandle(uint32_t) { return 0; }
