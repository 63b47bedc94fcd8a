// Routing stream data to the application. Runs on the ONVIF client
// library's threads, as many as it delivers on.
#include "../adapter/CDeviceAdapter.h"

int32_t KVEX_STDCALL CDeviceAdapter::StreamDataCB(uint32_t streamHandle, int32_t /*ignored*/,
                                                  uintptr_t data, uintptr_t length,
                                                  void *userData) {
    if (userData != nullptr)
        static_cast<CDeviceAdapter *>(userData)->HandleStreamData(streamHandle, data, length);
    return 0;
}

// The application's callback runs under playTableLock, the one place where
// an application callback runs under an adapter lock: so callbacks of all
// views run one at a time, and once StopRealPlay has removed a view (it takes
// the same lock) no callback for it is running or will start. The data is
// handed on within the library's call, never copied; nothing is allocated.
void CDeviceAdapter::HandleStreamData(uint32_t streamHandle, uintptr_t data, uintptr_t length) {
    kvex::Locker locker(playTableLock);
    const kvex::StreamRoute *route = playTable.findByStream(streamHandle);
    if (route != nullptr && route->callback != nullptr)
        route->callback(route->playHandle, 0, data, length, route->userData);
}
