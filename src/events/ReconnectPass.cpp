// One pass of the reconnect worker: every live view whose stream broke with
// the reopen reason gets a fresh stream, under the same play handle, so the
// application's callback and user value simply receive data again.
//
// Worker thread. Takes pendingLock and playTableLock one at a time, and
// neither across a call into the ONVIF client library.
#include <algorithm>
#include <vector>

#include "../adapter/CDeviceAdapter.h"
#include "../live/PlayRequest.h"

int32_t CDeviceAdapter::WorkerPass() {
    std::deque<kvex::PendingBreak> due;
    {
        kvex::Locker locker(pendingLock);
        due.swap(pendingList);
    }
    std::vector<int32_t> seen;  // a view broken twice is reopened once
    std::deque<kvex::PendingBreak> retry;
    for (kvex::PendingBreak &broken : due) {
        if (broken.playHandle == 0)
            continue;  // the stream belonged to no view
        if (std::find(seen.begin(), seen.end(), broken.playHandle) != seen.end())
            continue;
        seen.push_back(broken.playHandle);
        if (!ReopenStream(broken)) {
            broken.streamClosed = true;
            retry.push_back(broken);
        }
    }
    if (!retry.empty()) {
        // Older than anything that arrived during the pass: back to the front.
        // Not a wake-up: they wait for the next pass like everything else.
        kvex::Locker locker(pendingLock);
        pendingList.insert(pendingList.begin(), retry.begin(), retry.end());
    }
    return 1;
}

bool CDeviceAdapter::ReopenStream(const kvex::PendingBreak &broken) {
    kvex::PlaySession view;
    {
        kvex::Locker locker(playTableLock);
        const kvex::PlaySession *session = playTable.find(broken.playHandle);
        // Stopped meanwhile, or already on another stream: nothing to do.
        if (session == nullptr || session->streamHandle != broken.streamHandle)
            return true;
        view = *session;
    }
    if (!broken.streamClosed)
        ONVIF_SDK_StopRealPlay(broken.streamHandle);
    const ONVIF_SDK_PlayRequest request = kvex::MakePlayRequest(view.channel, view.streamIndex);
    const uint32_t fresh = ONVIF_SDK_StartRealPlay(view.loginHandle, &request, &StreamDataCB, this);
    if (fresh == 0)
        return false;

    bool installed = false;
    {
        kvex::Locker locker(playTableLock);
        const kvex::PlaySession *session = playTable.find(broken.playHandle);
        if (session != nullptr && session->streamHandle == broken.streamHandle)
            installed = playTable.setStream(broken.playHandle, fresh);
    }
    // The application stopped the view while the stream was being opened:
    // close the fresh stream again rather than leave it open for nobody.
    if (!installed)
        ONVIF_SDK_StopRealPlay(fresh);
    return true;
}
