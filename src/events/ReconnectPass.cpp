// The reconnect workers' work: a stream broken with the reopen reason takes
// its views off it (they keep their play handle, callback and user value but
// receive nothing), and each such view gets a fresh stream as soon as its
// device answers again, so the application's callback simply receives data
// again. Devices are retried on their own schedule (RetryDelay), one attempt
// per retry whatever their number of views, each by one worker at a time,
// so a device whose opens block holds up no other.
//
// Worker threads. Each function takes pendingLock and playTableLock one at a
// time, and neither across a call into the ONVIF client library.
#include <algorithm>
#include <vector>

#include "../adapter/CDeviceAdapter.h"
#include "../live/PlayRequest.h"
#include "../live/PlayTableGuard.h"

namespace {
struct Detached {
    int32_t playHandle;
    int32_t loginHandle;
    uint32_t brokenStream;  // to be closed; 0 when another view closes it
};
}  // namespace

void CDeviceAdapter::SettleBreaks(std::deque<kvex::PendingBreak> &breaks) {
    std::vector<Detached> detached;
    std::deque<kvex::PendingBreak> keep;
    {
        PlayTableGuard guard(*this);
        std::vector<int32_t> views;
        for (kvex::PendingBreak &broken : breaks) {
            views.clear();
            playTable.detachStream(broken.streamHandle, &views);
            if (views.empty()) {
                // No view has the stream: already replaced (a repeated
                // notice), or its view is still being entered by a start
                // under way. Only the latter is worth keeping.
                if (openingStreams > 0 && ++broken.tries < kvex::kUnresolvedTries)
                    keep.push_back(broken);
                continue;
            }
            for (size_t i = 0; i < views.size(); ++i) {
                const kvex::PlaySession *session = playTable.find(views[i]);
                detached.push_back(Detached{views[i], session->loginHandle,
                                            i == 0 ? broken.streamHandle : 0});
            }
        }
    }
    kvex::Locker locker(pendingLock);
    for (const Detached &view : detached) {
        kvex::DeviceRetry &device = devices[view.loginHandle];
        device.views.push_back(view.playHandle);
        if (view.brokenStream != 0)
            device.toClose.push_back(view.brokenStream);
    }
    if (!keep.empty()) {
        unresolved.insert(unresolved.end(), keep.begin(), keep.end());
        unresolvedRetry = std::chrono::steady_clock::now() + kvex::kUnresolvedRetry;
    }
    workerWake.wakeAll();
}

void CDeviceAdapter::ReopenDevice(int32_t loginHandle) {
    for (;;) {
        std::vector<uint32_t> closeNow;
        int32_t view = 0;
        bool haveView = false;
        {
            kvex::Locker locker(pendingLock);
            kvex::DeviceRetry &device = devices[loginHandle];
            if (stopFlag.load()) {
                device.busy = false;
                return;
            }
            closeNow.swap(device.toClose);
            if (!device.views.empty()) {
                view = device.views.front();
                haveView = true;
            } else if (closeNow.empty()) {
                devices.erase(loginHandle);  // nothing left for this device
                return;
            }
        }
        // A broken stream is closed before anything is reopened on the device.
        for (uint32_t stream : closeNow)
            ONVIF_SDK_StopRealPlay(stream);
        if (!haveView)
            continue;

        const Reopen outcome = stopFlag.load() ? Reopen::Failed : ReopenView(view);
        kvex::Locker locker(pendingLock);
        kvex::DeviceRetry &device = devices[loginHandle];
        if (outcome == Reopen::Failed) {
            // One attempt per retry: the device's other views wait with it.
            ++device.failures;
            device.due = std::chrono::steady_clock::now() + kvex::RetryDelay(device.failures);
            device.busy = false;
            workerWake.wakeAll();
            return;
        }
        if (outcome == Reopen::Done)
            device.failures = 0;
        const auto at = std::find(device.views.begin(), device.views.end(), view);
        if (at != device.views.end())
            device.views.erase(at);
    }
}

CDeviceAdapter::Reopen CDeviceAdapter::ReopenView(int32_t playHandle) {
    kvex::PlaySession view;
    {
        PlayTableGuard guard(*this);
        const kvex::PlaySession *session = playTable.find(playHandle);
        // Stopped meanwhile, on a stream again, or its login logged out.
        if (session == nullptr || session->streamHandle != 0 || !session->reopenable)
            return Reopen::Gone;
        view = *session;
        ++openingStreams;
    }
    const ONVIF_SDK_PlayRequest request = kvex::MakePlayRequest(view.channel, view.streamIndex);
    const uint32_t fresh = ONVIF_SDK_StartRealPlay(view.loginHandle, &request, &StreamDataCB, this);

    bool installed = false;
    {
        PlayTableGuard guard(*this);
        --openingStreams;
        const kvex::PlaySession *session = playTable.find(playHandle);
        if (fresh != 0 && session != nullptr && session->streamHandle == 0 &&
            session->reopenable) {
            try {
                installed = playTable.setStream(playHandle, fresh);
            } catch (...) {
                installed = false;  // out of memory: closed below, retried
            }
        }
    }
    if (fresh == 0)
        return Reopen::Failed;
    if (!installed) {
        // Stopped or logged out while the stream was being opened (or no
        // memory to install it): close it rather than leave it open for nobody.
        ONVIF_SDK_StopRealPlay(fresh);
        const PlayTableGuard guard(*this);
        const kvex::PlaySession *session = playTable.find(playHandle);
        return session != nullptr && session->streamHandle == 0 && session->reopenable
                   ? Reopen::Failed
                   : Reopen::Gone;
    }
    return Reopen::Done;
}
