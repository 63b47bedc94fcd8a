// Disconnect notifications from the ONVIF client library, on its threads:
// broken streams are reported to the application or, with the reopen
// reason, handed to the reconnect worker; connection notices are forwarded.
#include "../adapter/CDeviceAdapter.h"

// Both handlers let nothing escape onto the library's thread (an exception
// there would cross a C frame): a notice that cannot be handled is dropped.
int32_t KVEX_STDCALL CDeviceAdapter::StreamDisconnectCB(uint32_t streamHandle, int32_t reason,
                                                        void *userData) {
    if (userData == nullptr)
        return 0;
    try {
        static_cast<CDeviceAdapter *>(userData)->HandleStreamDisconnect(streamHandle, reason);
    } catch (...) {
    }
    return 0;
}

void KVEX_STDCALL CDeviceAdapter::DisconnectCB(uintptr_t first, uintptr_t second,
                                               uintptr_t third, void *userData) {
    if (userData == nullptr)
        return;
    try {
        static_cast<CDeviceAdapter *>(userData)->HandleDisconnect(first, second, third);
    } catch (...) {
    }
}

// Library thread. A reason-7 break only names its stream to the workers
// (pendingLock); which views it concerns is settled when a worker takes it
// up. Any other reason is reported with the play handle of the stream's view
// (FindPlayHandle, playTableLock), with no lock held during the call.
// Without a registered StreamExceptionCallback every break is dropped, the
// reopen reason included.
void CDeviceAdapter::HandleStreamDisconnect(uint32_t streamHandle, int32_t reason) {
    const auto slot = StreamExceptionCallback.get();
    if (slot.function == nullptr)
        return;
    if (reason == kvex::kReopenReason) {
        {
            kvex::Locker locker(pendingLock);
            kvex::PendingBreak broken;
            broken.streamHandle = streamHandle;
            pendingList.push_back(broken);
            // Acted on at once, not at the end of a worker's current wait.
            workerWake.wakeAll();
        }
        StartWorker();
        return;
    }
    const int32_t playHandle = FindPlayHandle(streamHandle);  // 0: no view has the stream
    slot.function(playHandle, reason, slot.userData);
}

// Library thread, no lock held: passes the three values on unchanged.
void CDeviceAdapter::HandleDisconnect(uintptr_t first, uintptr_t second, uintptr_t third) {
    const auto slot = DisconnectCallback.get();
    if (slot.function != nullptr)
        slot.function(first, second, third, slot.userData);
}
