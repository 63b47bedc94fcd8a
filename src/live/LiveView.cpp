// Opening and closing live views, and finding a view by its stream. Runs on
// application threads (FindPlayHandle also on library threads, the start and
// stop also from inside a StreamDataCallback). Each function takes
// playTableLock only between its calls into the ONVIF client library, never
// across one, except from inside a StreamDataCallback, where the delivery
// holds it throughout (PlayTableGuard).
#include "../adapter/CDeviceAdapter.h"
#include "PlayRequest.h"
#include "PlayTableGuard.h"

int32_t CDeviceAdapter::StartRealPlay(int32_t loginHandle, int32_t channel, int32_t streamType,
                                      uintptr_t /*reserved4*/, KvexStreamDataCallback callback,
                                      uintptr_t userData, uintptr_t /*reserved7*/) {
    const int32_t streamIndex = kvex::StreamIndexFor(streamType);
    const ONVIF_SDK_PlayRequest request = kvex::MakePlayRequest(channel, streamIndex);
    {
        // A break of the new stream that arrives before the view is in the
        // table is kept for it meanwhile (SettleBreaks).
        PlayTableGuard guard(*this);
        ++openingStreams;
    }
    const uint32_t streamHandle = ONVIF_SDK_StartRealPlay(loginHandle, &request, &StreamDataCB, this);

    kvex::PlaySession session;
    session.callback = callback;
    session.userData = userData;
    session.streamHandle = streamHandle;
    session.loginHandle = loginHandle;
    session.channel = channel;
    session.streamIndex = streamIndex;

    int32_t playHandle = 0;
    {
        PlayTableGuard guard(*this);
        --openingStreams;
        if (streamHandle == 0)
            return 0;  // nothing stored, no play handle used up
        try {
            // Handed out and stored under the lock, so handles enter the
            // table in order; one still in use is never handed out again.
            const int32_t next = playTable.nextFreeHandle(playHandleCounter.load());
            playTable.insert(next, session);
            playHandleCounter.store(next);
            playHandle = next;
        } catch (...) {
            playHandle = 0;  // out of memory: the stream is closed below
        }
    }
    if (playHandle == 0)
        CloseStream(streamHandle);
    return playHandle;
}

int32_t CDeviceAdapter::StopRealPlay(int32_t playHandle, uintptr_t /*reserved2*/,
                                     uintptr_t /*reserved3*/) {
    // The view leaves the table before its stream is closed: a second stop
    // at the same moment finds nothing to close, a worker reopening it finds
    // it gone, and no delivery for it starts once this returns.
    uint32_t streamHandle = 0;
    {
        PlayTableGuard guard(*this);
        kvex::PlaySession removed;
        if (playTable.erase(playHandle, &removed))
            // A view waiting for its reopen may still hold its broken stream
            // for closing; it is this stop's now.
            streamHandle = removed.streamHandle != 0 ? removed.streamHandle : removed.brokenStream;
        if (guard.insideDelivery() != nullptr) {
            // From inside a StreamDataCallback: the library's close may wait
            // for the very handler this thread is in, so a worker makes it.
            if (streamHandle != 0)
                CloseStream(streamHandle);
            return 1;
        }
    }
    // Made in every case, with 0 for a play handle that is not in the table
    // or a view whose broken stream was already closed.
    ONVIF_SDK_StopRealPlay(streamHandle);
    return 1;
}

int32_t CDeviceAdapter::FindPlayHandle(uint32_t streamHandle) {
    PlayTableGuard guard(*this);
    const kvex::StreamRoute *route = playTable.findByStream(streamHandle);
    return route != nullptr ? route->playHandle : 0;
}

void CDeviceAdapter::CloseStream(uint32_t streamHandle) {
    if (kvex::DispatchFrame *frame = PlayTableGuard::HeldBy(*this)) {
        try {
            frame->closes->push_back(streamHandle);
            return;
        } catch (...) {
            // No memory to defer it: closed here after all.
        }
    }
    ONVIF_SDK_StopRealPlay(streamHandle);
}
