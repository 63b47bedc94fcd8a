// Routing stream data to the application. Runs on the ONVIF client
// library's threads, as many as it delivers on.
#include "../adapter/CDeviceAdapter.h"
#include "DispatchFrame.h"

namespace kvex {

namespace {
// Trivially destructible, so that a delivery on a new thread allocates
// nothing for it.
thread_local DispatchFrame *t_dispatch = nullptr;
}  // namespace

DispatchFrame *CurrentDispatch() { return t_dispatch; }

DispatchFrame *EnterDispatch(DispatchFrame *frame) {
    DispatchFrame *outer = t_dispatch;
    t_dispatch = frame;
    return outer;
}

void LeaveDispatch(DispatchFrame *outer) { t_dispatch = outer; }

}  // namespace kvex

int32_t KVEX_STDCALL CDeviceAdapter::StreamDataCB(uint32_t streamHandle, int32_t /*ignored*/,
                                                  uintptr_t data, uintptr_t length,
                                                  void *userData) {
    if (userData == nullptr)
        return 0;
    try {
        static_cast<CDeviceAdapter *>(userData)->HandleStreamData(streamHandle, data, length);
    } catch (...) {
        // Nothing crosses into the library's thread; the delivery is lost.
    }
    return 0;
}

// The application's callback runs under playTableLock, the one place where
// an application callback runs under an adapter lock: so callbacks of all
// views run one at a time, and once StopRealPlay has removed a view (it takes
// the same lock) no callback for it is running or will start. The data is
// handed on within the library's call, never copied; nothing is allocated
// (unless the callback stops a view: that stream is closed by a worker once
// the lock is released, never on this thread, which is inside a handler).
void CDeviceAdapter::HandleStreamData(uint32_t streamHandle, uintptr_t data, uintptr_t length) {
    std::vector<uint32_t> closes;
    {
        kvex::Locker locker(playTableLock);
        const kvex::StreamRoute *route = playTable.findByStream(streamHandle);
        if (route == nullptr || route->callback == nullptr)
            return;
        // The route may go (a stop from inside): copied before the call.
        const kvex::StreamRoute target = *route;
        kvex::DispatchFrame frame;
        frame.adapter = this;
        frame.closes = &closes;
        frame.outer = kvex::EnterDispatch(&frame);
        try {
            target.callback(target.playHandle, 0, data, length, target.userData);
        } catch (...) {
            // An application's exception ends here, not in the library.
        }
        kvex::LeaveDispatch(frame.outer);
    }
    if (!closes.empty())
        DeferCloses(closes);
}
