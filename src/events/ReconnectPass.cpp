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

void CDeviceAdapter::SettleBreaks(std::deque<kvex::PendingBreak> &breaks) {
    std::vector<kvex::DetachedView> detached;
    std::deque<kvex::PendingBreak> keep;
    try {
        SettleInTable(breaks, &detached, &keep);
    } catch (...) {
        // Out of memory: the views detached so far still get their reopen.
    }
    kvex::Locker locker(pendingLock);
    settling = false;
    for (const kvex::DetachedView &view : detached) {
        kvex::DeviceRetry &device = devices[view.loginHandle];
        device.views.push_back(view.playHandle);
        device.unclosed = true;
    }
    if (!keep.empty()) {
        unresolved.insert(unresolved.end(), keep.begin(), keep.end());
        unresolvedRetry = std::chrono::steady_clock::now() + kvex::kUnresolvedRetry;
    }
    workerWake.wakeAll();
}

void CDeviceAdapter::SettleInTable(std::deque<kvex::PendingBreak> &breaks,
                                   std::vector<kvex::DetachedView> *detached,
                                   std::deque<kvex::PendingBreak> *keep) {
    PlayTableGuard guard(*this);
    // Each view is detached at most once here: room for all of them first,
    // so that no detached view can miss its place for want of memory.
    detached->reserve(playTable.size());
    std::vector<int32_t> views;
    for (kvex::PendingBreak &broken : breaks) {
        views.clear();
        playTable.detachStream(broken.streamHandle, &views);
        if (views.empty()) {
            // No view has the stream: already replaced (a repeated notice),
            // or its view is still being entered by a start under way. Only
            // the latter is worth keeping.
            if (openingStreams > 0 && ++broken.tries < kvex::kUnresolvedTries)
                keep->push_back(broken);
            continue;
        }
        for (int32_t view : views) {
            const kvex::PlaySession *session = playTable.find(view);
            detached->push_back(kvex::DetachedView{view, session->loginHandle});
        }
    }
}

void CDeviceAdapter::ReopenDevice(int32_t loginHandle) {
    std::vector<int32_t> waiting;
    std::vector<uint32_t> closeNow;
    for (;;) {
        int32_t view = 0;
        bool attempt = false, unclosed = false;
        {
            kvex::Locker locker(pendingLock);
            kvex::DeviceRetry &device = devices[loginHandle];
            if (stopFlag.load()) {
                device.busy = false;
                return;
            }
            if (device.views.empty()) {
                devices.erase(loginHandle);  // nothing left for this device
                return;
            }
            unclosed = device.unclosed;
            device.unclosed = false;
            if (unclosed)
                waiting.assign(device.views.begin(), device.views.end());
            attempt = device.due <= std::chrono::steady_clock::now();
            view = device.views.front();
        }
        if (unclosed) {
            // Broken streams are closed before anything is reopened on the
            // device, and whatever its schedule (closing is no attempt). A
            // view stopped meanwhile took its broken stream along.
            closeNow.clear();
            {
                PlayTableGuard guard(*this);
                for (int32_t playHandle : waiting) {
                    if (const uint32_t broken = playTable.takeBrokenStream(playHandle))
                        closeNow.push_back(broken);
                }
            }
            for (uint32_t stream : closeNow)
                ONVIF_SDK_StopRealPlay(stream);
            continue;
        }
        if (!attempt) {
            kvex::Locker locker(pendingLock);
            kvex::DeviceRetry &device = devices[loginHandle];
            device.busy = false;
            if (device.unclosed)
                workerWake.wakeAll();
            return;
        }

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
        try {
            reopeningLogins.push_back(view.loginHandle);  // a logout waits for it
        } catch (...) {
            return Reopen::Failed;  // out of memory: retried
        }
        ++openingStreams;
    }
    // Whatever the outcome, the reopen is over once the fresh stream is
    // installed or closed again: a logout of its login may return.
    struct ReopenUnderWay {
        CDeviceAdapter &adapter;
        int32_t login;
        ~ReopenUnderWay() {
            const PlayTableGuard guard(adapter);
            auto &logins = adapter.reopeningLogins;
            const auto at = std::find(logins.begin(), logins.end(), login);
            if (at != logins.end())
                logins.erase(at);
        }
    } underWay{*this, view.loginHandle};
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
