// The reconnect worker's thread: started by the first stream break with the
// reopen reason, it runs a pass, waits one worker period (or less, when woken)
// and repeats until StopWorker.
#include <chrono>

#include "../adapter/CDeviceAdapter.h"

namespace {
// Time between two passes when nothing wakes the worker earlier.
constexpr std::chrono::milliseconds kWorkerPeriod{10000};
}  // namespace

// Library thread (HandleStreamDisconnect). pendingLock is held for the
// whole test and start, so that two breaks at once start one thread and
// never rewrite its routine while it runs.
void CDeviceAdapter::StartWorker() {
    kvex::Locker locker(pendingLock);
    if (workerClosed || worker.isRunning())
        return;
    stopFlag.store(false);
    workerWakeRequested = false;  // the first pass runs at once anyway
    worker.SetRoutine(&WorkerRoutine, this);
    worker.start(QThread::InheritPriority);
}

// Application thread (UnInitSDK, the destructor). Wakes the worker from its
// wait and returns once its thread has ended: at most one pass later.
void CDeviceAdapter::StopWorker() {
    {
        kvex::Locker locker(pendingLock);
        workerClosed = true;
        if (!worker.isRunning())
            return;
        stopFlag.store(true);
        workerWake.wakeAll();
    }
    worker.wait();
    // The end of run() released this edge; TSan does not see QThread::wait.
    kvex::tsanAcquire(&worker);
}

int32_t KVEX_STDCALL CDeviceAdapter::WorkerRoutine(void *argument) {
    if (argument == nullptr)
        return 0;
    auto *adapter = static_cast<CDeviceAdapter *>(argument);
    while (!adapter->stopFlag.load()) {
        if (adapter->WorkerPass() == 0)
            break;
        adapter->WaitForNextPass();
    }
    return 0;
}

// Worker thread, takes pendingLock (released while it waits).
void CDeviceAdapter::WaitForNextPass() {
    const auto deadline = std::chrono::steady_clock::now() + kWorkerPeriod;
    kvex::Locker locker(pendingLock);
    while (!stopFlag.load() && !workerWakeRequested) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pendingLock.wait(workerWake, static_cast<unsigned long>(left.count()));
    }
    workerWakeRequested = false;
}
