// Opening and closing live views, and finding a view by its stream. Runs on
// application threads (FindPlayHandle also on library threads). Each
// function takes playTableLock only between its calls into the ONVIF client
// library, never across one.
#include "../adapter/CDeviceAdapter.h"
#include "PlayRequest.h"

int32_t CDeviceAdapter::StartRealPlay(int32_t loginHandle, int32_t channel, int32_t streamType,
                                      uintptr_t /*reserved4*/, KvexStreamDataCallback callback,
                                      uintptr_t userData, uintptr_t /*reserved7*/) {
    const int32_t streamIndex = kvex::StreamIndexFor(streamType);
    const ONVIF_SDK_PlayRequest request = kvex::MakePlayRequest(channel, streamIndex);
    const uint32_t streamHandle = ONVIF_SDK_StartRealPlay(loginHandle, &request, &StreamDataCB, this);
    if (streamHandle == 0)
        return 0;  // nothing stored, no play handle used up

    kvex::PlaySession session;
    session.callback = callback;
    session.userData = userData;
    session.streamHandle = streamHandle;
    session.loginHandle = loginHandle;
    session.channel = channel;
    session.streamIndex = streamIndex;

    kvex::Locker locker(playTableLock);
    // Raised and read under the lock, so handles enter the table in order.
    const int32_t playHandle = playHandleCounter.fetch_add(1) + 1;
    playTable.insert(playHandle, session);
    return playHandle;
}

int32_t CDeviceAdapter::StopRealPlay(int32_t playHandle, uintptr_t /*reserved2*/,
                                     uintptr_t /*reserved3*/) {
    uint32_t streamHandle = 0;
    {
        kvex::Locker locker(playTableLock);
        if (const kvex::PlaySession *session = playTable.find(playHandle))
            streamHandle = session->streamHandle;
    }
    // Made in every case, with 0 for a play handle that is not in the table.
    ONVIF_SDK_StopRealPlay(streamHandle);

    kvex::PlaySession removed;
    bool wasOpen = false;
    {
        kvex::Locker locker(playTableLock);
        wasOpen = playTable.erase(playHandle, &removed);
    }
    // The reconnect worker may have moved the view onto a fresh stream while
    // the call above ran; that stream is closed as well, so nothing is left
    // open for a view that is gone.
    if (wasOpen && removed.streamHandle != streamHandle)
        ONVIF_SDK_StopRealPlay(removed.streamHandle);
    return 1;
}

int32_t CDeviceAdapter::FindPlayHandle(uint32_t streamHandle) {
    kvex::Locker locker(playTableLock);
    const kvex::StreamRoute *route = playTable.findByStream(streamHandle);
    return route != nullptr ? route->playHandle : 0;
}
