// Disconnect notifications from the ONVIF client library, on its threads:
// broken streams are reported to the application or, with the reopen
// reason, handed to the reconnect worker; connection notices are forwarded.
#include "../adapter/CDeviceAdapter.h"

int32_t KVEX_STDCALL CDeviceAdapter::StreamDisconnectCB(uint32_t streamHandle, int32_t reason,
                                                        void *userData) {
    if (userData != nullptr)
        static_cast<CDeviceAdapter *>(userData)->HandleStreamDisconnect(streamHandle, reason);
    return 0;
}

void KVEX_STDCALL CDeviceAdapter::DisconnectCB(uintptr_t first, uintptr_t second,
                                               uintptr_t third, void *userData) {
    if (userData != nullptr)
        static_cast<CDeviceAdapter *>(userData)->HandleDisconnect(first, second, third);
}

// Library thread. Takes playTableLock (in FindPlayHandle) and then
// pendingLock, one after the other; calls StreamExceptionCallback with no
// lock held. Without a registered StreamExceptionCallback every break is
// dropped, the reopen reason included.
void CDeviceAdapter::HandleStreamDisconnect(uint32_t streamHandle, int32_t reason) {
    const auto slot = StreamExceptionCallback.get();
    if (slot.function == nullptr)
        return;
    const int32_t playHandle = FindPlayHandle(streamHandle);  // 0: no view has the stream
    if (reason == kvex::kReopenReason) {
        {
            kvex::Locker locker(pendingLock);
            kvex::PendingBreak broken;
            broken.playHandle = playHandle;
            broken.streamHandle = streamHandle;
            pendingList.push_back(broken);
            // Acted on at once, not at the end of the worker's current wait.
            workerWakeRequested = true;
            workerWake.wakeAll();
        }
        StartWorker();
        return;
    }
    slot.function(playHandle, reason, slot.userData);
}

// Library thread, no lock held: passes the three values on unchanged.
void CDeviceAdapter::HandleDisconnect(uintptr_t first, uintptr_t second, uintptr_t third) {
    const auto slot = DisconnectCallback.get();
    if (slot.function != nullptr)
        slot.function(first, second, third, slot.userData);
}
