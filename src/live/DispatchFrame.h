// What a thread that is delivering stream data holds: set by HandleStreamData
// for the time of the application's StreamDataCallback, so that a
// StartRealPlay or StopRealPlay made from inside that callback knows that
// this thread already holds the adapter's playTableLock.
#ifndef KVEX_LIVE_DISPATCH_FRAME_H
#define KVEX_LIVE_DISPATCH_FRAME_H

#include <cstdint>
#include <vector>

class CDeviceAdapter;

namespace kvex {

struct DispatchFrame {
    const CDeviceAdapter *adapter = nullptr;  // whose playTableLock this thread holds
    std::vector<uint32_t> *closes = nullptr;  // streams to close once the lock is released
    DispatchFrame *outer = nullptr;           // a delivery further up this thread's stack
};

// The innermost delivery on the calling thread, or null.
DispatchFrame *CurrentDispatch();
// Enters a frame (returns the one it replaces) and leaves it again.
DispatchFrame *EnterDispatch(DispatchFrame *frame);
void LeaveDispatch(DispatchFrame *outer);

}  // namespace kvex

#endif
