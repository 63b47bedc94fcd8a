// The reconnect workers: kReopenThreads threads (the adapter's worker and
// its helpers), started together by the first reason-7 break (or the first
// stop from inside a StreamDataCallback), each running WorkerPass until
// StopWorker. Their shared state (pending breaks, deferred closes, the
// per-device retry records) is under pendingLock; they wait on workerWake.
#include <chrono>

#include "../adapter/CDeviceAdapter.h"

namespace {
// How long an idle worker waits when nothing is due; new work wakes it.
constexpr std::chrono::milliseconds kIdleWait{10000};
}  // namespace

// Library thread (HandleStreamDisconnect, DeferCloses). pendingLock is held
// for the whole test and start, so that two breaks at once start the workers
// once and never rewrite a routine while its thread runs.
void CDeviceAdapter::StartWorker() {
    kvex::Locker locker(pendingLock);
    if (workerClosed || worker.isRunning())
        return;
    stopFlag.store(false);
    worker.SetRoutine(&WorkerRoutine, this);
    worker.start(QThread::InheritPriority);
    for (CMyThread &helper : helpers) {
        if (helper.isRunning())
            continue;  // still winding down from an earlier start
        helper.SetRoutine(&WorkerRoutine, this);
        helper.start(QThread::InheritPriority);
    }
}

// Application thread (UnInitSDK, the destructor). Wakes every worker and
// returns once their threads have ended: a worker inside a library call
// ends when that call returns, the others at once.
void CDeviceAdapter::StopWorker() {
    {
        kvex::Locker locker(pendingLock);
        workerClosed = true;
        stopFlag.store(true);
        workerWake.wakeAll();
    }
    worker.wait();
    for (CMyThread &helper : helpers)
        helper.wait();
    // The end of run() released these edges; TSan does not see QThread::wait.
    kvex::tsanAcquire(&worker);
    for (CMyThread &helper : helpers)
        kvex::tsanAcquire(&helper);
}

int32_t KVEX_STDCALL CDeviceAdapter::WorkerRoutine(void *argument) {
    if (argument == nullptr)
        return 0;
    auto *adapter = static_cast<CDeviceAdapter *>(argument);
    while (!adapter->stopFlag.load()) {
        try {
            if (adapter->WorkerPass() == 0)
                break;
        } catch (...) {
            // Out of memory in a step: its work is lost, the worker goes on.
        }
    }
    return 0;
}

// Library thread (after a delivery whose callback stopped views).
void CDeviceAdapter::DeferCloses(const std::vector<uint32_t> &streams) {
    {
        kvex::Locker locker(pendingLock);
        if (workerClosed)
            return;  // shutting down: the library's UnInit closes them
        deferredCloses.insert(deferredCloses.end(), streams.begin(), streams.end());
        workerWake.wakeAll();
    }
    StartWorker();
}

// pendingLock held. The device that has waited longest past its due time.
bool CDeviceAdapter::TakeDueDevice(std::chrono::steady_clock::time_point now,
                                   std::chrono::milliseconds *untilNext, int32_t *chosen) {
    using std::chrono::milliseconds;
    *untilNext = kIdleWait;
    kvex::DeviceRetry *chosenRecord = nullptr;
    for (auto &entry : devices) {
        kvex::DeviceRetry &device = entry.second;
        if (device.busy || device.views.empty())
            continue;
        if (device.due <= now || device.unclosed) {
            if (chosenRecord == nullptr || device.due < chosenRecord->due) {
                *chosen = entry.first;
                chosenRecord = &device;
            }
        } else {
            const auto wait = std::chrono::duration_cast<milliseconds>(device.due - now) +
                              milliseconds(1);
            if (wait < *untilNext)
                *untilNext = wait;
        }
    }
    if (chosenRecord == nullptr)
        return false;
    chosenRecord->busy = true;
    return true;
}

int32_t CDeviceAdapter::WorkerPass() {
    using Clock = std::chrono::steady_clock;
    std::deque<kvex::PendingBreak> breaks;
    std::vector<uint32_t> closes;
    int32_t device = 0;
    bool haveDevice = false;
    {
        kvex::Locker locker(pendingLock);
        for (;;) {
            if (stopFlag.load())
                return 0;
            const auto now = Clock::now();
            if (!unresolved.empty() && unresolvedRetry <= now) {
                pendingList.insert(pendingList.end(), unresolved.begin(), unresolved.end());
                unresolved.clear();
            }
            if (!deferredCloses.empty()) {
                closes.swap(deferredCloses);
                break;
            }
            // One worker settles breaks at a time, so that views reach their
            // device's queue in the order their breaks arrived.
            if (!pendingList.empty() && !settling) {
                breaks.swap(pendingList);
                settling = true;
                break;
            }
            std::chrono::milliseconds wait{0};
            haveDevice = TakeDueDevice(now, &wait, &device);
            if (haveDevice)
                break;
            if (!unresolved.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      unresolvedRetry - now) + std::chrono::milliseconds(1);
                if (left < wait)
                    wait = left;
            }
            pendingLock.wait(workerWake, static_cast<unsigned long>(wait.count()));
        }
    }
    for (uint32_t stream : closes) {
        if (stopFlag.load())
            return 0;  // the library's UnInit closes what is left
        ONVIF_SDK_StopRealPlay(stream);
    }
    if (!breaks.empty())
        SettleBreaks(breaks);
    if (haveDevice)
        ReopenDevice(device);
    return 1;
}
