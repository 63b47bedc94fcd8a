#include "Reconnect.h"

#include <algorithm>

#include "../live/PlayRequest.h"

namespace kvex {

namespace {
// How long an idle thread waits when nothing is due; new work wakes it.
constexpr std::chrono::milliseconds kIdleWait{10000};
}  // namespace

Reconnect::Reconnect(LiveViews &views, ONVIF_SDK_StreamDataHandler handler, void *userData)
    : views_(views), handler_(handler), userData_(userData) {}

Reconnect::~Reconnect() {
    // Every thread must have ended before the state it touches goes away.
    StopWorker();
}

// ---- queues (library threads) ----

void Reconnect::QueueBreak(uint32_t streamHandle, OpenTicket startsBegun) {
    Locker locker(pendingLock);
    if (workerClosed)
        return;
    PendingBreak broken;
    broken.streamHandle = streamHandle;
    broken.startsBegun = startsBegun;
    pendingList.push_back(broken);
    // Acted on at once, not at the end of the worker's current wait.
    workerWake.wakeAll();
    StartWorker();
}

void Reconnect::QueueAfterDelivery(AfterDelivery &work) {
    Locker locker(pendingLock);
    if (workerClosed)
        return;  // shutting down: the library's UnInit closes the streams
    deferredCloses.insert(deferredCloses.end(), work.closes.begin(), work.closes.end());
    for (const ViewOnLogin &view : work.opens)
        devices[view.loginHandle].views.push_back(view.playHandle);  // due now if new
    work.closes.clear();
    work.opens.clear();
    AddOpeners(Clock::now());
    openerWake.wakeAll();
}

void Reconnect::QueueOpen(const ViewOnLogin &view) {
    Locker locker(pendingLock);
    if (workerClosed)
        return;
    devices[view.loginHandle].views.push_back(view.playHandle);  // due now if new
    AddOpeners(Clock::now());
    openerWake.wakeAll();
}

// ---- threads ----

// pendingLock is held for the whole test and start, so that two breaks at
// once start the worker once and never rewrite its routine while it runs.
void Reconnect::StartWorker() {
    if (workerClosed || worker.isRunning())
        return;
    stopFlag.store(false);
    worker.SetRoutine(&WorkerRoutine, this);
    worker.start(QThread::InheritPriority);
}

size_t Reconnect::ReadyWork(Clock::time_point now) const {
    size_t ready = deferredCloses.size();
    for (const auto &entry : devices) {
        const DeviceRetry &device = entry.second;
        if (!device.busy && !device.views.empty() && (device.due <= now || device.unclosed))
            ++ready;
    }
    return ready;
}

void Reconnect::AddOpeners(Clock::time_point now) {
    if (workerClosed)
        return;
    const size_t ready = ReadyWork(now);
    while (ready > static_cast<size_t>(freeOpeners) && runningOpeners < kMaxOpeners) {
        // An opener that has ended is started again; one that is still on
        // its way out is left alone.
        Opener *slot = nullptr;
        for (const auto &opener : openers) {
            if (!opener->running && opener->thread.isFinished()) {
                slot = opener.get();
                // Its last run ended (released in CMyThread::run); TSan does
                // not see Qt's ordering of isFinished.
                tsanAcquire(&opener->thread);
                break;
            }
        }
        if (slot == nullptr) {
            if (openers.size() >= static_cast<size_t>(2 * kMaxOpeners))
                return;  // every slot is on its way out: the running ones take turns
            try {
                openers.push_back(std::make_unique<Opener>());
            } catch (...) {
                return;  // no memory: the openers there are take turns
            }
            slot = openers.back().get();
            slot->owner = this;
        }
        slot->running = true;
        ++runningOpeners;
        ++freeOpeners;
        slot->thread.SetRoutine(&OpenerRoutine, slot);
        slot->thread.start(QThread::InheritPriority);
    }
}

void Reconnect::StopWorker() {
    std::vector<CMyThread *> started;
    {
        Locker locker(pendingLock);
        workerClosed = true;
        stopFlag.store(true);
        workerWake.wakeAll();
        openerWake.wakeAll();
        // No opener is added once workerClosed is set.
        for (const auto &opener : openers)
            started.push_back(&opener->thread);
    }
    worker.wait();
    // The end of run() released these edges; TSan does not see QThread::wait.
    tsanAcquire(&worker);
    for (CMyThread *opener : started) {
        opener->wait();
        tsanAcquire(opener);
    }
}

int32_t KVEX_STDCALL Reconnect::WorkerRoutine(void *argument) {
    if (argument == nullptr)
        return 0;
    auto *self = static_cast<Reconnect *>(argument);
    while (!self->stopFlag.load()) {
        try {
            if (self->WorkerPass() == 0)
                break;
        } catch (...) {
            // Out of memory in a step: its work is lost, the worker goes on.
        }
    }
    return 0;
}

int32_t KVEX_STDCALL Reconnect::OpenerRoutine(void *argument) {
    if (argument == nullptr)
        return 0;
    auto *opener = static_cast<Opener *>(argument);
    Reconnect *self = opener->owner;
    while (!self->stopFlag.load()) {
        try {
            if (self->OpenerPass(*opener) == 0)
                break;
        } catch (...) {
        }
    }
    return 0;
}

// ---- the worker: settling breaks ----

int32_t Reconnect::WorkerPass() {
    std::deque<PendingBreak> breaks;
    {
        Locker locker(pendingLock);
        for (;;) {
            if (stopFlag.load())
                return 0;
            const auto now = Clock::now();
            if (!unresolved.empty() && unresolvedRetry <= now) {
                pendingList.insert(pendingList.end(), unresolved.begin(), unresolved.end());
                unresolved.clear();
            }
            if (!pendingList.empty()) {
                breaks.swap(pendingList);
                break;
            }
            // A device that came due while every opener was at work gets one.
            AddOpeners(now);
            std::chrono::milliseconds wait = kIdleWait;
            for (const auto &entry : devices) {
                const DeviceRetry &device = entry.second;
                if (device.busy || device.views.empty() || device.due <= now)
                    continue;
                wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          device.due - now) + std::chrono::milliseconds(1));
            }
            if (!unresolved.empty())
                wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          unresolvedRetry - now) + std::chrono::milliseconds(1));
            pendingLock.wait(workerWake, static_cast<unsigned long>(wait.count()));
        }
    }
    SettleBreaks(breaks);
    return 1;
}

void Reconnect::SettleBreaks(std::deque<PendingBreak> &breaks) {
    std::vector<ViewOnLogin> detached;
    std::deque<PendingBreak> keep;
    try {
        for (const PendingBreak &broken : breaks) {
            const size_t before = detached.size();
            views_.DetachStream(broken.streamHandle, &detached);
            // No view has the stream: already replaced (a repeated notice),
            // or its view is still being entered by the start that opened
            // it. Only the latter is worth keeping, for as long as it lasts.
            if (detached.size() == before && views_.OpenUnderWaySince(broken.startsBegun))
                keep.push_back(broken);
        }
    } catch (...) {
        // Out of memory: the views detached so far still get their reopen.
    }
    Locker locker(pendingLock);
    for (const ViewOnLogin &view : detached) {
        DeviceRetry &device = devices[view.loginHandle];
        device.views.push_back(view.playHandle);
        device.unclosed = true;
    }
    if (!keep.empty()) {
        unresolved.insert(unresolved.end(), keep.begin(), keep.end());
        unresolvedRetry = Clock::now() + kUnresolvedRetry;
    }
    AddOpeners(Clock::now());
    openerWake.wakeAll();
}

// ---- openers: every library call ----

bool Reconnect::TakeDueDevice(Clock::time_point now, std::chrono::milliseconds *untilNext,
                              int32_t *chosen) {
    using std::chrono::milliseconds;
    *untilNext = kIdleWait;
    DeviceRetry *chosenRecord = nullptr;
    for (auto &entry : devices) {
        DeviceRetry &device = entry.second;
        if (device.busy || device.views.empty())
            continue;
        if (device.due <= now || device.unclosed) {
            // The one that has waited longest past its due time.
            if (chosenRecord == nullptr || device.due < chosenRecord->due) {
                *chosen = entry.first;
                chosenRecord = &device;
            }
        } else {
            const auto wait =
                std::chrono::duration_cast<milliseconds>(device.due - now) + milliseconds(1);
            if (wait < *untilNext)
                *untilNext = wait;
        }
    }
    if (chosenRecord == nullptr)
        return false;
    chosenRecord->busy = true;
    return true;
}

int32_t Reconnect::OpenerPass(Opener &self) {
    uint32_t close = 0;
    int32_t device = 0;
    bool haveDevice = false;
    {
        Locker locker(pendingLock);
        const auto idleSince = Clock::now();
        for (;;) {
            if (stopFlag.load())
                return 0;
            const auto now = Clock::now();
            if (now - idleSince >= kOpenerIdleExit) {
                // Nothing to do for a while: this opener ends.
                self.running = false;
                --runningOpeners;
                --freeOpeners;
                return 0;
            }
            if (!deferredCloses.empty()) {
                close = deferredCloses.front();
                deferredCloses.pop_front();
                break;
            }
            std::chrono::milliseconds wait{0};
            haveDevice = TakeDueDevice(now, &wait, &device);
            if (haveDevice)
                break;
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      kOpenerIdleExit - (now - idleSince)) +
                                      std::chrono::milliseconds(1));
            pendingLock.wait(openerWake, static_cast<unsigned long>(wait.count()));
        }
        --freeOpeners;
        // More ready work than free openers: another one takes it.
        AddOpeners(Clock::now());
    }
    struct BackToFree {
        Reconnect &self;
        ~BackToFree() {
            Locker locker(self.pendingLock);
            ++self.freeOpeners;
        }
    } backToFree{*this};
    if (close != 0)
        ONVIF_SDK_StopRealPlay(close);
    if (haveDevice) {
        try {
            ReopenDevice(device);
        } catch (...) {
            ReleaseAfterFailure(device);
        }
    }
    return 1;
}

void Reconnect::ReleaseAfterFailure(int32_t loginHandle) {
    Locker locker(pendingLock);
    const auto it = devices.find(loginHandle);
    if (it == devices.end())
        return;
    DeviceRetry &device = it->second;
    device.busy = false;
    ++device.failures;
    device.due = Clock::now() + RetryDelay(device.failures);
    workerWake.wakeAll();  // the worker wakes when it is due
}

void Reconnect::ReopenDevice(int32_t loginHandle) {
    std::vector<int32_t> waiting;
    std::vector<uint32_t> closeNow;
    for (;;) {
        int32_t view = 0;
        bool attempt = false, unclosed = false;
        {
            Locker locker(pendingLock);
            DeviceRetry &device = devices[loginHandle];
            if (stopFlag.load()) {
                device.busy = false;
                return;
            }
            if (device.views.empty()) {
                devices.erase(loginHandle);  // nothing left for this device
                return;
            }
            unclosed = device.unclosed;
            if (unclosed)
                waiting.assign(device.views.begin(), device.views.end());
            device.unclosed = false;
            attempt = device.due <= Clock::now();
            view = device.views.front();
        }
        if (unclosed) {
            // Broken streams are closed before anything is reopened on the
            // device, and whatever its schedule (closing is no attempt). A
            // view stopped meanwhile took its broken stream along.
            closeNow.clear();
            for (int32_t playHandle : waiting) {
                if (const uint32_t broken = views_.TakeBrokenStream(playHandle))
                    closeNow.push_back(broken);
            }
            for (uint32_t stream : closeNow)
                ONVIF_SDK_StopRealPlay(stream);
            continue;
        }
        if (!attempt) {
            Locker locker(pendingLock);
            DeviceRetry &device = devices[loginHandle];
            device.busy = false;
            workerWake.wakeAll();  // the worker wakes when it is due
            return;
        }

        const Reopen outcome = stopFlag.load() ? Reopen::Failed : ReopenView(view);
        Locker locker(pendingLock);
        DeviceRetry &device = devices[loginHandle];
        if (outcome == Reopen::Failed) {
            // One attempt per retry: the device's other views wait with it.
            ++device.failures;
            device.due = Clock::now() + RetryDelay(device.failures);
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

Reconnect::Reopen Reconnect::ReopenView(int32_t playHandle) {
    PlaySession view;
    OpenTicket ticket = 0;
    switch (views_.BeginReopen(playHandle, &view, &ticket)) {
    case LiveViews::ReopenStart::Gone:
        return Reopen::Gone;
    case LiveViews::ReopenStart::NoMemory:
        return Reopen::Failed;  // retried
    case LiveViews::ReopenStart::Go:
        break;
    }
    // Whatever the outcome, the reopen is over once the fresh stream is
    // installed or closed again: a logout of its login may return then.
    struct ReopenUnderWay {
        LiveViews &views;
        int32_t login;
        ~ReopenUnderWay() { views.EndReopen(login); }
    } underWay{views_, view.loginHandle};
    const ONVIF_SDK_PlayRequest request = MakePlayRequest(view.channel, view.streamIndex);
    const uint32_t fresh = ONVIF_SDK_StartRealPlay(view.loginHandle, &request, handler_, userData_);
    const bool installed = views_.FinishReopen(playHandle, ticket, fresh);
    if (fresh == 0)
        return Reopen::Failed;
    if (!installed) {
        // Stopped or logged out while the stream was being opened (or no
        // memory to install it): closed rather than left open for nobody.
        ONVIF_SDK_StopRealPlay(fresh);
        return views_.Waiting(playHandle) ? Reopen::Failed : Reopen::Gone;
    }
    return Reopen::Done;
}

}  // namespace kvex
