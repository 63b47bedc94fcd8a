// Opening and closing live views (application threads, also from inside
// callbacks). The live views open a view's stream (OpenView) and a stop
// here closes it, never with one of their locks held, and never from inside
// a stream-data callback: there a stop leaves its close to a reconnect opener. A start
// from inside any callback only enters a waiting view that an opener opens:
// the library's thread that runs the callback may be the one that would
// carry the open.
#include "../live/PlayRequest.h"  // StreamIndexFor
#include "CDeviceAdapter.h"

int32_t CDeviceAdapter::StartRealPlay(int32_t loginHandle, int32_t channel, int32_t streamType,
                                      uintptr_t /*reserved4*/, KvexStreamDataCallback callback,
                                      uintptr_t userData, uintptr_t /*reserved7*/) {
    kvex::PlaySession session;
    session.callback = callback;
    session.userData = userData;
    session.loginHandle = loginHandle;
    session.channel = channel;
    session.streamIndex = kvex::StreamIndexFor(streamType);
    if (InsideDelivery())
        return liveViews.AddWaiting(session);  // opened once the delivery is over
    if (kvex::InsideCallback()) {
        const int32_t playHandle = liveViews.AddWaiting(session);
        if (playHandle != 0)
            reconnect.QueueOpen(kvex::ViewOnLogin{playHandle, loginHandle});
        return playHandle;
    }
    return liveViews.OpenView(session, kvex::LiveViews::StreamSink{&StreamDataCB, this});
}

int32_t CDeviceAdapter::StopRealPlay(int32_t playHandle, uintptr_t /*reserved2*/,
                                     uintptr_t /*reserved3*/) {
    // The view leaves the table before its stream is closed: a second stop
    // at the same moment finds nothing to close, a reopen finds it gone, and
    // no delivery for it starts once this returns.
    const bool inside = InsideDelivery();
    const uint32_t streamHandle = liveViews.Remove(playHandle);
    if (inside)
        return 1;  // the close is left for after the delivery
    // Made in every case, with 0 for a play handle that is not in the table
    // or a view whose broken stream was already closed.
    ONVIF_SDK_StopRealPlay(streamHandle);
    return 1;
}

int32_t CDeviceAdapter::FindPlayHandle(uint32_t streamHandle) {
    return liveViews.FindPlayHandle(streamHandle);
}
