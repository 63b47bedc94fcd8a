#include "Reconnect.h"

#include <algorithm>

namespace kvex {

namespace {
// How long an idle thread waits when nothing is due; new work wakes it.
constexpr std::chrono::milliseconds kIdleWait{10000};
}  // namespace

Reconnect::Reconnect(LiveViews &views, ONVIF_SDK_StreamDataHandler handler, void *userData)
    : views_(views), sink_{handler, userData} {}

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

void Reconnect::DeviceBack(int32_t loginHandle) {
    Locker locker(pendingLock);
    if (workerClosed)
        return;
    const auto it = devices.find(loginHandle);
    if (it == devices.end())
        return;  // nothing waits for that device
    const auto now = Clock::now();
    it->second.recordBack(now);
    AddOpeners(now);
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
        if (entry.second.ready(now))
            ++ready;
    }
    return ready;
}

void Reconnect::AddOpeners(Clock::time_point now) {
    if (workerClosed)
        return;
    const size_t ready = ReadyWork(now);
    while (ready > static_cast<size_t>(freeOpeners) && runningOpeners < kMaxOpeners) {
        // A slot whose opener has ended, or is on its way out, is started
        // again: there are never more slots than kMaxOpeners, and so never
        // more opener threads.
        Opener *slot = nullptr;
        for (const auto &opener : openers) {
            if (!opener->running) {
                slot = opener.get();
                // One on its way out has let go of pendingLock for good when
                // it cleared `running` (RetireOpener): all that is left of
                // it is to return from its routine, which this waits for.
                // Its last run ended (released in CMyThread::run); TSan does
                // not see QThread::wait.
                slot->thread.wait();
                tsanAcquire(&opener->thread);
                break;
            }
        }
        if (slot == nullptr) {
            // Every slot runs (runningOpeners counts them), so there are
            // fewer than kMaxOpeners.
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
    if (!WaitForBreaks(&breaks))
        return 0;
    SettleBreaks(breaks);
    return 1;
}

bool Reconnect::WaitForBreaks(std::deque<PendingBreak> *breaks) {
    Locker locker(pendingLock);
    for (;;) {
        if (stopFlag.load())
            return false;
        const auto now = Clock::now();
        if (!unresolved.empty() && unresolvedRetry <= now) {
            pendingList.insert(pendingList.end(), unresolved.begin(), unresolved.end());
            unresolved.clear();
        }
        if (!pendingList.empty()) {
            breaks->swap(pendingList);
            return true;
        }
        // A device that came due while every opener was at work gets one.
        AddOpeners(now);
        const std::chrono::milliseconds wait = SettlerWait(now);
        pendingLock.wait(workerWake, static_cast<unsigned long>(wait.count()));
    }
}

std::chrono::milliseconds Reconnect::SettlerWait(Clock::time_point now) const {
    std::chrono::milliseconds wait = kIdleWait;
    for (const auto &entry : devices)
        wait = entry.second.waitFrom(now, wait);
    // Kept breaks are due later than now: due ones were just taken.
    if (!unresolved.empty())
        wait = std::min(wait, WaitUntil(now, unresolvedRetry));
    return wait;
}

void Reconnect::SettleBreaks(std::deque<PendingBreak> &breaks) {
    std::vector<ViewOnLogin> detached;
    std::deque<PendingBreak> keep;
    try {
        for (const PendingBreak &broken : breaks) {
            // Asked before the stream is looked for: an open that finishes
            // in between has installed its stream by then, and the lookup
            // finds it. Asked after, such an open would be over, its view
            // not yet found, and the break dropped.
            const bool openUnderWay = views_.OpenUnderWaySince(broken.startsBegun);
            const size_t before = detached.size();
            views_.DetachStream(broken.streamHandle, broken.startsBegun, &detached);
            // No view has the stream: already replaced (a repeated notice),
            // or its view is still being entered by the start that opened
            // it. Only the latter is worth keeping, for as long as it lasts.
            if (detached.size() == before && openUnderWay)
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

int32_t Reconnect::OpenerPass(Opener &self) {
    OpenerWork work;
    if (!WaitForWork(self, &work))
        return 0;
    DoWork(work);
    return 1;
}

bool Reconnect::WaitForWork(Opener &self, OpenerWork *work) {
    Locker locker(pendingLock);
    const auto idleSince = Clock::now();
    const auto idleEnd = idleSince + kOpenerIdleExit;
    for (;;) {
        if (stopFlag.load())
            return false;
        const auto now = Clock::now();
        if (now - idleSince >= kOpenerIdleExit) {
            RetireOpener(self);
            return false;
        }
        std::chrono::milliseconds wait{0};
        if (TakeWork(now, work, &wait))
            break;
        wait = std::min(wait, WaitUntil(now, idleEnd));
        pendingLock.wait(openerWake, static_cast<unsigned long>(wait.count()));
    }
    --freeOpeners;
    // More ready work than free openers: another one takes it.
    AddOpeners(Clock::now());
    return true;
}

bool Reconnect::TakeWork(Clock::time_point now, OpenerWork *work,
                         std::chrono::milliseconds *untilNext) {
    if (!deferredCloses.empty()) {
        work->close = deferredCloses.front();
        deferredCloses.pop_front();
        return true;
    }
    work->haveDevice = TakeDueDevice(now, untilNext, &work->device);
    return work->haveDevice;
}

bool Reconnect::TakeDueDevice(Clock::time_point now, std::chrono::milliseconds *untilNext,
                              int32_t *chosen) {
    *untilNext = kIdleWait;
    DeviceRetry *chosenRecord = nullptr;
    for (auto &entry : devices) {
        DeviceRetry &device = entry.second;
        if (!device.ready(now)) {
            *untilNext = device.waitFrom(now, *untilNext);
            continue;
        }
        // The one that has waited longest past its due time.
        if (chosenRecord == nullptr || device.due < chosenRecord->due) {
            *chosen = entry.first;
            chosenRecord = &device;
        }
    }
    if (chosenRecord == nullptr)
        return false;
    chosenRecord->busy = true;
    return true;
}

void Reconnect::RetireOpener(Opener &self) {
    self.running = false;
    --runningOpeners;
    --freeOpeners;
}

void Reconnect::DoWork(const OpenerWork &work) {
    struct BackToFree {
        Reconnect &self;
        ~BackToFree() {
            Locker locker(self.pendingLock);
            ++self.freeOpeners;
        }
    } backToFree{*this};
    if (work.close != 0)
        ONVIF_SDK_StopRealPlay(work.close);
    if (work.haveDevice) {
        try {
            ReopenDevice(work.device);
        } catch (...) {
            ReleaseAfterFailure(work.device);
        }
    }
}

void Reconnect::ReleaseAfterFailure(int32_t loginHandle) {
    Locker locker(pendingLock);
    const auto it = devices.find(loginHandle);
    if (it == devices.end())
        return;
    it->second.recordFailure(Clock::now());
    workerWake.wakeAll();  // the worker wakes when it is due
}

// ---- openers: one device ----

void Reconnect::ReopenDevice(int32_t loginHandle) {
    for (;;) {
        const DeviceStep step = NextStep(loginHandle);
        switch (step.kind) {
        case DeviceStep::End:
            return;
        case DeviceStep::CloseBroken:
            CloseBrokenStreams(step.views);
            break;
        case DeviceStep::Attempt:
            if (!AttemptView(loginHandle, step.view))
                return;
            break;
        }
    }
}

Reconnect::DeviceStep Reconnect::NextStep(int32_t loginHandle) {
    DeviceStep step;
    Locker locker(pendingLock);
    DeviceRetry &device = devices[loginHandle];
    if (stopFlag.load()) {
        device.busy = false;
        return step;
    }
    if (device.views.empty()) {
        devices.erase(loginHandle);  // nothing left for this device
        return step;
    }
    if (device.backNoticed)
        device.takeBack(Clock::now());  // reported back during an earlier step
    if (device.unclosed) {
        // Broken streams are closed before anything is reopened on the
        // device, and whatever its schedule (closing is no attempt).
        step.kind = DeviceStep::CloseBroken;
        step.views.assign(device.views.begin(), device.views.end());
        device.unclosed = false;
        return step;
    }
    if (device.due > Clock::now()) {
        device.busy = false;
        workerWake.wakeAll();  // the worker wakes when it is due
        return step;
    }
    step.kind = DeviceStep::Attempt;
    step.view = device.views.front();
    return step;
}

void Reconnect::CloseBrokenStreams(const std::vector<int32_t> &views) {
    // A view stopped meanwhile took its broken stream along.
    std::vector<uint32_t> closeNow;
    for (int32_t playHandle : views) {
        if (const uint32_t broken = views_.TakeBrokenStream(playHandle))
            closeNow.push_back(broken);
    }
    for (uint32_t stream : closeNow)
        ONVIF_SDK_StopRealPlay(stream);
}

bool Reconnect::AttemptView(int32_t loginHandle, int32_t view) {
    using Outcome = LiveViews::OpenOutcome;
    const Outcome outcome = stopFlag.load() ? Outcome::Failed : views_.ReopenView(view, sink_);
    Locker locker(pendingLock);
    DeviceRetry &device = devices[loginHandle];
    if (outcome == Outcome::Failed) {
        // One attempt per retry: the device's other views wait with it.
        device.recordFailure(Clock::now());
        workerWake.wakeAll();
        return false;
    }
    if (outcome == Outcome::Installed)
        device.recordAnswer();
    const auto at = std::find(device.views.begin(), device.views.end(), view);
    if (at != device.views.end())
        device.views.erase(at);
    return true;
}

}  // namespace kvex
